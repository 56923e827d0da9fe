// Tests of the stages of find on camera frames, each on a small frame with a
// known answer, and of the whole find on a small pair with planted changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tools/kestrova_tool/camera_find.h"
#include "tools/kestrova_tool/camera_stars.h"
#include "tools/kestrova_tool/change_classes.h"
#include "tools/kestrova_tool/difference_detection.h"
#include "tools/kestrova_tool/frame_registration.h"
#include "tools/kestrova_tool/frame_resampling.h"
#include "tools/kestrova_tool/photometric_scale.h"
#include "tools/kestrova_tool/registration_refinement.h"
#include "tools/kestrova_tool/seeing_blur.h"
#include "tools/kestrova_tool/sharp_pixels.h"
#include "tools/kestrova_tool/sky_background.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// A star to draw: place, light and FWHM.
struct Drawn {
  double x, y, flux, fwhm;
};

CameraImage frame(int w, int h, float value) {
  CameraImage image;
  image.width = w;
  image.height = h;
  image.pixels.assign(static_cast<size_t>(w) * h, value);
  return image;
}

void draw(CameraImage* image, const Drawn& s) {
  double sigma = s.fwhm / FWHM_PER_SIGMA;
  int r = static_cast<int>(std::ceil(5 * sigma));
  for (int y = static_cast<int>(s.y) - r; y <= static_cast<int>(s.y) + r; ++y)
    for (int x = static_cast<int>(s.x) - r; x <= static_cast<int>(s.x) + r; ++x) {
      if (x < 0 || y < 0 || x >= image->width || y >= image->height) continue;
      double d2 = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
      image->pixels[static_cast<size_t>(y) * image->width + x] +=
          static_cast<float>(s.flux / (2 * PI * sigma * sigma) * std::exp(-0.5 * d2 / (sigma * sigma)));
    }
}

void add_noise(CameraImage* image, double sigma, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0, sigma);
  for (float& v : image->pixels) v += static_cast<float>(normal(random));
}

// Stars on a grid with some jitter, of like light.
std::vector<Drawn> star_field(int w, int h, double fwhm, unsigned seed, int count) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> ux(20, w - 20), uy(20, h - 20), light(2e4, 2e5);
  std::vector<Drawn> stars;
  for (int i = 0; i < count; ++i) stars.push_back({ux(random), uy(random), light(random), fwhm});
  return stars;
}

// The changes listed between two frames of one seeing, matched in brightness, with the stages' own
// defaults.
std::vector<Change> changes_between(const CameraImage& reference, const CameraImage& source, double fwhm,
                                    ClassifyCounts* counts) {
  DifferenceOptions options;
  options.fwhm_px = fwhm;
  DifferenceImage difference = make_difference(reference, source, 1.0, options);
  int masked = 0;
  std::vector<DifferencePeak> peaks = find_difference_peaks(difference, {}, options, &masked);
  ClassifyOptions classify;
  classify.fwhm_px = fwhm;
  classify.least_width_px = 0.6 * fwhm;
  classify.reference_fwhm_px = classify.source_fwhm_px = fwhm;
  return classify_changes(peaks, difference, reference, source, 1.0, {}, {}, classify, counts);
}

TEST(SkyBackground, FollowsAGradientAndMeasuresTheNoiseUnderStars) {
  CameraImage image = frame(512, 384, 0);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      image.pixels[static_cast<size_t>(y) * image.width + x] = 100 + 0.1f * x;
  for (const Drawn& s : star_field(512, 384, 3, 1, 60)) draw(&image, s);
  add_noise(&image, 5, 2);
  BackgroundMap map = measure_background(image, BackgroundOptions{});
  for (auto [x, y] : {std::pair{40, 40}, {256, 192}, {480, 350}}) {
    double level = 0, noise = 0;
    background_at(map, x, y, &level, &noise);
    EXPECT_NEAR(level, 100 + 0.1 * x, 1.5) << x << " " << y;
    EXPECT_NEAR(noise, 5, 0.5);
  }
  std::vector<float> values = {1, 2, 3, 2, 1000};
  float mode = 0, sigma = 0;
  ASSERT_TRUE(clipped_mode(&values, BackgroundOptions{}, &mode, &sigma));
  EXPECT_LT(mode, 10);  // the outlier is clipped
}

