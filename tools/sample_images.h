// The project's synthetic pair of star-field images: the same field taken
// twice, the second frame turned by a little over a degree about the frame
// centre as the sky turns on the program's camera (in the square frame,
// rows 192/165 of a column high) and shifted a few pixels, with one object that moved between the
// frames and one star that brightened. Sky with a slight gradient and noise,
// stars with a Gaussian point-spread profile, two of them near saturation.
// Deterministic (fixed seed). Used by the kestrova-sample tool and by tests
// that need realistic frames with known star positions. Other scenes (a
// given turn and shift, a galaxy with a dozen stars, a cosmic-ray hit, a
// Source of another field) come from make_scene_pair; camera pictures with
// square pixels, to be imported, from make_sky_pictures.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/state.h"
#include "images/image_files.h"

constexpr int SAMPLE_STARS = 36;

// One star of the pair, positions 0-based in pixels.
struct SampleStar {
  double ref_x, ref_y;        // centre in the Reference frame
  double src_x, src_y;        // centre in the Source frame
  double ref_peak, src_peak;  // peak above the sky in grey levels, before clipping at 255
};

// What the generator put into the pair.
struct SamplePair {
  SampleStar stars[SAMPLE_STARS];  // every star; the indices below name the special ones
  double rotation_deg;             // Source = Reference turned by this (clockwise on the screen) ...
  double centre_x, centre_y;       // ... about this point ...
  double shift_x, shift_y;         // ... then shifted by this
  double psf_sigma;                // Gaussian sigma of every star, pixels
  double sky_level;                // mean sky at the frame centre
  int moving_star;                 // index of the object that moved between the frames
  int variable_star;               // index of the star whose brightness changed
  int saturated_stars[2];          // indices of the two stars near saturation
  int star_count;                  // stars in use, the first ones of `stars`
  bool square_rotation;            // the turn is in the square frame (rows 192/165 of a column high)
  int ray_x, ray_y;                // pixel of the cosmic-ray hit in the Source; -1 when none
  bool other_field;                // the Source shows other stars: none in common
};

// What a generated pair shows; the sample pair is the one of sample_scene().
struct SampleScene {
  uint64_t seed;              // of the noise and the star field
  int star_count;             // stars in the field, 4 to SAMPLE_STARS
  double rotation_deg;        // the turn of the Source, clockwise on the screen ...
  double centre_x, centre_y;  // ... about this point ...
  double shift_x, shift_y;    // ... then this shift, pixels
  bool square_rotation;       // turn in the square frame as the sky does, not in raw pixels
  double move_x, move_y;      // how far the moving object (the last but one star) went on the sky
  double moving_peak;         // its peak; 0 for the usual 60
  double variable_peak[2];    // peaks of the last star in the Reference and the Source
  double ray_height;          // a cosmic-ray hit this high in one Source pixel; 0 for none
  int ray_x, ray_y;           // where
  bool other_field;           // the Source shows another star field
  double galaxy_peak;         // a galaxy at the frame centre this bright; 0 for none
};

namespace sample_detail {

// A small fixed-seed generator (splitmix64), the same on every host.
struct Random {
  uint64_t state;  // advances by the golden-ratio step
  double uniform() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / 9007199254740992.0;
  }
  double gaussian() {  // Box-Muller
    double u = uniform(), v = uniform();
    return std::sqrt(-2.0 * std::log(u + 1e-300)) * std::cos(6.283185307179586 * v);
  }
};

// Where a Reference position lies in the Source frame (`sign` 1), or a
// Source position in the Reference (`sign` -1).
inline void turn_point(const SamplePair& pair, double x, double y, int sign, double* sx, double* sy) {
  double angle = sign * pair.rotation_deg * 3.141592653589793 / 180.0;
  double k = pair.square_rotation ? 192.0 / 165.0 : 1.0;  // row height in column widths
  if (sign < 0) {
    x -= pair.shift_x;
    y -= pair.shift_y;
  }
  double dx = x - pair.centre_x, dy = (y - pair.centre_y) * k;
  *sx = pair.centre_x + dx * std::cos(angle) - dy * std::sin(angle) + (sign > 0 ? pair.shift_x : 0);
  *sy = pair.centre_y + (dx * std::sin(angle) + dy * std::cos(angle)) / k + (sign > 0 ? pair.shift_y : 0);
}

inline void to_source(const SamplePair& pair, double x, double y, double* sx, double* sy) {
  turn_point(pair, x, y, 1, sx, sy);
}

