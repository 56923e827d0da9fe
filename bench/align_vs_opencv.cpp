// Alignment of the Source beside OpenCV's affine warp (bilinear, inverse
// map, one thread) and a plain single-precision bilinear loop, all on the
// sample star field with the same turn and shift. Before timing, the outputs
// are compared on the pixels whose sample lies at least a pixel inside the
// frame: on a smooth sky OpenCV must agree with align_source within one grey
// level. On the star field, whose star flanks are steeper than OpenCV's grid
// of 1/32 pixel can follow to a level, align_source is held to exact
// bilinear sampling in two parts. Its arithmetic: at the Source position it
// forms in fixed point it is within one level of exact sampling there (the
// row interpolation rounds to half a level, and the column interpolation of
// two such rows rounds again). Its positions: within 1/128 pixel and a
// little of the real mapping's, as the row offset of an output row is cut
// to 1/128 of a column. Against exact sampling at the real mapping's
// position it is off by those two together, a level and the steepest
// slope of the field times 1/128 pixel (about 1.1 levels on the star
// field), which is printed as well. After timing, the best times are
// printed as ratios to OpenCV's, with the parts of align_source besides
// resampling. Exits with 1 when a comparison fails.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "core/state.h"
#include "images/alignment.h"
#include "images/histogram.h"
#include "tests/support/alignment_reference.h"
#include "tools/sample_images.h"
#include "tui/main_screen.h"

