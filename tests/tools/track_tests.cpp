// Tests of track: frame times from headers, the static sky, the linking of
// detections into tracklets, the whole tracking on a small generated night
// (movers, one lost in a frame, a variable star, a hot pixel, cosmic rays,
// a frame of another field and one of another size), a slow mover measured
// on stamps with the sky it moves over, and the command's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/tools/tool_runs.h"
#include "tools/kestrova_tool/camera_track.h"
#include "tools/kestrova_tool/frame_times.h"
#include "tools/kestrova_tool/moving_stamp_fit.h"
#include "tools/kestrova_tool/packed_frames.h"
#include "tools/kestrova_tool/seeing_blur.h"
#include "tools/kestrova_tool/static_sky.h"
#include "tools/kestrova_tool/tracklet_linking.h"

namespace {

constexpr double PI = 3.14159265358979323846;

TEST(FrameTimes, MidExposureFromTheHeaderKeywords) {
  // Given headers with the keywords a camera writes, When the mid-exposure is read, Then it is
  // the middle itself where given, else the start plus half the exposure.
  struct Case {
    HeaderValues header;   // the header
    const char* expected;  // mid-exposure, or nullptr for none
  };
  const Case cases[] = {
      {{{"DATE-OBS", "2026-03-14T21:30:00"}, {"EXPTIME", "300"}}, "2026-03-14T21:32:30.000Z"},
      {{{"DATE-OBS", "2026-03-14T21:30:00.5Z"}}, "2026-03-14T21:30:00.500Z"},
      {{{"DATE-AVG", "2026-03-14T22:00:00"}, {"DATE-OBS", "2026-03-14T21:30:00"}, {"EXPTIME", "300"}},
       "2026-03-14T22:00:00.000Z"},
      {{{"MJD-OBS", "61113.5"}, {"EXPTIME", "60"}}, "2026-03-14T12:00:30.000Z"},
      {{{"MJD-AVG", "61113.25"}}, "2026-03-14T06:00:00.000Z"},
      {{{"DATE-OBS", "2026-03-14"}, {"TIME-OBS", "23:59:59.9996"}}, "2026-03-15T00:00:00.000Z"},
      {{{"DATE-OBS", "2024-02-29T12:00"}, {"EXPTIME", "7200"}}, "2024-02-29T13:00:00.000Z"},
      {{{"DATE-OBS", "14/03/26"}}, nullptr},
      {{{"DATE-OBS", "2026-13-01T00:00:00"}}, nullptr},
      {{{"DATE-OBS", "2026-03-14T21:30:00junk"}}, nullptr},
      {{{"MJD-OBS", "nan"}}, nullptr},
      {{{"EXPTIME", "300"}}, nullptr},
  };
  for (const Case& c : cases) {
    double t = 0;
    std::string source;
    bool found = frame_mid_time(c.header, &t, &source);
    ASSERT_EQ(found, c.expected != nullptr) << c.header.begin()->second;
    if (c.expected) {
      EXPECT_EQ(format_iso_time(t), c.expected) << source;
    }
  }
}

TEST(StaticSky, ClippedMedianPassesOverAMoverAndAHit) {
  // Given eight noisy frames of one sky, a mover crossing one pixel in one frame and a
  // hit in another, When the static sky is made, Then it is the sky, and a pixel with no
  // value in any frame has none.
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0, 2);
  std::vector<CameraImage> frames(8);
  for (CameraImage& f : frames) {
    f.width = 40;
    f.height = 30;
    f.pixels.resize(1200);
    for (float& v : f.pixels) v = static_cast<float>(100 + noise(random));
    f.pixels[0] = std::nanf("");
  }
  frames[2].pixels[615] += 400;
  frames[5].pixels[615] += 4000;
  frames[6].pixels[615] = std::nanf("");
  std::vector<const CameraImage*> list;
  for (const CameraImage& f : frames) list.push_back(&f);
  CameraImage sky = make_static_sky(list, std::vector<double>(8, 2.0), StaticSkyOptions{});
  EXPECT_NEAR(sky.pixels[615], 100, 3);
  EXPECT_TRUE(std::isnan(sky.pixels[0]));
  double sum = 0;
  for (size_t i = 1; i < sky.pixels.size(); ++i) sum += sky.pixels[i];
  EXPECT_NEAR(sum / 1199, 100, 0.3);
}