TEST(SkyBackground, ClippedModeIsThatOfClippingRoundByRound) {
  // Given boxes of values about either sign with outliers, ties and negative zeros, When the mode
  // is taken by clipping, Then it and the deviation are exactly those of clipping the box round by
  // round, each round's median taken of what is left.
  auto by_rounds = [](std::vector<float> v, const BackgroundOptions& options, float* mode, float* sigma) {
    double mean = 0, sd = 0;
    float median = 0;
    for (int round = 0; round < options.clip_rounds; ++round) {
      std::vector<float> sorted = v;
      std::sort(sorted.begin(), sorted.end());
      size_t n = sorted.size();
      median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
      double sum = 0, square = 0;
      for (float x : v) {
        sum += x;
        square += static_cast<double>(x) * x;
      }
      mean = sum / n;
      sd = std::sqrt(std::max(0.0, square / n - mean * mean));
      std::vector<float> kept;
      for (float x : v)
        if (std::fabs(x - median) <= options.clip_sigma * sd) kept.push_back(x);
      if (kept.size() == v.size() || kept.size() < 3) break;
      v = kept;
    }
    *mode = std::fabs(mean - median) < 0.3 * sd ? static_cast<float>(2.5 * median - 1.5 * mean) : median;
    *sigma = static_cast<float>(sd);
  };
  std::mt19937 random(11);
  for (int box = 0; box < 40; ++box) {
    std::normal_distribution<float> sky(box % 3 == 0 ? -20.0f : 1300.0f, 2.0f + box % 5);
    std::vector<float> values(1 + box * 97);
    for (float& v : values) v = box % 4 == 1 ? std::round(sky(random)) : sky(random);
    for (size_t i = 0; i < values.size(); i += 37) values[i] += 5000;  // stars
    if (values.size() > 10) values[3] = -0.0f, values[4] = 0.0f;
    float mode = 0, sigma = 0, want_mode = 0, want_sigma = 0;
    by_rounds(values, BackgroundOptions{}, &want_mode, &want_sigma);
    ASSERT_TRUE(clipped_mode(&values, BackgroundOptions{}, &mode, &sigma));
    EXPECT_EQ(mode, want_mode) << box;
    EXPECT_EQ(sigma, want_sigma) << box;
  }
}

TEST(SkyBackground, ARowOfTheMapIsTheMapAtEachPixel) {
  // Given a sky measured in boxes that do not divide the frame, When a whole row is taken, Then
  // each pixel's sky and noise are exactly those at that pixel alone, at the edges too.
  CameraImage image = frame(333, 250, 0);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      image.pixels[static_cast<size_t>(y) * image.width + x] = 100 + 0.05f * x + 0.0003f * x * y;
  add_noise(&image, 4, 5);
  BackgroundOptions options;
  options.box_px = 40;
  BackgroundMap map = measure_background(image, options);
  std::vector<float> level(image.width), noise(image.width);
  for (int y : {0, 17, 124, 249}) {
    background_row(map, y, level.data(), noise.data());
    for (int x = 0; x < image.width; ++x) {
      double at_level = 0, at_noise = 0;
      background_at(map, x, y, &at_level, &at_noise);
      ASSERT_EQ(level[x], static_cast<float>(at_level)) << x << " " << y;
      ASSERT_EQ(noise[x], static_cast<float>(at_noise)) << x << " " << y;
    }
  }
}

TEST(SeeingBlur, IsTheConvolutionTapByTap) {
  // Given a frame wider than a block of a row's work and not a whole number of column blocks,
  // with NaN pixels, When blurred, Then each pixel is the sum of its taps in order along the row
  // and then down the column (NaN counting as 0), and a NaN stays NaN.
  CameraImage image = frame(300, 70, 0);
  add_noise(&image, 10, 9);
  image.pixels[5 * 300 + 7] = std::nanf("");
  image.pixels[40 * 300 + 299] = std::nanf("");
  const BlurKernel kernel = gaussian_kernel(2.2);
  const int half = static_cast<int>(kernel.taps.size() / 2), w = image.width, h = image.height;
  auto value = [&](const std::vector<float>& p, int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
    float v = p[static_cast<size_t>(y) * w + x];
    return std::isfinite(v) ? v : 0.0f;
  };
  std::vector<float> rows = image.pixels, want = image.pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float sum = 0;
      for (int k = -half; k <= half; ++k) sum += kernel.taps[k + half] * value(image.pixels, x + k, y);
      if (std::isfinite(image.pixels[static_cast<size_t>(y) * w + x]))
        rows[static_cast<size_t>(y) * w + x] = sum;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float sum = 0;
      for (int k = -half; k <= half; ++k) sum += kernel.taps[k + half] * value(rows, x, y + k);
      if (std::isfinite(rows[static_cast<size_t>(y) * w + x])) want[static_cast<size_t>(y) * w + x] = sum;
    }
  blur_separable(&image, kernel);
  for (size_t i = 0; i < want.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(image.pixels[i])) << i;
      continue;
    }
    ASSERT_EQ(image.pixels[i], want[i]) << i;
  }
}