// Star positions at least 8 pixels apart and 12 pixels inside the frame.
inline void place_stars(SamplePair* pair, Random* random) {
  for (int i = 0; i < pair->star_count; ++i) {
    SampleStar& star = pair->stars[i];
    bool clear = false;
    while (!clear) {
      star.ref_x = 12 + random->uniform() * (FRAME_COLUMNS - 24);
      star.ref_y = 12 + random->uniform() * (FRAME_ROWS - 24);
      clear = true;
      for (int j = 0; j < i; ++j) {
        double dx = star.ref_x - pair->stars[j].ref_x, dy = star.ref_y - pair->stars[j].ref_y;
        if (dx * dx + dy * dy < 64) clear = false;
      }
    }
    // Many faint stars, few bright ones.
    double u = random->uniform();
    star.ref_peak = star.src_peak = 22 + 150 * u * u * u;
  }
}

// A galaxy seen at Reference position (x, y): an exponential disc, tilted and
// flattened, with a round bulge, about the frame centre.
inline double galaxy_light(double peak, double x, double y) {
  constexpr double COS_TILT = 0.866, SIN_TILT = 0.5, FLATTENING = 0.55, SCALE = 11.0, BULGE = 2.5;
  double dx = x - 96.0, dy = y - 82.0;
  double along = dx * COS_TILT + dy * SIN_TILT, across = (-dx * SIN_TILT + dy * COS_TILT) / FLATTENING;
  double r = std::sqrt(along * along + across * across);
  return peak * (0.5 * std::exp(-r / SCALE) + std::exp(-(dx * dx + dy * dy) / (2 * BULGE * BULGE)));
}

// Sky, noise and stars of one frame; `source` picks the star positions and peaks.
inline void render(const SamplePair& pair, bool source, Random* random, uint8_t* frame,
                   const SampleScene* scene = nullptr) {
  static double level[FRAME_PIXELS];
  for (int y = 0; y < FRAME_ROWS; ++y) {
    for (int x = 0; x < FRAME_COLUMNS; ++x)
      level[y * FRAME_COLUMNS + x] = pair.sky_level + 0.04 * (x - pair.centre_x) + 0.02 * (y - pair.centre_y);
  }
  if (scene && scene->galaxy_peak > 0)
    for (int y = 0; y < FRAME_ROWS; ++y)
      for (int x = 0; x < FRAME_COLUMNS; ++x) {
        double gx = x, gy = y;
        if (source) turn_point(pair, x, y, -1, &gx, &gy);
        level[y * FRAME_COLUMNS + x] += galaxy_light(scene->galaxy_peak, gx, gy);
      }
  const int reach = static_cast<int>(std::ceil(pair.psf_sigma * 5));
  for (int s = 0; s < pair.star_count; ++s) {
    const SampleStar& star = pair.stars[s];
    double cx = source ? star.src_x : star.ref_x, cy = source ? star.src_y : star.ref_y;
    double peak = source ? star.src_peak : star.ref_peak;
    for (int y = static_cast<int>(cy) - reach; y <= static_cast<int>(cy) + reach; ++y) {
      for (int x = static_cast<int>(cx) - reach; x <= static_cast<int>(cx) + reach; ++x) {
        if (x < 0 || y < 0 || x >= FRAME_COLUMNS || y >= FRAME_ROWS) continue;
        double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        level[y * FRAME_COLUMNS + x] += peak * std::exp(-r2 / (2 * pair.psf_sigma * pair.psf_sigma));
      }
    }
  }
  if (source && pair.ray_x >= 0) level[pair.ray_y * FRAME_COLUMNS + pair.ray_x] += scene->ray_height;
  for (int i = 0; i < FRAME_PIXELS; ++i) {
    // Read noise plus photon noise of the signal above the sky.
    double signal = level[i] - pair.sky_level;
    double noisy = level[i] + random->gaussian() * std::sqrt(4.0 + 0.3 * (signal > 0 ? signal : 0));
    frame[i] = static_cast<uint8_t>(noisy < 0 ? 0 : noisy > 255 ? 255 : std::lround(noisy));
  }
}

inline void write_trailer(uint8_t* frame, const char* note) {
  ImageInfo info{};
  info.focal_length = 80.0f;
  info.zero_point_factor1 = 75.0f;
  info.zero_point_factor2 = 12000.0f;
  info.exposure = 6000;
  std::strncpy(info.note, note, sizeof info.note - 1);
  std::memset(frame + FRAME_PIXELS, 0, FRAME_COLUMNS);
  format_trailer(frame + FRAME_PIXELS, &info);
}

}  // namespace sample_detail