TEST(StaticSky, ClippedMedianIsThatOfTheSortedValues) {
  // Given a pixel's values from one frame to more than a network sorts, with ties and outliers,
  // When their clipped median is taken, Then it is that of the values sorted: the median, the
  // deviation the median of the distances from it, those beyond the clip left out.
  auto median = [](const std::vector<float>& v, size_t first, size_t last) {
    size_t n = last - first;
    return n % 2 ? v[first + n / 2] : 0.5f * (v[first + n / 2 - 1] + v[first + n / 2]);
  };
  std::mt19937 random(13);
  std::normal_distribution<float> sky(50, 3);
  for (size_t n = 1; n <= 70; ++n)
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<float> values(n);
      for (float& v : values) v = trial % 3 == 0 ? std::round(sky(random)) : sky(random);
      if (n > 4) values[trial % n] += 300;  // a mover
      std::vector<float> sorted = values;
      std::sort(sorted.begin(), sorted.end());
      float m = median(sorted, 0, n), want = m;
      if (n >= 3) {
        std::vector<float> deviations;
        for (float v : sorted) deviations.push_back(std::fabs(v - m));
        std::sort(deviations.begin(), deviations.end());
        float limit = static_cast<float>(3.0 * std::max(1.0, 1.4826 * median(deviations, 0, n)));
        size_t first = 0, last = n;
        while (first < n && m - sorted[first] > limit) ++first;
        while (last > first && sorted[last - 1] - m > limit) --last;
        if (last > first) want = median(sorted, first, last);
      }
      ASSERT_EQ(clipped_median(&values, 1.0, 3.0), want) << n << " " << trial;
      EXPECT_EQ(values, sorted);
    }
}

TEST(StaticSky, OfPackedFramesIsThatOfTheFramesTheyUnpackTo) {
  // Given more frames than a network sorts a pixel of, packed, When the static sky is made of them
  // in bands of a few rows, Then it is the one made of the frames they unpack to.
  std::mt19937 random(17);
  std::normal_distribution<double> noise(0, 4);
  std::vector<PackedFrame> packed;
  std::vector<CameraImage> unpacked;
  for (int k = 0; k < 70; ++k) {
    CameraImage f;
    f.width = 23;
    f.height = 19;
    f.pixels.resize(23 * 19);
    for (float& v : f.pixels) v = static_cast<float>(20 + noise(random));
    f.pixels[static_cast<size_t>(k) % f.pixels.size()] = std::nanf("");
    packed.push_back(pack_frame(f));
    unpacked.push_back(unpack_frame(packed.back()));
  }
  std::vector<const PackedFrame*> from_packed;
  std::vector<const CameraImage*> from_unpacked;
  for (size_t k = 0; k < packed.size(); ++k) {
    from_packed.push_back(&packed[k]);
    from_unpacked.push_back(&unpacked[k]);
  }
  StaticSkyOptions options;
  options.band_rows = 3;
  CameraImage a = make_static_sky(from_packed, std::vector<double>(70, 4.0), options);
  CameraImage b = make_static_sky(from_unpacked, std::vector<double>(70, 4.0), options);
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  for (size_t i = 0; i < a.pixels.size(); ++i) ASSERT_EQ(a.pixels[i], b.pixels[i]) << i;
  EXPECT_NEAR(a.pixels[100], 20, 2);
}

TEST(TrackletLinking, LinksMoversAcrossAMissedFrameAndLeavesNoiseAlone) {
  // Given detections of two movers in eight frames (one lost in frame 3), scattered noise
  // detections, When they are linked, Then each mover is one tracklet with its rate, and
  // the noise forms none.
  std::vector<double> times;
  for (int k = 0; k < 8; ++k) times.push_back(600.0 * k + (k == 5 ? 40 : 0));
  std::vector<TrackDetection> detections;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> ux(0, 1600), uy(0, 1200), jitter(-0.3, 0.3);
  for (int k = 0; k < 8; ++k) {
    double t = times[k];
    detections.push_back({k, 100 + 0.02 * t + jitter(random), 200 - 0.01 * t + jitter(random), 20});
    if (k != 3)
      detections.push_back({k, 900 - 0.04 * t + jitter(random), 700 + 0.03 * t + jitter(random), 9});
    for (int n = 0; n < 30; ++n) detections.push_back({k, ux(random), uy(random), 4.5});
  }
  LinkOptions options;
  options.most_rate_px_per_s = 0.06;
  options.fwhm_px = 4;
  std::vector<LinkedTracklet> linked = link_tracklets(detections, times, options);
  ASSERT_GE(linked.size(), 2u);
  EXPECT_EQ(linked[0].detections.size(), 8u);
  EXPECT_NEAR(linked[0].fit.vx, 0.02, 0.001);
  EXPECT_NEAR(linked[0].fit.vy, -0.01, 0.001);
  EXPECT_EQ(linked[1].detections.size(), 7u);
  EXPECT_NEAR(linked[1].fit.vx, -0.04, 0.001);
  EXPECT_NEAR(linked[1].fit.vy, 0.03, 0.001);
  for (size_t i = 2; i < linked.size(); ++i) EXPECT_LE(linked[i].detections.size(), 3u);
}