TEST(SeeingBlur, KeepsTheLightAndWidensToTheBroaderSeeing) {
  CameraImage image = frame(101, 101, 0);
  image.pixels[50 * 101 + 50] = 1000;
  blur_separable(&image, gaussian_kernel(matching_sigma(3.0, 5.0)));
  double sum = 0;
  for (float v : image.pixels) sum += v;
  EXPECT_NEAR(sum, 1000, 0.5);
  EXPECT_NEAR(matching_sigma(3.0, 5.0), 4.0 / FWHM_PER_SIGMA, 1e-9);
  EXPECT_EQ(matching_sigma(5.0, 3.0), 0.0);
  // A star of FWHM 3 blurred to 5 measures 5.
  CameraImage star = frame(101, 101, 0);
  draw(&star, {50.3, 49.6, 1e5, 3.0});
  blur_separable(&star, gaussian_kernel(matching_sigma(3.0, 5.0)));
  double x = 50, y = 50, fwhm = 0;
  ASSERT_TRUE(star_moments(star, 5.0 / FWHM_PER_SIGMA, &x, &y, &fwhm));
  EXPECT_NEAR(fwhm, 5.0, 0.15);
}

TEST(SeeingBlur, InBlocksGivesTheWholeFramesBlurToTheBit) {
  // A frame wider than two blocks of columns and not a whole number of them, with NaN pixels (a
  // Source's edge): each block's columns, with their margin, hold what the whole frame's blur holds.
  CameraImage image = frame(157, 90, 0);
  for (const Drawn& s : star_field(157, 90, 4, 3, 30)) draw(&image, s);
  add_noise(&image, 5, 4);
  for (int y = 0; y < 90; ++y) image.pixels[static_cast<size_t>(y) * 157 + 150 - y / 3] = std::nanf("");
  BlurKernel kernel = gaussian_kernel(2.7);
  for (bool nan_as_zero : {false, true}) {
    CameraImage whole = image;
    if (nan_as_zero)
      for (float& v : whole.pixels)
        if (!std::isfinite(v)) v = 0;
    blur_separable(&whole, kernel);
    int seen = 0, differ = 0;
    blur_in_blocks(
        image, kernel, 1,
        [&](int first, int last, int from, int to, const float* block) {
          EXPECT_EQ(from, std::max(0, first - 1));
          EXPECT_EQ(to, std::min(157, last + 1));
          for (int y = 0; y < 90; ++y)
            for (int x = from; x < to; ++x) {
              float a = block[static_cast<size_t>(y) * (to - from) + x - from], b = whole.pixels[y * 157 + x];
              differ += !(a == b || (std::isnan(a) && std::isnan(b)));
            }
          seen += last - first;
        },
        nan_as_zero);
    EXPECT_EQ(seen, 157);
    EXPECT_EQ(differ, 0) << nan_as_zero;
  }
}

TEST(CameraStars, PlacesStarsAndMeasuresTheSeeing) {
  for (double fwhm : {2.5, 4.0, 9.0}) {
    CameraImage image = frame(400, 300, 0);
    std::vector<Drawn> stars = star_field(400, 300, fwhm, 3, 25);
    for (const Drawn& s : stars) draw(&image, s);
    add_noise(&image, 3, 4);
    BackgroundMap sky = measure_background(image, BackgroundOptions{});
    CameraStarOptions options;
    options.fwhm_px = fwhm;
    std::vector<CameraStar> found = find_camera_stars(image, sky, {}, options);
    EXPECT_GE(found.size(), 20u) << fwhm;
    EXPECT_NEAR(measure_seeing(found), fwhm, 0.1 * fwhm);
    int placed = 0;
    for (const Drawn& s : stars)
      for (const CameraStar& f : found) placed += std::hypot(f.x - s.x, f.y - s.y) < 0.2;
    EXPECT_GE(placed, 18) << fwhm;
  }
}

// Cosmic-ray streaks of five and six pixels are as wide, by the area above half their peak, as a
// sharp star: where there are many of them beside the stars the seeing is still the stars'.
TEST(CameraStars, FitsTheWidthOfAFaintSourceOnUnevenLight) {
  // A faint source (peak about ten noises) on a galaxy's sloping light, with a trough of like light
  // (the other end of a mover) beside it: its width within a tenth, whether a star or a hit left
  // over in a blurred frame; a trough seen as light has none.
  struct Case {
    double fwhm;   // of the source drawn
    double guess;  // the seeing the width is fitted about
    double sign;   // of the source, turned to light by the fit
  };
  for (const Case& c : {Case{12.0, 13.7, 1}, Case{7.7, 13.7, 1}, Case{5.0, 5.5, -1}, Case{2.0, 5.5, 1}}) {
    CameraImage image = frame(160, 160, 0);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        image.pixels[static_cast<size_t>(y) * image.width + x] = static_cast<float>(300 + 3.0 * x - 1.5 * y);
    double sigma = c.fwhm / FWHM_PER_SIGMA, flux = 10 * 2 * PI * sigma * sigma * 5;
    draw(&image, {80, 80, c.sign * flux, c.fwhm});
    draw(&image, {80 + 3 * c.fwhm, 80, -c.sign * flux, c.fwhm});
    add_noise(&image, 5, 7);
    EXPECT_NEAR(fitted_width(image, 80, 80, c.sign, c.guess), c.fwhm, 0.1 * c.fwhm) << c.fwhm;
    EXPECT_EQ(fitted_width(image, 80 + 3 * c.fwhm, 80, c.sign, c.guess), 0.0) << c.fwhm;
  }
}