// The scene of the sample pair.
inline SampleScene sample_scene() {
  SampleScene scene{};
  scene.seed = 0x4B455354524F5641ull;
  scene.star_count = SAMPLE_STARS;
  scene.rotation_deg = 1.4;
  scene.centre_x = 96.0;
  scene.centre_y = 82.0;
  scene.shift_x = 4.3;
  scene.shift_y = -2.7;
  scene.square_rotation = true;
  // The moving object crossed 6.5 pixels of sky between the exposures.
  scene.move_x = 5.5;
  scene.move_y = 3.5;
  scene.variable_peak[0] = 70;
  scene.variable_peak[1] = 170;
  scene.ray_x = scene.ray_y = -1;
  return scene;
}

// Fills two frames of FRAME_BYTES (pixels and trailer row) with `scene` and,
// when asked, tells where everything is.
inline void make_scene_pair(const SampleScene& scene, uint8_t* ref_frame, uint8_t* src_frame,
                            SamplePair* truth = nullptr) {
  using namespace sample_detail;
  SamplePair pair{};
  pair.star_count = scene.star_count;
  pair.rotation_deg = scene.rotation_deg;
  pair.centre_x = scene.centre_x;
  pair.centre_y = scene.centre_y;
  pair.shift_x = scene.shift_x;
  pair.shift_y = scene.shift_y;
  pair.square_rotation = scene.square_rotation;
  pair.psf_sigma = 1.3;
  pair.sky_level = 38.0;
  pair.saturated_stars[0] = 0;
  pair.saturated_stars[1] = 1;
  pair.moving_star = scene.star_count - 2;
  pair.variable_star = scene.star_count - 1;
  pair.ray_x = scene.ray_height > 0 ? scene.ray_x : -1;
  pair.ray_y = scene.ray_height > 0 ? scene.ray_y : -1;
  pair.other_field = scene.other_field;
  Random random{scene.seed};
  place_stars(&pair, &random);
  pair.stars[0].ref_peak = pair.stars[0].src_peak = 232;
  pair.stars[1].ref_peak = pair.stars[1].src_peak = 262;
  pair.stars[pair.variable_star].ref_peak = scene.variable_peak[0];
  pair.stars[pair.variable_star].src_peak = scene.variable_peak[1];
  pair.stars[pair.moving_star].ref_peak = pair.stars[pair.moving_star].src_peak =
      scene.moving_peak > 0 ? scene.moving_peak : 60;
  for (int i = 0; i < pair.star_count; ++i) {
    SampleStar& star = pair.stars[i];
    double sky_x = star.ref_x + (i == pair.moving_star ? scene.move_x : 0),
           sky_y = star.ref_y + (i == pair.moving_star ? scene.move_y : 0);
    to_source(pair, sky_x, sky_y, &star.src_x, &star.src_y);
  }
  if (scene.other_field) {
    // Another field: fresh positions from a seed of its own, all shown in the Source as they are.
    SamplePair other = pair;
    Random elsewhere{scene.seed ^ 0x5A5A5A5A5A5A5A5Aull};
    place_stars(&other, &elsewhere);
    for (int i = 0; i < pair.star_count; ++i) {
      pair.stars[i].src_x = other.stars[i].ref_x;
      pair.stars[i].src_y = other.stars[i].ref_y;
    }
  }
  render(pair, false, &random, ref_frame, &scene);
  render(pair, true, &random, src_frame, &scene);
  write_trailer(ref_frame, "M 67 field, 1993-03-07 02:41 UT, first frame");
  write_trailer(src_frame, "M 67 field, 1993-03-09 03:05 UT, second frame");
  if (truth) *truth = pair;
}

// The sample pair.
inline void make_sample_pair(uint8_t* ref_frame, uint8_t* src_frame, SamplePair* truth = nullptr) {
  make_scene_pair(sample_scene(), ref_frame, src_frame, truth);
}

// A pair of camera pictures with square pixels, larger than the frame: the
// same piece of sky twice, the second turned about the picture centre and
// shifted, as a camera of today would take it. Stars with a Gaussian
// profile, a galaxy when asked, sky with photon and read noise; when asked,
// a second night with its own sky, seeing and transparency, cosmic-ray hits
// in each picture and hot pixels at the same pixels of both. Values are
// 16-bit counts, row 0 at the top, clipped at 65535.
struct SkyPictureScene {
  uint64_t seed;            // of the star field and the noise
  int width, height;        // pixels
  int star_count;           // stars on a disc that covers both pictures
  double rotation_deg;      // the turn of the Source on the sky, clockwise on the screen ...
  double shift_x, shift_y;  // ... then this shift, picture pixels
  double psf_sigma;         // of every star, pixels
  double galaxy_peak;       // a galaxy near the centre this bright above the sky; 0 for none
  bool noise;               // photon and read noise; false for the bare light
  double move_x, move_y;    // how far the last star went on the sky, pixels; 0 for none
  double source_sky;        // the Source's sky, counts; 0 for the Reference's
  double source_psf_sigma;  // the Source's seeing; 0 for psf_sigma
  double source_light;      // the share of the light the Source gets (thin cloud); 0 for all of it
  int cosmic_rays;          // hits in each picture, single pixels and short streaks
  int hot_pixels;           // pixels that read high at the same place in both pictures
};