TEST(TrackletLinking, FitsConstantMotionWithItsErrors) {
  // Given samples on a line with no scatter, When fitted, Then place and rate are exact, and
  // the predicted place's error grows away from the middle time.
  std::vector<MotionSample> samples;
  for (int k = 0; k < 5; ++k) samples.push_back({100.0 * k, 10 + 0.5 * k, 20 - 0.25 * k, 0.3});
  MotionFit fit;
  ASSERT_TRUE(fit_motion(samples, &fit));
  EXPECT_NEAR(fit.vx, 0.005, 1e-12);
  EXPECT_NEAR(fit.vy, -0.0025, 1e-12);
  EXPECT_NEAR(fit.residual_px, 0, 1e-9);
  double x, y, near_error, far_error;
  motion_at(fit, 200, &x, &y, &near_error);
  EXPECT_NEAR(x, 11, 1e-9);
  EXPECT_NEAR(y, 19.5, 1e-9);
  motion_at(fit, 1000, &x, &y, &far_error);
  EXPECT_GT(far_error, near_error);
  EXPECT_FALSE(fit_motion({samples[0], samples[0]}, &fit));
}

// A star of the small night.
struct Source {
  double x, y;  // place, px
  double flux;  // light
};

void draw(CameraImage* image, double x0, double y0, double flux, double fwhm) {
  double sigma = fwhm / FWHM_PER_SIGMA;
  int r = static_cast<int>(std::ceil(5 * sigma));
  for (int y = static_cast<int>(y0) - r; y <= static_cast<int>(y0) + r; ++y)
    for (int x = static_cast<int>(x0) - r; x <= static_cast<int>(x0) + r; ++x) {
      if (x < 0 || y < 0 || x >= image->width || y >= image->height) continue;
      double d2 = (x - x0) * (x - x0) + (y - y0) * (y - y0);
      image->pixels[static_cast<size_t>(y) * image->width + x] +=
          static_cast<float>(flux / (2 * PI * sigma * sigma) * std::exp(-0.5 * d2 / (sigma * sigma)));
    }
}

// Eight frames of 120 x 100 px with a galaxy-like static blob, a star, a level changing from frame
// to frame and noise; a mover of `flux` starting at (50, 45) moving by (vx, vy) a frame, and a
// hit on its path.
std::vector<CameraImage> stamp_night(double vx, double vy, double flux, double fwhm, unsigned seed) {
  std::vector<CameraImage> frames(8);
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 5);
  for (int k = 0; k < 8; ++k) {
    CameraImage& f = frames[k];
    f.width = 120;
    f.height = 100;
    f.pixels.assign(12000, static_cast<float>(300 + 4 * k));
    draw(&f, 58, 52, 40000, 4 * fwhm);  // a broad static blob under the path
    draw(&f, 75, 40, 30000, fwhm);      // a star beside it
    if (flux > 0) draw(&f, 50 + vx * k, 45 + vy * k, flux, fwhm);
    for (float& v : f.pixels) v += static_cast<float>(noise(random));
  }
  frames[3].pixels[45 * 120 + 53] += 3000;  // a hit on the path
  return frames;
}

StampFrames stamp_frames(const std::vector<CameraImage>& frames) {
  return {static_cast<int>(frames.size()), frames[0].width, frames[0].height, [&frames](int k, int x, int y) {
            return frames[k].pixels[static_cast<size_t>(y) * frames[k].width + x];
          }};
}