TEST(CameraStars, WeighsASourcesWidthByEachPixelsNoise) {
  // A faint star (peak ten sky noises) whose few central pixels are far noisier than the sky (its own
  // light's noise on a bright residual) and came out high: weighed by each pixel's noise its width is
  // the star's; weighed alike the noisy core makes it look sharp, as a cosmic-ray hit would.
  const double fwhm = 6.0, sigma = fwhm / FWHM_PER_SIGMA, sky_noise = 5, core_noise = 80;
  CameraImage image = frame(120, 120, 0), noise = frame(120, 120, static_cast<float>(sky_noise));
  draw(&image, {60, 60, 10 * sky_noise * 2 * PI * sigma * sigma, fwhm});
  add_noise(&image, sky_noise, 3);
  for (int y = 59; y <= 61; ++y)
    for (int x = 59; x <= 61; ++x) {
      image.pixels[static_cast<size_t>(y) * image.width + x] += static_cast<float>(1.5 * core_noise);
      noise.pixels[static_cast<size_t>(y) * noise.width + x] = static_cast<float>(core_noise);
    }
  EXPECT_NEAR(fitted_width(image, 60, 60, 1, fwhm, false, &noise), fwhm, 0.1 * fwhm);
  EXPECT_LT(fitted_width(image, 60, 60, 1, fwhm), 0.8 * fwhm);
}

TEST(CameraFind, MeasuresTheSeeingOfTheStarsAmongStreaksOfHits) {
  for (double fwhm : {3.0, 4.7, 6.1}) {
    CameraImage image = frame(500, 400, 1000);
    for (const Drawn& s : star_field(500, 400, fwhm, 11, 120)) draw(&image, s);
    add_noise(&image, 30, 12);
    std::mt19937 random(13);
    std::uniform_real_distribution<double> ux(10, 480), uy(10, 380), turn(0, PI), rise(0, 1);
    for (int hit = 0; hit < 90; ++hit) {
      double x = ux(random), y = uy(random), angle = turn(random),
             height = 2000 * std::pow(10.0, rise(random));
      int length = 5 + hit % 2;
      for (int k = 0; k < length; ++k) {
        int px = static_cast<int>(x + k * std::cos(angle)), py = static_cast<int>(y + k * std::sin(angle));
        image.pixels[static_cast<size_t>(py) * image.width + px] += static_cast<float>(height);
      }
    }
    PreparedFrame prepared;
    prepare_camera_frame(image, HeaderValues{}, &prepared);
    EXPECT_NEAR(prepared.report.seeing_fwhm_px, fwhm, 0.1 * fwhm) << fwhm;
  }
}

TEST(SharpPixels, TakesOutHitsAndHotPixelsButNoStar) {
  CameraImage image = frame(200, 150, 0);
  std::vector<Drawn> stars = {{50.2, 40.7, 5e4, 3.0}, {120.5, 90.5, 2e5, 3.0}, {160, 30, 3e3, 3.0}};
  for (const Drawn& s : stars) draw(&image, s);
  add_noise(&image, 2, 5);
  image.pixels[100 * 200 + 30] += 500;                                       // a hot pixel
  image.pixels[20 * 200 + 100] += 800, image.pixels[20 * 200 + 101] += 600;  // a hit of two pixels
  image.pixels[41 * 200 + 52] += 20000;                                      // a hit on a star's flank
  // A hit of two by three pixels gives up its corners first and its middle in the second pass.
  for (int y = 120; y < 123; ++y)
    for (int x = 150; x < 152; ++x) image.pixels[static_cast<size_t>(y) * 200 + x] += 2000;
  BackgroundMap sky = measure_background(image, BackgroundOptions{});
  std::vector<uint8_t> mask;
  const CameraImage before = image;
  std::vector<std::pair<size_t, float>> replaced;
  int count = remove_sharp_pixels(&image, sky, 3.0, {}, SharpPixelOptions{}, &mask, &replaced);
  // What was replaced, put back in reverse order, is the frame as it was.
  ASSERT_EQ(replaced.size(), static_cast<size_t>(count));
  CameraImage restored = image;
  for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) restored.pixels[it->first] = it->second;
  EXPECT_TRUE(restored.pixels == before.pixels);
  EXPECT_TRUE(mask[100 * 200 + 30]);
  EXPECT_TRUE(mask[20 * 200 + 100] && mask[20 * 200 + 101]);
  EXPECT_TRUE(mask[41 * 200 + 52]);
  for (int y = 120; y < 123; ++y)
    for (int x = 150; x < 152; ++x) EXPECT_TRUE(mask[static_cast<size_t>(y) * 200 + x]) << x << " " << y;
  for (const Drawn& s : stars) {
    int x = static_cast<int>(std::lround(s.x)), y = static_cast<int>(std::lround(s.y));
    EXPECT_FALSE(mask[static_cast<size_t>(y) * 200 + x]) << s.x;
  }
  EXPECT_LT(image.pixels[100 * 200 + 30], 10);
}

