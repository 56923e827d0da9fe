// The project's synthetic pair of star-field images: the same field taken
// twice, the second frame turned by a little over a degree about the frame
// centre and shifted a few pixels, with one object that moved between the
// frames and one star that brightened. Sky with a slight gradient and noise,
// stars with a Gaussian point-spread profile, two of them near saturation.
// Deterministic (fixed seed). Used by the kestrova-sample tool and by tests
// that need realistic frames with known star positions.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/program.h"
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

// Where a Reference position lies in the Source frame.
inline void to_source(const SamplePair& pair, double x, double y, double* sx, double* sy) {
  double angle = pair.rotation_deg * 3.141592653589793 / 180.0;
  double dx = x - pair.centre_x, dy = y - pair.centre_y;
  *sx = pair.centre_x + dx * std::cos(angle) - dy * std::sin(angle) + pair.shift_x;
  *sy = pair.centre_y + dx * std::sin(angle) + dy * std::cos(angle) + pair.shift_y;
}

// Star positions at least 8 pixels apart and 12 pixels inside the frame.
inline void place_stars(SamplePair* pair, Random* random) {
  for (int i = 0; i < SAMPLE_STARS; ++i) {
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

// Sky, noise and stars of one frame; `source` picks the star positions and peaks.
inline void render(const SamplePair& pair, bool source, Random* random, uint8_t* frame) {
  static double level[FRAME_PIXELS];
  for (int y = 0; y < FRAME_ROWS; ++y) {
    for (int x = 0; x < FRAME_COLUMNS; ++x)
      level[y * FRAME_COLUMNS + x] = pair.sky_level + 0.04 * (x - pair.centre_x) + 0.02 * (y - pair.centre_y);
  }
  const int reach = static_cast<int>(std::ceil(pair.psf_sigma * 5));
  for (const SampleStar& star : pair.stars) {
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

// Fills two frames of FRAME_BYTES (pixels and trailer row) and, when asked,
// tells where everything is.
inline void make_sample_pair(uint8_t* ref_frame, uint8_t* src_frame, SamplePair* truth = nullptr) {
  using namespace sample_detail;
  SamplePair pair{};
  pair.rotation_deg = 1.4;
  pair.centre_x = 96.0;
  pair.centre_y = 82.0;
  pair.shift_x = 4.3;
  pair.shift_y = -2.7;
  pair.psf_sigma = 1.3;
  pair.sky_level = 38.0;
  pair.saturated_stars[0] = 0;
  pair.saturated_stars[1] = 1;
  pair.moving_star = SAMPLE_STARS - 2;
  pair.variable_star = SAMPLE_STARS - 1;
  Random random{0x4B455354524F5641ull};
  place_stars(&pair, &random);
  pair.stars[0].ref_peak = pair.stars[0].src_peak = 232;
  pair.stars[1].ref_peak = pair.stars[1].src_peak = 262;
  pair.stars[pair.variable_star].ref_peak = 70;
  pair.stars[pair.variable_star].src_peak = 170;
  pair.stars[pair.moving_star].ref_peak = pair.stars[pair.moving_star].src_peak = 60;
  for (int i = 0; i < SAMPLE_STARS; ++i) {
    SampleStar& star = pair.stars[i];
    // The moving object crossed 6.5 pixels of sky between the exposures.
    double sky_x = star.ref_x + (i == pair.moving_star ? 5.5 : 0),
           sky_y = star.ref_y + (i == pair.moving_star ? 3.5 : 0);
    to_source(pair, sky_x, sky_y, &star.src_x, &star.src_y);
  }
  render(pair, false, &random, ref_frame);
  render(pair, true, &random, src_frame);
  write_trailer(ref_frame, "M 67 field, 1993-03-07 02:41 UT, first frame");
  write_trailer(src_frame, "M 67 field, 1993-03-09 03:05 UT, second frame");
  if (truth) *truth = pair;
}