TEST(MovingStampFit, MeasuresASlowMoverOverItsOwnStaticSky) {
  // Given nights where a mover moves by about one seeing width in all (the static sky's median
  // keeps much of it), When it is fitted on stamps from a rough start, Then its rate is within
  // three of its own errors of the truth (a median's leftover would pull it smaller), with an
  // error that is honest over many nights; and a night without the mover gives no motion.
  const double fwhm = 6, vx = 0.6, vy = 0.5;
  std::vector<double> times;
  for (int k = 0; k < 8; ++k) times.push_back(600.0 * k);
  int outside = 0;
  double pull_sum = 0;
  const int nights = 12;
  for (int n = 0; n < nights; ++n) {
    std::vector<CameraImage> frames = stamp_night(vx, vy, 6000, fwhm, 40 + n);
    MotionFit start;
    start.t_mid_s = 2100;
    start.x = 50 + 3.5 * vx + 1.0;
    start.y = 45 + 3.5 * vy - 0.8;
    start.vx = 1.8 * vx / 600;
    start.vy = 0.2 * vy / 600;
    StampFitOptions options;
    options.fwhm_px = fwhm;
    StampFit fit;
    ASSERT_TRUE(fit_moving_stamp(stamp_frames(frames), times, start, options, &fit)) << n;
    double x, y;
    motion_at(fit.motion, 0, &x, &y);
    EXPECT_NEAR(x, 50, 0.6) << n;
    EXPECT_NEAR(y, 45, 0.6) << n;
    double pull = (fit.motion.vx * 600 - vx) / (fit.motion.vx_error * 600);
    pull_sum += pull + (fit.motion.vy * 600 - vy) / (fit.motion.vy_error * 600);
    outside += std::fabs(pull) > 3;
    EXPECT_GT(fit.flux / fit.flux_error, 3) << n;
    // A mover fitted leaves the noise alike along its path and about it.
    EXPECT_LT(fit.residual, 1.5 * fit.outer_residual) << n;
  }
  EXPECT_LE(outside, 1);
  EXPECT_NEAR(pull_sum / (2 * nights), 0, 1.0);
  // Near the frame's edge the stamp is cut short, not refused.
  std::vector<CameraImage> edge = stamp_night(vx, -vy, 6000, fwhm, 80);
  for (CameraImage& f : edge) f.pixels.erase(f.pixels.begin(), f.pixels.begin() + 38 * f.width);
  for (CameraImage& f : edge) f.height -= 38;
  {
    MotionFit start;
    start.t_mid_s = 2100;
    start.x = 50 + 3.5 * vx;
    start.y = 7 - 3.5 * vy;
    start.vx = vx / 600;
    StampFitOptions options;
    options.fwhm_px = fwhm;
    StampFit fit;
    ASSERT_TRUE(fit_moving_stamp(stamp_frames(edge), times, start, options, &fit));
    double x, y;
    motion_at(fit.motion, 0, &x, &y);
    EXPECT_NEAR(x, 50, 0.8);
    EXPECT_NEAR(y, 7, 0.8);
  }
  std::vector<CameraImage> empty = stamp_night(0, 0, 0, fwhm, 90);
  MotionFit start;
  start.t_mid_s = 2100;
  start.x = 52;
  start.y = 47;
  start.vx = 0.5 / 600;
  StampFitOptions options;
  options.fwhm_px = fwhm;
  StampFit fit;
  // No mover: the fit fails, or finds no light that moves.
  if (fit_moving_stamp(stamp_frames(empty), times, start, options, &fit)) {
    EXPECT_LT(fit.flux / std::max(fit.flux_error, 1e-9), 3);
  }
}

// Eight frames 600 s apart of a star of `flux` at 50 50 (seeing 6 px) whose place and seeing
// wobble a little from frame to frame, on a sky of 300 with noise 5; `times` gets the frames' times.
std::vector<CameraImage> wobbling_star_night(double flux, unsigned seed, std::vector<double>* times) {
  std::vector<CameraImage> frames(8);
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 5);
  times->clear();
  for (int k = 0; k < 8; ++k) {
    times->push_back(600.0 * k);
    CameraImage& f = frames[k];
    f.width = 100;
    f.height = 100;
    f.pixels.assign(10000, 300.0f);
    draw(&f, 50 + 0.05 * k, 50 + 0.3 * ((k * 3) % 2), flux, 6 * (1 + 0.04 * ((k * 5) % 3)));
    for (float& v : f.pixels) v += static_cast<float>(noise(random));
  }
  return frames;
}

// A slow motion started on that star.
MotionFit slow_start_on_star() {
  MotionFit start;
  start.t_mid_s = 2100;
  start.x = 50;
  start.y = 50;
  start.vx = 0.8 / 600;
  return start;
}