TEST(FrameRegistration, RecoversATurnShiftAndScale) {
  std::vector<CameraStar> reference, source;
  std::mt19937 random(6);
  std::uniform_real_distribution<double> ux(0, 1600), uy(0, 1200), light(1e3, 1e6);
  for (double angle_deg : {3.0, 97.0, 150.0}) {
    reference.clear();
    source.clear();
    Similarity truth;
    double a = angle_deg * PI / 180, scale = 1.004;
    truth.a = scale * std::cos(a);
    truth.b = scale * std::sin(a);
    truth.shift_x = 900;
    truth.shift_y = -300;
    for (int i = 0; i < 300; ++i) {
      CameraStar s{ux(random), uy(random), light(random), 1, 3, false};
      reference.push_back(s);
      map_similarity(truth, s.x, s.y, &s.x, &s.y);
      if (i % 10 != 0) source.push_back(s);  // a tenth is not in the Source
    }
    Registration found;
    ASSERT_TRUE(register_frames(reference, source, RegistrationOptions{}, &found)) << angle_deg;
    EXPECT_NEAR(similarity_angle_deg(found.mapping), angle_deg, 0.01);
    EXPECT_NEAR(similarity_scale(found.mapping), scale, 1e-4);
    EXPECT_LT(found.residual_px, 0.01);
  }
  // Unrelated fields do not match.
  std::vector<CameraStar> other;
  for (int i = 0; i < 300; ++i) other.push_back({ux(random), uy(random), light(random), 1, 3, false});
  Registration none;
  EXPECT_FALSE(register_frames(reference, other, RegistrationOptions{}, &none));
}

TEST(FrameResampling, TakesTheSourceAtTheMappedPlace) {
  CameraImage source = frame(60, 40, 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x)
      source.pixels[static_cast<size_t>(y) * 60 + x] = static_cast<float>(2 * x + 3 * y);
  Similarity shift;
  shift.shift_x = 2.25;
  shift.shift_y = -1.5;
  CameraImage out = resample_onto(source, shift, 60, 40);
  EXPECT_NEAR(out.pixels[10 * 60 + 10], 2 * 12.25 + 3 * 8.5, 1e-3);
  EXPECT_TRUE(std::isnan(out.pixels[0]));  // maps outside the Source
  EXPECT_TRUE(std::isnan(out.pixels[39 * 60 + 59]));
}

TEST(PhotometricScale, ScalesTheSourceToTheReference) {
  CameraImage reference = frame(300, 200, 0), source = frame(300, 200, 7);  // the Source has a brighter sky
  std::vector<std::pair<double, double>> places;
  for (const Drawn& s : star_field(300, 200, 4, 7, 20)) {
    draw(&reference, s);
    draw(&source, {s.x, s.y, 0.8 * s.flux, s.fwhm});
    places.push_back({s.x, s.y});
  }
  PhotometricScale scale;
  ASSERT_TRUE(measure_photometric_scale(reference, source, places, 4, PhotometricOptions{}, &scale));
  EXPECT_NEAR(scale.factor, 1.25, 0.01);
}