namespace {

std::vector<uint8_t> reference(FRAME_BYTES), source(FRAME_BYTES), work(WORK_BUFFER_BYTES),
    original(FRAME_BYTES), output(FRAME_PIXELS);

// A turn of 7 degrees and a shift of a few pixels.
const double POINTS[8] = {96, 82, 191, 82, 98.5, 80.25, 190, 93.6};

// The mapping from an output pixel (column, row) to its Source position
// (column, row), as align_source forms it from POINTS: the turn as the
// 14-bit cos and sin, the rows in column widths between.
struct Affine {
  double m[6];  // column = m0 col + m1 row + m2; row = m3 col + m4 row + m5
};

Affine mapping() {
  alignment_reference::Mapping f = alignment_reference::set_up(POINTS, 0);
  const double widths = 192.0 / 165.0, c = f.c / ANGLE_SCALE, s = f.s / ANGLE_SCALE;
  const double rpx = f.rpx / PIVOT_SCALE, rpy = f.rpy / PIVOT_SCALE;
  const double px = f.px / X_FIX_SCALE, py = f.py / X_FIX_SCALE / widths;
  return {{c, -s * widths, px - c * rpx + s * widths * rpy, s / widths, c, py - s / widths * rpx - c * rpy}};
}

void set_up() {
  make_sample_pair(reference.data(), original.data(), nullptr);
  std::memcpy(source.data(), original.data(), FRAME_BYTES);
  reference_frame = reference.data();
  source_frame = source.data();
  WorkBuffer = work.data();
  std::memcpy(AlignPoints, POINTS, sizeof AlignPoints);
  histogram_levels(2);
}

// Argument: the loop, an AlignLoop.
void BM_AlignSource(benchmark::State& state) {
  set_up();
  AlignLoop chosen = align_loop, loop = static_cast<AlignLoop>(state.range(0));
  if (!align_loop_available(loop)) {
    state.SkipWithError("this host cannot run the loop");
    return;
  }
  align_loop = loop;
  for (auto _ : state) {
    std::memcpy(source.data(), original.data(), FRAME_PIXELS);
    align_source();
    benchmark::ClobberMemory();
  }
  align_loop = chosen;
}

// The parts of align_source besides the resampling.
void BM_FillLevel(benchmark::State& state) {
  set_up();
  for (auto _ : state) {
    histogram_levels(2);
    benchmark::DoNotOptimize(level_low);
  }
}

void BM_MessagesAndPanel(benchmark::State& state) {
  set_up();
  for (auto _ : state) {
    post_message("Aligning Image...");
    post_message("Image Align Completed.");
    show_data_buffers();
    benchmark::ClobberMemory();
  }
}

void BM_CopyToWorkBuffer(benchmark::State& state) {
  set_up();
  for (auto _ : state) {
    std::memcpy(work.data(), source.data(), FRAME_PIXELS);
    benchmark::ClobberMemory();
  }
}

// The same fixed-point arithmetic one pixel after the other, every product formed afresh.
void BM_PlainFixedPointLoop(benchmark::State& state) {
  set_up();
  alignment_reference::Mapping m = alignment_reference::set_up(POINTS, static_cast<uint8_t>(level_low));
  for (auto _ : state) {
    for (int16_t r = 0; r < FRAME_ROWS; ++r)
      alignment_reference::resample_row(m, original.data(), output.data() + r * FRAME_COLUMNS, r);
    benchmark::ClobberMemory();
  }
}

void warp_with_opencv(const cv::Mat& in, cv::Mat& out, const cv::Mat& matrix, uint8_t fill) {
  cv::warpAffine(in, out, matrix, out.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                 cv::Scalar(fill));
}

cv::Mat opencv_matrix() {
  Affine a = mapping();
  return (cv::Mat_<double>(2, 3) << a.m[0], a.m[1], a.m[2], a.m[3], a.m[4], a.m[5]);
}

void BM_OpenCvWarpAffine(benchmark::State& state) {
  set_up();
  cv::setNumThreads(1);
  cv::Mat in(FRAME_ROWS, FRAME_COLUMNS, CV_8UC1, original.data());
  cv::Mat out(FRAME_ROWS, FRAME_COLUMNS, CV_8UC1, output.data());
  cv::Mat matrix = opencv_matrix();
  uint8_t fill = static_cast<uint8_t>(level_low);
  for (auto _ : state) {
    warp_with_opencv(in, out, matrix, fill);
    benchmark::ClobberMemory();
  }
}

// Bilinear sampling in single precision, fill outside the frame.
void warp_float(const Affine& a, const uint8_t* in, uint8_t* out, uint8_t fill) {
  const float m0 = float(a.m[0]), m1 = float(a.m[1]), m2 = float(a.m[2]);
  const float m3 = float(a.m[3]), m4 = float(a.m[4]), m5 = float(a.m[5]);
  for (int r = 0; r < FRAME_ROWS; ++r) {
    for (int col = 0; col < FRAME_COLUMNS; ++col) {
      float x = m0 * col + m1 * r + m2, y = m3 * col + m4 * r + m5;
      uint8_t& o = out[r * FRAME_COLUMNS + col];
      if (!(x >= 0 && y >= 0 && x < FRAME_COLUMNS - 1 && y < FRAME_ROWS - 1)) {
        o = fill;
        continue;
      }
      int ix = int(x), iy = int(y);
      float fx = x - ix, fy = y - iy;
      const uint8_t* p = in + iy * FRAME_COLUMNS + ix;
      float top = p[0] + fx * (p[1] - p[0]);
      float bottom = p[FRAME_COLUMNS] + fx * (p[FRAME_COLUMNS + 1] - p[FRAME_COLUMNS]);
      o = uint8_t(top + fy * (bottom - top) + 0.5f);
    }
  }
}

void BM_FloatBilinear(benchmark::State& state) {
  set_up();
  Affine a = mapping();
  uint8_t fill = static_cast<uint8_t>(level_low);
  for (auto _ : state) {
    warp_float(a, original.data(), output.data(), fill);
    benchmark::ClobberMemory();
  }
}

// Bilinear sampling in double precision at Source position (x, y).
double exact_sample_at(const uint8_t* in, double x, double y) {
  int ix = static_cast<int>(x), iy = static_cast<int>(y);
  double fx = x - ix, fy = y - iy;
  const uint8_t* p = in + iy * FRAME_COLUMNS + ix;
  double top = p[0] + fx * (p[1] - p[0]),
         bottom = p[FRAME_COLUMNS] + fx * (p[FRAME_COLUMNS + 1] - p[FRAME_COLUMNS]);
  return top + fy * (bottom - top);
}

// One fixed-point unit of a Source position: 21 fraction bits.
constexpr double FIXED_UNIT = 1.0 / 2097152.0;
// How far align_source's positions may lie from the real mapping's, in
// pixels: the row offset cut to 1/128 column, and the fractions cut to 14 bits.
constexpr double POSITION_BOUND_PX = 1.0 / 128 + 2.0 / 16384;
// How far align_source may lie from exact sampling at its own positions, in levels.
constexpr double ROUNDING_BOUND_LEVELS = 1.0;

// Largest differences over the pixels whose Source position lies at least a
// pixel inside the frame.
struct Agreement {
  int interior;           // pixels compared
  int off_by_one;         // where OpenCV and align_source differ by one level
  int worst_opencv;       // largest difference between OpenCV and align_source
  double worst_ours;      // largest distance of align_source from exact sampling
  double worst_own;       // the same at align_source's own fixed-point positions
  double worst_position;  // largest distance of those positions from the mapping's, pixels
  double worst_theirs;    // largest distance of OpenCV from exact sampling
};

// Adds pixel (col, r) of align_source's `ours` and OpenCV's `theirs` to `g`.
void compare_pixel(const Affine& a, const alignment_reference::Mapping& f, int col, int r, Agreement& g) {
  double x = a.m[0] * col + a.m[1] * r + a.m[2], y = a.m[3] * col + a.m[4] * r + a.m[5];
  int32_t own_x, own_y;
  if (x < 1 || y < 1 || x > FRAME_COLUMNS - 2 || y > FRAME_ROWS - 2) return;
  if (!alignment_reference::position(f, static_cast<int16_t>(col), static_cast<int16_t>(r), &own_x, &own_y))
    return;
  // The sample's own position with its fractions cut to 14 bits, as the loop weighs.
  double ox = (own_x >> 7) * (FIXED_UNIT * 128), oy = (own_y >> 7) * (FIXED_UNIT * 128);
  int i = r * FRAME_COLUMNS + col, d = std::abs(source[i] - output[i]);
  double exact = exact_sample_at(original.data(), x, y);
  ++g.interior;
  g.off_by_one += d == 1;
  g.worst_opencv = std::max(g.worst_opencv, d);
  g.worst_ours = std::max(g.worst_ours, std::abs(source[i] - exact));
  g.worst_own = std::max(g.worst_own, std::abs(source[i] - exact_sample_at(original.data(), ox, oy)));
  g.worst_position = std::max(g.worst_position, std::hypot(ox - x, oy - y));
  g.worst_theirs = std::max(g.worst_theirs, std::abs(output[i] - exact));
}

Agreement compare_with_opencv(const uint8_t* frame) {
  std::memcpy(original.data(), frame, FRAME_PIXELS);
  std::memcpy(source.data(), frame, FRAME_PIXELS);
  std::memcpy(AlignPoints, POINTS, sizeof AlignPoints);
  align_source();
  cv::Mat in(FRAME_ROWS, FRAME_COLUMNS, CV_8UC1, original.data());
  cv::Mat out(FRAME_ROWS, FRAME_COLUMNS, CV_8UC1, output.data());
  warp_with_opencv(in, out, opencv_matrix(), static_cast<uint8_t>(level_low));
  Affine a = mapping();
  alignment_reference::Mapping f = alignment_reference::set_up(POINTS, 0);
  Agreement g{};
  for (int r = 0; r < FRAME_ROWS; ++r)
    for (int col = 0; col < FRAME_COLUMNS; ++col) compare_pixel(a, f, col, r, g);
  std::printf(
      "%d interior pixels: %d differ from OpenCV by one level, the largest difference is %d;\n"
      "  from exact bilinear sampling align_source is at most %.2f levels away, OpenCV %.2f;\n"
      "  at its own positions (at most %.4f pixels from the mapping's) align_source is %.2f levels away\n",
      g.interior, g.off_by_one, g.worst_opencv, g.worst_ours, g.worst_theirs, g.worst_position, g.worst_own);
  return g;
}

// A sky with a gradient and broad glows: no step between neighbours of more
// than a few levels, so that OpenCV's grid of 1/32 pixel costs it no level.
void smooth_frame(uint8_t* frame) {
  const double glows[3][4] = {{60, 50, 6, 120}, {130, 110, 8, 90}, {150, 30, 5, 100}};  // x, y, sigma, peak
  for (int r = 0; r < FRAME_ROWS; ++r) {
    for (int col = 0; col < FRAME_COLUMNS; ++col) {
      double v = 30 + 0.15 * col + 0.1 * r;
      for (const auto& g : glows)
        v += g[3] * std::exp(-((col - g[0]) * (col - g[0]) + (r - g[1]) * (r - g[1])) / (2 * g[2] * g[2]));
      frame[r * FRAME_COLUMNS + col] = static_cast<uint8_t>(std::min(255.0, v + 0.5));
    }
  }
}

bool agrees_with_opencv() {
  set_up();
  cv::setNumThreads(1);
  std::vector<uint8_t> stars(original.begin(), original.begin() + FRAME_PIXELS), smooth(FRAME_PIXELS);
  smooth_frame(smooth.data());
  std::printf("Smooth sky: ");
  bool smooth_agrees = compare_with_opencv(smooth.data()).worst_opencv <= 1;
  std::printf("Star field: ");
  Agreement stars_agreement = compare_with_opencv(stars.data());
  bool stars_exact = stars_agreement.worst_own <= ROUNDING_BOUND_LEVELS + 1e-9 &&
                     stars_agreement.worst_position <= POSITION_BOUND_PX;
  std::printf(
      "Agreement with OpenCV on the smooth sky: %s; on the stars align_source within %.0f level of exact at "
      "its own positions, and those within %.4f pixels of the mapping's: %s\n\n",
      smooth_agrees ? "yes" : "NO", ROUNDING_BOUND_LEVELS, POSITION_BOUND_PX, stars_exact ? "yes" : "NO");
  std::fflush(stdout);  // before the benchmark library's own output
  return smooth_agrees && stars_exact;
}

// The console output, keeping the best time of each benchmark over its repetitions.
class BestTimes : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> best_us;  // best real time per benchmark, microseconds
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      double us = run.GetAdjustedRealTime();
      if (!best_us.count(name) || us < best_us[name]) best_us[name] = us;
    }
  }
};