TEST(MovingStampFit, LeavesAStarsResidualFarAboveTheNoise) {
  // Given frames where a bright star's seeing and place change a little from frame to frame (what
  // the matching of seeing and the registration leave of it), When a slow motion on it is fitted, Then the
  // fit fails or leaves far more than the noise (5 a pixel), and past that limit no errors are measured.
  std::vector<double> times;
  std::vector<CameraImage> frames = wobbling_star_night(400000, 5, &times);
  StampFitOptions options;
  options.fwhm_px = 6;
  options.most_residual = 25;
  StampFit fit;
  if (fit_moving_stamp(stamp_frames(frames), times, slow_start_on_star(), options, &fit)) {
    EXPECT_GT(fit.residual, 25);
    EXPECT_FALSE(fit.errors);
  }
}

TEST(MovingStampFit, LeavesAFainterStarsResidualOnItsPathNotAboutIt) {
  // Given a star too faint for its residual to stand far above the noise (its seeing and place
  // changing a little from frame to frame), When a slow motion on it is fitted, Then the fit fails
  // or leaves more than twice as much within a seeing width of its path as further out, and with
  // that limit set no errors are measured.
  for (double flux : {25000.0, 40000.0, 55000.0}) {
    std::vector<double> times;
    std::vector<CameraImage> frames = wobbling_star_night(flux, 7, &times);
    StampFitOptions options;
    options.fwhm_px = 6;
    options.most_near_part = 2;
    StampFit fit;
    if (fit_moving_stamp(stamp_frames(frames), times, slow_start_on_star(), options, &fit)) {
      EXPECT_LT(fit.residual, 25) << flux;
      EXPECT_GT(fit.residual, 2 * fit.outer_residual) << flux;
      EXPECT_FALSE(fit.errors) << flux;
    }
  }
}

std::vector<Source> field(unsigned seed, int w, int h) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> ux(8, w - 8), uy(8, h - 8), light(std::log(3e3), std::log(3e5));
  std::vector<Source> stars;
  for (int i = 0; i < 90; ++i) stars.push_back({ux(random), uy(random), std::exp(light(random))});
  return stars;
}

constexpr double FWHM = 3.6;        // seeing of the small night, px
constexpr double INTERVAL_S = 600;  // between frames
constexpr int FRAMES = 7;           // frames of the small night

// Frame k: the sky at reference place p lies at p - drift(k) on the detector.
CameraImage night_frame(int k, bool other_field, int width = 360, int height = 280) {
  CameraImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * height, 200.0f);
  const double dx = 0.7 * k, dy = -0.45 * k;
  const double fwhm = FWHM * (1 + 0.06 * (k % 3));
  for (const Source& s : field(other_field ? 99 : 1, width, height))
    draw(&image, s.x - dx, s.y - dy, s.flux, fwhm);
  if (!other_field) {
    draw(&image, 60 + 9.0 * k - dx, 50 + 5.0 * k - dy, 2500, fwhm);  // a fast mover
    if (k != 3)
      draw(&image, 250 - 1.6 * k - dx, 200 + 1.1 * k - dy, 2500, fwhm);  // a slow one, lost in frame 3
    draw(&image, 150 - dx, 230 - dy, k % 2 ? 4000 : 12000, fwhm);        // a variable star
  }
  std::mt19937 random(100 + k);
  std::normal_distribution<double> noise(0, 6);
  for (float& v : image.pixels) v += static_cast<float>(noise(random));
  image.pixels[static_cast<size_t>(140) * width + 90] += 900;  // a hot pixel, fixed on the detector
  std::uniform_int_distribution<int> ux(0, width - 1), uy(0, height - 1);
  for (int n = 0; n < 25; ++n) image.pixels[static_cast<size_t>(uy(random)) * width + ux(random)] += 1500;
  return image;
}

// The track of the run passing within `reach` px of (x, y) at frame 0; nullptr when none.
const Track* track_near(const TrackRun& run, double x, double y, double reach) {
  for (const Track& t : run.tracks) {
    double tx, ty;
    motion_at(t.fit, 0, &tx, &ty);
    if (std::hypot(tx - x, ty - y) < reach) return &t;
  }
  return nullptr;
}