// A pair with a turn, different seeing and sky, and planted changes.
TEST(CameraFind, ListsPlantedChangesByKindAtTheirPlaces) {
  const int w = 640, h = 480;
  Similarity turn;  // Reference -> Source
  double a = 7 * PI / 180;
  turn.a = std::cos(a);
  turn.b = std::sin(a);
  turn.shift_x = 40 - 320 * turn.a + 240 * turn.b + 0;
  turn.shift_y = -20 - 320 * turn.b - 240 * turn.a + 240 + 320 * 0;
  turn.shift_x += 320;
  CameraImage reference = frame(w, h, 1000), source = frame(w, h, 1400);
  auto to_source = [&](Drawn s, double fwhm) {
    map_similarity(turn, s.x, s.y, &s.x, &s.y);
    s.fwhm = fwhm;
    return s;
  };
  for (const Drawn& s : star_field(w, h, 3.0, 8, 150)) {
    draw(&reference, s);
    draw(&source, to_source(s, 4.5));
  }
  Drawn mover{200, 150, 3e4, 3.0}, moved{225, 160, 3e4, 3.0}, variable{400, 300, 4e4, 3.0},
      fresh{500, 120, 3e4, 3};
  draw(&reference, mover);
  draw(&source, to_source(moved, 4.5));
  draw(&reference, variable);
  draw(&source, to_source({variable.x, variable.y, 2 * variable.flux, 3}, 4.5));
  draw(&source, to_source(fresh, 4.5));
  // Within two seeing widths of the frame's edge: a star that got fainter and a new one.
  Drawn fading{6.5, 240, 6e4, 3.0}, edge_fresh{320, 472.5, 3e4, 3.0};
  draw(&reference, fading);
  draw(&source, to_source({fading.x, fading.y, fading.flux / 2, 3}, 4.5));
  draw(&source, to_source(edge_fresh, 4.5));
  add_noise(&reference, 8, 9);
  add_noise(&source, 10, 10);
  reference.pixels[300 * w + 100] += 5000;  // a hit
  CameraFind found;
  std::string error;
  ASSERT_TRUE(find_camera_changes(reference, {}, source, {}, CameraFindOptions{}, &found, &error)) << error;
  auto listed = [&](ChangeKind kind, double x, double y) {
    for (const Change& c : found.changes)
      if (c.kind == kind && std::hypot(c.x - x, c.y - y) < 2) return true;
    return false;
  };
  std::string table = change_table(found.changes);
  EXPECT_TRUE(listed(ChangeKind::Moving, mover.x, mover.y)) << camera_find_summary(found) << table;
  EXPECT_TRUE(listed(ChangeKind::Brighter, variable.x, variable.y));
  EXPECT_TRUE(listed(ChangeKind::New, fresh.x, fresh.y));
  EXPECT_TRUE(listed(ChangeKind::Fainter, fading.x, fading.y)) << table;
  EXPECT_TRUE(listed(ChangeKind::New, edge_fresh.x, edge_fresh.y)) << table;
  EXPECT_LE(found.changes.size(), 6u) << camera_find_summary(found);
  EXPECT_NEAR(found.matched_fwhm_px, 4.5, 0.3);
}

}  // namespace