// One star of the pictures, positions 0-based in picture pixels from the top left.
struct SkyPictureStar {
  double ref_x, ref_y;  // in the Reference picture
  double flux;          // total counts
};

namespace sample_detail {

constexpr double PICTURE_SKY = 1000.0;  // counts of the sky
constexpr double READ_NOISE = 8.0;      // counts

// The galaxy's light at Reference picture point (x, y): a tilted disc and a bulge.
inline double picture_galaxy(const SkyPictureScene& scene, double x, double y) {
  double dx = x - 0.48 * scene.width, dy = y - 0.52 * scene.height;
  double along = dx * 0.8 + dy * 0.6, across = (-dx * 0.6 + dy * 0.8) / 0.5;
  return scene.galaxy_peak *
         (0.5 * std::exp(-std::hypot(along, across) / 25.0) + std::exp(-(dx * dx + dy * dy) / 128.0));
}

// Hot pixels: the same pixels of both pictures read high (dark current of the
// detector), from a generator of their own.
inline void add_hot_pixels(const SkyPictureScene& scene, std::vector<double>* light) {
  Random detector{scene.seed ^ 0x484F54ull};
  for (int i = 0; i < scene.hot_pixels; ++i) {
    size_t at = static_cast<size_t>(detector.uniform() * scene.width * scene.height);
    (*light)[std::min(at, light->size() - 1)] += 500.0 * std::pow(100.0, detector.uniform());
  }
}

// Cosmic-ray hits, each its own: half single pixels, half straight streaks of 2 to 6 pixels.
inline void add_cosmic_rays(const SkyPictureScene& scene, Random* random, std::vector<double>* light) {
  for (int i = 0; i < scene.cosmic_rays; ++i) {
    double x = random->uniform() * scene.width, y = random->uniform() * scene.height;
    double angle = 3.141592653589793 * random->uniform(), height = 400.0 * std::pow(50.0, random->uniform());
    int length = random->uniform() < 0.5 ? 1 : 2 + static_cast<int>(5 * random->uniform());
    for (int k = 0; k < length; ++k) {
      int px = static_cast<int>(x + k * std::cos(angle)), py = static_cast<int>(y + k * std::sin(angle));
      if (px >= 0 && py >= 0 && px < scene.width && py < scene.height)
        (*light)[static_cast<size_t>(py) * scene.width + px] += height;
    }
  }
}

}  // namespace sample_detail

