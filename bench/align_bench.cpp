// Alignment of the Source in fixed point beside a plain floating-point
// bilinear rotation of the same frame about the same pivot. The fixed-point
// loop must be at least as fast.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/program.h"
#include "images/alignment.h"

namespace {

std::vector<uint8_t> reference(FRAME_BYTES), source(FRAME_BYTES), work(WORK_BUFFER_BYTES),
    original(FRAME_PIXELS);

// A turn of 7 degrees and a shift of a few pixels.
const double POINTS[8] = {96, 82, 191, 82, 98.5, 80.25, 190, 93.6};

void set_up() {
  for (int i = 0; i < FRAME_PIXELS; ++i) original[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  reference_frame = reference.data();
  source_frame = source.data();
  WorkBuffer = work.data();
  std::memcpy(AlignPoints, POINTS, sizeof AlignPoints);
}

void BM_AlignSourceFixedPoint(benchmark::State& state) {
  set_up();
  for (auto _ : state) {
    std::memcpy(source.data(), original.data(), FRAME_PIXELS);
    align_source();
    benchmark::ClobberMemory();
  }
}

// The same mapping in double precision: rotation in column widths, rows
// converted back, bilinear sampling, fill outside.
void rotate_float(const uint8_t* in, uint8_t* out) {
  const double row_height = 192.0 / 165.0;
  double theta = std::atan2(POINTS[7] - POINTS[5], POINTS[6] - POINTS[4]) -
                 std::atan2(POINTS[3] - POINTS[1], POINTS[2] - POINTS[0]);
  double c = std::cos(theta), s = std::sin(theta);
  for (int r = 0; r < FRAME_ROWS; ++r) {
    double v = (r - POINTS[1]) * row_height;
    for (int col = 0; col < FRAME_COLUMNS; ++col) {
      double u = col - POINTS[0];
      double x = u * c - v * s + POINTS[4];
      double y = (u * s + v * c) / row_height + POINTS[5];
      if (x < 0 || y < 0 || x > 191 || y >= 164) {
        out[r * FRAME_COLUMNS + col] = 0;
        continue;
      }
      int ix = static_cast<int>(x), iy = static_cast<int>(y);
      double fx = x - ix, fy = y - iy;
      const uint8_t* p = in + iy * FRAME_COLUMNS + ix;
      double b = ix < 191 ? p[1] : p[0], d = ix < 191 ? p[FRAME_COLUMNS + 1] : p[FRAME_COLUMNS];
      double top = p[0] + fx * (b - p[0]);
      double bottom = p[FRAME_COLUMNS] + fx * (d - p[FRAME_COLUMNS]);
      out[r * FRAME_COLUMNS + col] = static_cast<uint8_t>(top + fy * (bottom - top) + 0.5);
    }
  }
}

void BM_AlignSourceFloatingPoint(benchmark::State& state) {
  set_up();
  for (auto _ : state) {
    std::memcpy(source.data(), original.data(), FRAME_PIXELS);
    std::memcpy(work.data(), source.data(), FRAME_PIXELS);
    rotate_float(work.data(), source.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_AlignSourceFixedPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlignSourceFloatingPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