namespace {

// A galaxy registered a tenth of a pixel off leaves its steep flanks in the difference: that is no
// change, while a faint new star on a flank and one on the flat sky stand out at their places.
TEST(DifferenceDetection, TakesAGalaxysMismatchForNoiseButNotAStarOnIt) {
  const int w = 320, h = 260;
  const double fwhm = 4;
  CameraImage reference = frame(w, h, 0), source = frame(w, h, 0);
  draw(&reference, {160, 130, 3e7, 70});
  draw(&source, {160.1, 130.05, 3e7, 70});
  const Drawn fresh[] = {{190.4, 130.6, 2500, fwhm}, {60.3, 50.7, 1500, fwhm}};  // on the flank, on the sky
  for (const Drawn& star : fresh) draw(&source, star);
  add_noise(&reference, 10, 5);
  add_noise(&source, 10, 6);
  DifferenceOptions options;
  options.fwhm_px = fwhm;
  options.place_at_flux_top = true;
  DifferenceImage difference = make_difference(reference, source, 1.0, options);
  int masked = 0;
  std::vector<DifferencePeak> peaks = find_difference_peaks(difference, {}, options, &masked);
  std::vector<const DifferencePeak*> strong;
  for (const DifferencePeak& p : peaks)
    if (std::fabs(p.flux) >= 5 * p.flux_noise) strong.push_back(&p);
  ASSERT_EQ(strong.size(), 2u);
  for (const Drawn& star : fresh) {
    bool seen = false;
    for (const DifferencePeak* p : strong)
      if (std::hypot(p->x - star.x, p->y - star.y) < 0.7) {
        seen = true;
        EXPECT_GT(p->flux / p->flux_noise, 6) << star.x;
        EXPECT_NEAR(p->flux, star.flux, 0.25 * star.flux) << star.x;
      }
    EXPECT_TRUE(seen) << star.x << " " << star.y;
  }
}

// A hit left over in the Reference two seeing widths from a new star, and one beside a mover's first
// place, are no ends of movers: the new star stays new and the mover keeps its own second place.
TEST(ChangeClasses, PairsNoHitIntoAMover) {
  const int w = 300, h = 200;
  const double fwhm = 4.5;
  CameraImage reference = frame(w, h, 0), source = frame(w, h, 0);
  const Drawn fresh{80, 100, 6000, fwhm}, hit{88, 94, -4000, 1.2};
  const Drawn was{200, 100, 6000, fwhm}, went{228, 110, 6000, fwhm}, hit2{210, 96, 3000, 1.2};
  draw(&source, fresh);
  draw(&source, hit2);  // a peak beside the trough, nearer than the mover went
  draw(&reference, {hit.x, hit.y, -hit.flux, hit.fwhm});
  draw(&reference, was);
  draw(&source, went);
  add_noise(&reference, 3, 11);
  add_noise(&source, 3, 12);
  ClassifyCounts counts;
  std::vector<Change> changes = changes_between(reference, source, fwhm, &counts);
  std::string table = change_table(changes);
  auto listed = [&](ChangeKind kind, double x, double y, double x2, double y2) {
    for (const Change& c : changes)
      if (c.kind == kind && std::hypot(c.x - x, c.y - y) < 1.5 &&
          (kind != ChangeKind::Moving || std::hypot(c.x2 - x2, c.y2 - y2) < 1.5))
        return true;
    return false;
  };
  EXPECT_TRUE(listed(ChangeKind::New, fresh.x, fresh.y, 0, 0)) << table;
  EXPECT_TRUE(listed(ChangeKind::Moving, was.x, was.y, went.x, went.y)) << table;
  EXPECT_EQ(changes.size(), 2u) << table;
  EXPECT_EQ(counts.sharp, 2) << table;
}

// A supernova near a galaxy's core is new: the core stands out of a wider blur, but it is far wider
// than a star. A star that got brighter beside it on the sky stays brighter.
TEST(ChangeClasses, ListsASupernovaOnAGalaxysCoreAsNew) {
  const int w = 300, h = 200;
  const double fwhm = 4.5;
  CameraImage reference = frame(w, h, 0), source = frame(w, h, 0);
  for (CameraImage* image : {&reference, &source}) {
    draw(image, {100, 100, 2e6, 28});
    draw(image, {220, 90, 2e4, fwhm});
  }
  const Drawn supernova{104, 97, 8000, fwhm};
  draw(&source, supernova);
  draw(&source, {220, 90, 2e4, fwhm});  // twice as bright
  add_noise(&reference, 3, 13);
  add_noise(&source, 3, 14);
  ClassifyCounts counts;
  std::vector<Change> changes = changes_between(reference, source, fwhm, &counts);
  std::string table = change_table(changes);
  auto kind_at = [&](double x, double y) {
    for (const Change& c : changes)
      if (std::hypot(c.x - x, c.y - y) < 1.5) return static_cast<int>(c.kind);
    return -1;
  };
  EXPECT_EQ(kind_at(supernova.x, supernova.y), static_cast<int>(ChangeKind::New)) << table;
  EXPECT_EQ(kind_at(220, 90), static_cast<int>(ChangeKind::Brighter)) << table;
}

// A supernova on a galaxy's bright smooth core, faint beside the core's light: its residual is as
// narrow as the seeing, so the scatter of the core's scale counts less in it and it is listed; the
// core itself, a little brighter in the Source, leaves a residual as wide as the core and is not.
TEST(ChangeClasses, ListsAFaintSupernovaOnABrightCoreButNotTheCoresScale) {
  const int w = 300, h = 200;
  const double fwhm = 4.5;
  struct Case {
    double core_scale;  // the core's light in the Source over the Reference's
    double supernova;   // its light (0: none)
  };
  for (const Case& c : {Case{1.0, 6500}, Case{1.003, 0}}) {
    CameraImage reference = frame(w, h, 0), source = frame(w, h, 0);
    draw(&reference, {150, 100, 9e8, 200});
    draw(&source, {150, 100, 9e8 * c.core_scale, 200});
    const Drawn supernova{153, 96, c.supernova,
                          0.9 * fwhm};  // a point source, a little sharper than the seeing
    draw(&source, supernova);
    add_noise(&reference, 3, 23);
    add_noise(&source, 3, 24);
    ClassifyCounts counts;
    std::vector<Change> changes = changes_between(reference, source, fwhm, &counts);
    std::string table = change_table(changes);
    if (c.supernova == 0) {
      EXPECT_TRUE(changes.empty()) << table;
      continue;
    }
    ASSERT_EQ(changes.size(), 1u) << table;
    EXPECT_EQ(changes[0].kind, ChangeKind::New) << table;
    EXPECT_LT(std::hypot(changes[0].x - supernova.x, changes[0].y - supernova.y), 1.0) << table;
  }
}

TEST(PointLight, IsAStarsLightOverASlopeNotTheSlope) {
  CameraImage image = frame(120, 100, 0);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 120; ++x) image.pixels[static_cast<size_t>(y) * 120 + x] = 500 + 3.0f * x - 2.0f * y;
  draw(&image, {60.3, 49.6, 2e4, 5.0});
  draw(&image, {4.6, 70.2, 2e4, 5.0});  // a seeing width from the edge
  double noise = 0;
  EXPECT_NEAR(point_light(image, 60.3, 49.6, 5.0, 1.0, &noise), 2e4, 200);
  EXPECT_GT(noise, 0);
  EXPECT_NEAR(point_light(image, 4.6, 70.2, 5.0, 1.0, nullptr), 2e4, 300);
  EXPECT_NEAR(point_light(image, 30, 30, 5.0, 1.0, nullptr), 0, 50);  // the slope alone
  // Less than three quarters of a star in the corner.
  EXPECT_TRUE(std::isnan(point_light(image, 0.5, 0.5, 5.0, 1.0, nullptr)));
}

