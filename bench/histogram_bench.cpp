// The brightness levels of one frame: one pass over its pixels and at most
// one over the 256 counters.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/program.h"
#include "images/histogram.h"

namespace {

void BM_HistogramLevels(benchmark::State& state) {
  std::vector<uint8_t> frame(FRAME_BYTES);
  for (int i = 0; i < FRAME_PIXELS; ++i) frame[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  reference_frame = frame.data();
  for (auto _ : state) {
    histogram_levels(1);
    benchmark::DoNotOptimize(level_high);
  }
}

}  // namespace

BENCHMARK(BM_HistogramLevels)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