TEST(CameraTrack, FindsTheMoversAndNothingElseOnASmallNight) {
  // Given a night of seven frames plus one of another field and one of another size, When it
  // is tracked, Then both movers are tracklets with their rates and places (the slow one
  // across the frame it was lost in), the odd frames are named and left out, and the
  // variable star, the hot pixel and the hits make no tracklet.
  const int count = FRAMES + 2;
  // The odd frames (4 and 6) fall between the night's; frame i is night frame night_of[i].
  const int night_of[count] = {0, 1, 2, 3, -1, 4, -1, 5, 6};
  const double at[count] = {0, 1, 2, 3, 3.5, 4, 4.5, 5, 6};
  std::vector<double> times;
  for (int i = 0; i < count; ++i) times.push_back(1.7e9 + INTERVAL_S * at[i]);
  FrameLoader load = [&](int i, CameraImage* image, HeaderValues* header, std::string*) {
    header->clear();
    if (i == 4)
      *image = night_frame(3, true);
    else if (i == 6)
      *image = night_frame(4, false, 300, 280);
    else
      *image = night_frame(night_of[i], false);
    return true;
  };
  TrackRun run;
  std::string error;
  ASSERT_TRUE(track_frames(count, times, load, TrackOptions{}, &run, &error)) << error;
  EXPECT_EQ(run.used.size(), static_cast<size_t>(FRAMES));
  EXPECT_NE(run.frames[4].skipped.find("another field"), std::string::npos) << run.frames[4].skipped;
  EXPECT_NE(run.frames[6].skipped.find("another size"), std::string::npos) << run.frames[6].skipped;
  ASSERT_EQ(run.tracks.size(), 2u) << track_summary(run, std::vector<std::string>(count, "f"));
  const Track* fast = track_near(run, 60, 50, 2);
  const Track* slow = track_near(run, 250, 200, 2);
  ASSERT_NE(fast, nullptr);
  ASSERT_NE(slow, nullptr);
  EXPECT_NEAR(fast->fit.vx * INTERVAL_S, 9.0, 0.15);
  EXPECT_NEAR(fast->fit.vy * INTERVAL_S, 5.0, 0.15);
  EXPECT_NEAR(slow->fit.vx * INTERVAL_S, -1.6, 0.15);
  EXPECT_NEAR(slow->fit.vy * INTERVAL_S, 1.1, 0.15);
  EXPECT_EQ(slow->points.size(), static_cast<size_t>(FRAMES));
  EXPECT_EQ(slow->detected_frames, FRAMES - 1);
  for (const TrackPoint& p : fast->points) {
    double t = run.times_s[p.frame] / INTERVAL_S;
    EXPECT_NEAR(p.x, 60 + 9.0 * t, 0.7);
    EXPECT_NEAR(p.y, 50 + 5.0 * t, 0.7);
    EXPECT_GT(p.flux / p.flux_noise, 7);
  }
}

TEST(CameraTrack, FailsWhenFewerThanThreeFramesRemain) {
  // Given two frames of the night and one of another field, When tracked, Then the run fails
  // saying how many frames could be tracked.
  std::vector<double> times = {0, 600, 1200};
  FrameLoader load = [&](int i, CameraImage* image, HeaderValues*, std::string*) {
    *image = night_frame(i, i == 2);
    return true;
  };
  TrackRun run;
  std::string error;
  EXPECT_FALSE(track_frames(3, times, load, TrackOptions{}, &run, &error));
  EXPECT_NE(error.find("2 of 3 frames"), std::string::npos) << error;
}

// A 32-bit real FITS file of `image` (rows from the bottom) with the given cards.
Bytes fits_of(const CameraImage& image, const std::vector<std::pair<std::string, std::string>>& cards) {
  std::string text;
  auto card = [&](const std::string& key, const std::string& value) {
    char line[81];
    std::snprintf(line, sizeof line, "%-8.8s= %-70.70s", key.c_str(), value.c_str());
    text += line;
  };
  card("SIMPLE", "T");
  card("BITPIX", "-32");
  card("NAXIS", "2");
  card("NAXIS1", std::to_string(image.width));
  card("NAXIS2", std::to_string(image.height));
  for (const auto& [key, value] : cards) card(key, value);
  text += std::string("END") + std::string(77, ' ');
  text.resize((text.size() + 2879) / 2880 * 2880, ' ');
  Bytes bytes(text.begin(), text.end());
  for (int y = image.height - 1; y >= 0; --y)
    for (int x = 0; x < image.width; ++x) {
      float v = image.pixels[static_cast<size_t>(y) * image.width + x];
      uint32_t u;
      std::memcpy(&u, &v, 4);
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(u >> shift));
    }
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, 0);
  return bytes;
}