// Fills `reference` and `source` (width x height values each) and the stars.
inline void make_sky_pictures(const SkyPictureScene& scene, std::vector<float>* reference,
                              std::vector<float>* source, std::vector<SkyPictureStar>* stars) {
  using namespace sample_detail;
  Random random{scene.seed};
  const double cx = scene.width / 2.0, cy = scene.height / 2.0;
  const double radius = std::hypot(cx, cy) + std::hypot(scene.shift_x, scene.shift_y);
  stars->clear();
  for (int i = 0; i < scene.star_count; ++i) {
    double r = radius * std::sqrt(random.uniform()), a = 6.283185307179586 * random.uniform();
    double u = random.uniform();
    // Many faint stars, few bright ones.
    stars->push_back(
        {cx + r * std::cos(a), cy + r * std::sin(a), std::min(3000.0 / (1.0 - 0.999 * u), 1.5e6)});
  }
  // An object that moves, bright and well inside the Reference, on a patch
  // of sky clear of other stars so that it is not blended with one.
  if (scene.move_x != 0 || scene.move_y != 0) {
    const SkyPictureStar mover = {0.3 * scene.width, 0.3 * scene.height, 4e4};
    constexpr double CLEAR = 40.0;  // pixels from either place of the mover
    std::vector<SkyPictureStar> kept;
    for (const SkyPictureStar& star : *stars)
      if (std::hypot(star.ref_x - mover.ref_x, star.ref_y - mover.ref_y) > CLEAR &&
          std::hypot(star.ref_x - mover.ref_x - scene.move_x, star.ref_y - mover.ref_y - scene.move_y) >
              CLEAR)
        kept.push_back(star);
    kept.push_back(mover);
    *stars = kept;
  }
  double turn = scene.rotation_deg * 3.141592653589793 / 180.0, c = std::cos(turn), s = std::sin(turn);
  for (int image = 0; image < 2; ++image) {
    std::vector<float>* picture = image == 0 ? reference : source;
    bool second = image == 1;
    double sky = second && scene.source_sky > 0 ? scene.source_sky : PICTURE_SKY;
    double share = second && scene.source_light > 0 ? scene.source_light : 1.0;
    double sigma = second && scene.source_psf_sigma > 0 ? scene.source_psf_sigma : scene.psf_sigma;
    std::vector<double> light(static_cast<size_t>(scene.width) * scene.height, 0.0);
    if (scene.galaxy_peak > 0)
      for (int y = 0; y < scene.height; ++y)
        for (int x = 0; x < scene.width; ++x) {
          // The Reference point seen at Source pixel (x, y).
          double gx = x, gy = y;
          if (image == 1) {
            double dx = x - scene.shift_x - cx, dy = y - scene.shift_y - cy;
            gx = cx + c * dx + s * dy;
            gy = cy - s * dx + c * dy;
          }
          light[static_cast<size_t>(y) * scene.width + x] += picture_galaxy(scene, gx, gy);
        }
    const int reach = static_cast<int>(std::ceil(5 * sigma));
    const double two_s2 = 2 * sigma * sigma;
    for (const SkyPictureStar& star : *stars) {
      double x0 = star.ref_x, y0 = star.ref_y;
      if (image == 1) {
        bool mover = &star == &stars->back();
        double dx = star.ref_x + (mover ? scene.move_x : 0) - cx,
               dy = star.ref_y + (mover ? scene.move_y : 0) - cy;
        x0 = cx + c * dx - s * dy + scene.shift_x;
        y0 = cy + s * dx + c * dy + scene.shift_y;
      }
      double peak = star.flux / (3.141592653589793 * two_s2);
      for (int y = static_cast<int>(y0) - reach; y <= static_cast<int>(y0) + reach; ++y)
        for (int x = static_cast<int>(x0) - reach; x <= static_cast<int>(x0) + reach; ++x) {
          if (x < 0 || y < 0 || x >= scene.width || y >= scene.height) continue;
          light[static_cast<size_t>(y) * scene.width + x] +=
              peak * std::exp(-((x - x0) * (x - x0) + (y - y0) * (y - y0)) / two_s2);
        }
    }
    for (double& value : light) value = sky + share * value;
    add_hot_pixels(scene, &light);
    // Photon noise as a Gaussian of the same spread, plus read noise.
    if (scene.noise)
      for (double& value : light) value += random.gaussian() * std::sqrt(value + READ_NOISE * READ_NOISE);
    add_cosmic_rays(scene, &random, &light);
    picture->resize(light.size());
    for (size_t i = 0; i < light.size(); ++i)
      (*picture)[i] = static_cast<float>(std::clamp(std::round(light[i]), 0.0, 65535.0));
  }
}

// A 16-bit FITS file of an upright picture (row 0 at the top), stored bottom
// row first as FITS has it, the values offset by BZERO; `cards` are more
// header cards (keyword, "=", value), written as given.
inline std::vector<uint8_t> sixteen_bit_fits(int width, int height, const std::vector<float>& values,
                                             const std::vector<std::string>& cards = {}) {
  std::vector<uint8_t> file;
  auto card = [&file](const char* text) {
    size_t start = file.size();
    file.insert(file.end(), text, text + std::min<size_t>(std::strlen(text), 80));
    file.resize(start + 80, ' ');
  };
  char line[81];
  card("SIMPLE  =                    T");
  card("BITPIX  =                   16");
  card("NAXIS   =                    2");
  std::snprintf(line, sizeof line, "NAXIS1  = %20d", width);
  card(line);
  std::snprintf(line, sizeof line, "NAXIS2  = %20d", height);
  card(line);
  card("BZERO   =                32768");
  for (const std::string& extra : cards) card(extra.c_str());
  card("END");
  file.resize((file.size() + 2879) / 2880 * 2880, ' ');
  for (int y = height - 1; y >= 0; --y)
    for (int x = 0; x < width; ++x) {
      int stored = static_cast<int>(values[static_cast<size_t>(y) * width + x]) - 32768;
      file.push_back(static_cast<uint8_t>((stored >> 8) & 0xFF));
      file.push_back(static_cast<uint8_t>(stored & 0xFF));
    }
  file.resize((file.size() + 2879) / 2880 * 2880, 0);
  return file;
}