// One line of the summary, left out when its benchmark did not run.
void print_line(const char* what, double us, double opencv, bool ratio = true) {
  if (us <= 0) return;
  std::printf("  %-34s %7.1f us", what, us);
  if (ratio) std::printf("  %.2fx", us / opencv);
  std::printf("\n");
}

void print_ratios(std::map<std::string, double>& t) {
  const char* const loop_names[] = {"plain", "SSE2", "AVX2"};
  double opencv = t["BM_OpenCvWarpAffine"];
  if (opencv <= 0) return;
  std::printf("\nBest of the repetitions, one thread, against OpenCV warpAffine (%.1f us):\n", opencv);
  double ours = t["BM_AlignSource/" + std::to_string(align_loop)];
  double parts = t["BM_FillLevel"] + t["BM_MessagesAndPanel"] + t["BM_CopyToWorkBuffer"];
  print_line((std::string("align_source, ") + loop_names[align_loop] + " loop (chosen)").c_str(), ours,
             opencv);
  print_line("  of which fill level", t["BM_FillLevel"], opencv, false);
  print_line("  of which messages and panel", t["BM_MessagesAndPanel"], opencv, false);
  print_line("  of which copy to WorkBuffer", t["BM_CopyToWorkBuffer"], opencv, false);
  if (ours > parts && parts > 0) print_line("  resampling, the rest", ours - parts, opencv);
  for (int loop = ALIGN_LOOP_AVX2; loop >= ALIGN_LOOP_PLAIN; --loop)
    if (loop != align_loop)
      print_line((std::string("align_source, ") + loop_names[loop] + " loop").c_str(),
                 t["BM_AlignSource/" + std::to_string(loop)], opencv);
  print_line("plain fixed-point loop alone", t["BM_PlainFixedPointLoop"], opencv);
  print_line("plain float bilinear loop", t["BM_FloatBilinear"], opencv);
}

}  // namespace

BENCHMARK(BM_AlignSource)
    ->DenseRange(ALIGN_LOOP_PLAIN, ALIGN_LOOP_AVX2)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5);
BENCHMARK(BM_FillLevel)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_MessagesAndPanel)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_CopyToWorkBuffer)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_PlainFixedPointLoop)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_OpenCvWarpAffine)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_FloatBilinear)->Unit(benchmark::kMicrosecond)->Repetitions(5);

int main(int argc, char** argv) {
  bool agrees = agrees_with_opencv();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BestTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_ratios(reporter.best_us);
  return agrees ? 0 : 1;
}