class TrackCommand : public ToolFolder {
 protected:
  // Writes frames 0 .. count-1 of the night as F1.fits ..., timed when `timed`; their paths.
  std::vector<std::string> write_night(int count, bool timed) {
    std::vector<std::string> paths;
    for (int k = 0; k < count; ++k) {
      std::vector<std::pair<std::string, std::string>> cards;
      char date[40];
      std::snprintf(date, sizeof date, "'2026-03-14T%02d:%02d:00'", 21 + k / 6, 10 * k % 60);
      if (timed && k != 1) cards.push_back({"DATE-OBS", date});
      if (timed && k == 1) cards.push_back({"MJD-OBS", "61113.8819444444"});  // 21:10 by MJD
      cards.push_back({"EXPTIME", "120"});
      paths.push_back(path("F" + std::to_string(k + 1) + ".fits"));
      write_file(paths.back(), fits_of(night_frame(k, false), cards));
    }
    return paths;
  }
};

TEST_F(TrackCommand, ListsTrackletsOfFramesInAnyOrder) {
  // Given the night's frames on the command line out of order, When tracked with cut-outs and
  // a GIF, Then the table names each row's file by its place on the command line and its
  // time, positions are FITS pixels, and the cut-outs and the GIF are written.
  std::vector<std::string> paths = write_night(FRAMES, true);
  std::vector<std::string> args = {"track"};
  for (int k = FRAMES - 1; k >= 0; --k) args.push_back(paths[k]);
  args.insert(args.end(), {"--cutouts", path("cuts"), "--gif", path("night.gif")});
  RunResult r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("track\tframe\ttime\tx\ty\tmag\tsnr\n", 0), 0u);
  // The fast mover in the earliest frame (the last on the command line) at 60, 50 from the top.
  char expected[80];
  std::snprintf(expected, sizeof expected, "\t%d\t2026-03-14T21:01:00.000Z\t61.", FRAMES);
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\t230."), std::string::npos) << r.out;  // 280 - 50
  EXPECT_NE(r.err.find("track 2:"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(path("cuts/C001R.IMG")).size(), 31872u);
  EXPECT_EQ(read_file(path("cuts/C002S.IMG")).size(), 31872u);
  Bytes index = read_file(path("cuts/index.tsv"));
  EXPECT_EQ(std::string(index.begin(), index.begin() + 6), "track\t");
  Bytes gif = read_file(path("night.gif"));
  ASSERT_GT(gif.size(), 6u);
  EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
}

TEST_F(TrackCommand, RefusesFramesWithoutTimesUnlessGivenAnInterval) {
  // Given untimed frames, When tracked, Then the run names them and fails; with --interval it
  // tracks them in command-line order.
  std::vector<std::string> paths = write_night(4, false);
  std::vector<std::string> args = {"track", paths[0], paths[1], paths[2], paths[3]};
  RunResult refused = run(args);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(paths[2]), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--interval"), std::string::npos);
  args.insert(args.end(), {"--interval", "600"});
  RunResult timed = run(args);
  EXPECT_EQ(timed.status, 0) << timed.err;
  EXPECT_NE(timed.out.find("2000-01-01T00:10:00.000Z"), std::string::npos) << timed.out;
}

TEST_F(TrackCommand, CommandLineLimits) {
  // Given too few or too many frames, a bad interval, a missing file, or a GIF to be written over
  // a frame, When run, Then the tool says so with a usage error or a failure naming the file.
  struct Case {
    std::vector<std::string> args;  // after "track"
    int status;                     // expected exit status
    std::string message;            // part of standard error
  };
  std::vector<std::string> many(65, path("none.fits"));
  std::vector<Case> cases = {
      {{path("a"), path("b")}, 2, "track takes"},
      {many, 2, "track takes"},
      {{path("a"), path("b"), path("c"), "--interval", "-5"}, 2, "--interval"},
      {{path("a"), path("b"), path("c")}, 1, path("a")},
      {{path("x.fits"), path("b"), path("c"), "--gif", path("x.fits")}, 1, "same file"},
  };
  write_file(path("x.fits"), Bytes(2880, ' '));
  for (const Case& c : cases) {
    std::vector<std::string> args = {"track"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