// On a galaxy's bulge the light curves under a star: a plane under-fits the star there, a curved
// surface gets its light, and finds none where the bulge alone is.
TEST(PointLight, IsAStarsLightOverACurvedBulge) {
  CameraImage image = frame(160, 140, 0);
  draw(&image, {80, 70, 3e6, 40.0});  // the bulge, 8 times the star's width
  draw(&image, {95.4, 62.7, 2e4, 5.0});
  struct Case {
    double x, y;            // where the light is fitted
    PointBackground under;  // what it is fitted over
    double light, within;   // what it must give, and how near
  };
  const Case cases[] = {
      {95.4, 62.7, PointBackground::Curved, 2e4, 400},
      {60.2, 80.8, PointBackground::Curved, 0, 300},  // the bulge alone
      {80.0, 70.0, PointBackground::Curved, 0, 300},  // its very top
  };
  for (const Case& c : cases)
    EXPECT_NEAR(point_light(image, c.x, c.y, 5.0, 1.0, nullptr, c.under), c.light, c.within)
        << c.x << " " << c.y << " " << static_cast<int>(c.under);
  // The plane takes the hump of the bulge's top for a star; with nothing under it the bulge's
  // light adds to the star's.
  EXPECT_GT(point_light(image, 80, 70, 5.0, 1.0, nullptr), 1000);
  EXPECT_GT(point_light(image, 95.4, 62.7, 5.0, 1.0, nullptr, PointBackground::None), 5e4);
  // In a frame's corner too little of a star is inside to fit one.
  EXPECT_TRUE(std::isnan(point_light(image, 1, 1, 5.0, 1.0, nullptr, PointBackground::Curved)));
}

}  // namespace

namespace {

TEST(RegistrationRefinement, TakesAwayASmallErrorOfTheMapping) {
  // A field of stars on a galaxy's light, the Source's mapping off by a third of a pixel.
  const int w = 300, h = 240;
  CameraImage reference = frame(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      reference.pixels[static_cast<size_t>(y) * w + x] =
          static_cast<float>(2000 * std::exp(-std::hypot(x - 150.0, y - 120.0) / 40));
  for (const Drawn& s : star_field(w, h, 4, 11, 80)) draw(&reference, s);
  Similarity truth;
  truth.shift_x = 0.33;
  truth.shift_y = -0.25;
  // The Source sampled where the Reference is, so the right mapping is `truth` and none is given.
  CameraImage source = resample_onto(reference, truth, w, h);
  // The Reference's (x, y) shows in the Source at (x - 0.33, y + 0.25); the identity is given, and
  // each round (a step, the Source resampled anew) comes closer.
  Similarity refined;
  double misfit = 0, first_misfit = 0;
  for (int round = 0; round < 3; ++round) {
    CameraImage registered = resample_onto(source, refined, w, h);
    ASSERT_TRUE(
        refine_registration(reference, registered, 1.0, 1.0, {}, RefinementOptions{}, &refined, &misfit));
    if (round == 0) first_misfit = misfit;
  }
  double sx = 0, sy = 0;
  map_similarity(refined, 100, 100, &sx, &sy);
  EXPECT_NEAR(sx, 100 - 0.33, 0.05);
  EXPECT_NEAR(sy, 100 + 0.25, 0.05);
  // What the first mapping left is more than twice what the last one leaves (the rest is resampling).
  EXPECT_GT(first_misfit, 2 * misfit);
}

TEST(RegistrationRefinement, TakesNoBrightnessOrSeeingOffAGalaxyForAScale) {
  // A galaxy in the frame's middle, the Source's light 3 % brighter, a little more blurred and on a
  // sloping sky, on the right mapping: its residual looks much like a small scale about the centre,
  // and the refinement must leave the mapping where it is.
  const int w = 300, h = 240;
  CameraImage reference = frame(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      reference.pixels[static_cast<size_t>(y) * w + x] =
          static_cast<float>(4000 * std::exp(-std::hypot(x - 150.0, y - 120.0) / 30));
  for (const Drawn& s : star_field(w, h, 4, 12, 40)) draw(&reference, s);
  CameraImage source = reference;
  blur_separable(&source, gaussian_kernel(0.8));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float& v = source.pixels[static_cast<size_t>(y) * w + x];
      v = static_cast<float>(1.03 * v + 5 + 0.02 * x);
    }
  blur_separable(&reference, gaussian_kernel(0.3));
  Similarity refined;
  double misfit = 0;
  ASSERT_TRUE(refine_registration(reference, source, 1.0, 30.0, {}, RefinementOptions{}, &refined, &misfit));
  for (auto [x, y] : {std::pair{0.0, 0.0}, {299.0, 0.0}, {0.0, 239.0}, {299.0, 239.0}}) {
    double sx = 0, sy = 0;
    map_similarity(refined, x, y, &sx, &sy);
    EXPECT_NEAR(sx, x, 0.03) << x << " " << y;
    EXPECT_NEAR(sy, y, 0.03) << x << " " << y;
  }
}

}  // namespace
