// Rendering one frame into video memory on the planar 16-colour layout and
// the 256-colour layout, with and without smoothing. One frame must cost
// well under a tenth of a 60 Hz frame (1.67 ms).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "display/frame_writers.h"
#include "display/render.h"
#include "platform/frontend.h"
#include "platform/video.h"

namespace {

// File-scope storage keeps the raw pointers that set_up hands to the program valid through every
// benchmark.
std::vector<uint8_t> reference(FRAME_BYTES), source(FRAME_BYTES), work(WORK_BUFFER_BYTES);

void set_up(uint16_t adapter, int16_t top_level, int16_t left, int16_t top, VideoKind kind) {
  machine_reset(3);
  video_set_kind(kind);
  // The unsigned product wraps at 32 bits and its top byte becomes the pixel, so neighbours differ
  // widely yet every run sees the same frame: i = 1 gives 158, i = 2 gives 60.
  for (int i = 0; i < FRAME_PIXELS; ++i) reference[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  reference_frame = reference.data();
  source_frame = source.data();
  WorkBuffer = work.data();
  active_adapter = adapter;
  max_level = top_level;
  image_left = left;
  image_top = top;
  pixel_width = pixel_height = adapter == ADAPTER_VGA ? 2 : 1;
  // Selects the Reference, the only frame filled with a pattern; the Source stays all zero.
  Image = 0;
  Auto_contrast = 1;
  Negative = 0;
  direct_to_screen = 1;
  page_segment = 0;
}

void render(benchmark::State& state, uint16_t adapter, int16_t top_level, int16_t left, int16_t top,
            VideoKind kind) {
  set_up(adapter, top_level, left, top, kind);
  // set_up leaves Smoothing alone, so it is set here from the benchmark argument, before timing
  // starts.
  Smoothing = static_cast<int16_t>(state.range(0));
  for (auto _ : state) {
    render_image();
    benchmark::ClobberMemory();
  }
}

void BM_RenderVga(benchmark::State& state) {
  render(state, ADAPTER_VGA, 60, 250, 8, VideoKind::Planar16);
}
void BM_RenderMcga(benchmark::State& state) {
  render(state, ADAPTER_MCGA, 255, 120, 16, VideoKind::Linear256);
}

void BM_StretchFrame(benchmark::State& state) {
  set_up(ADAPTER_MCGA, 255, 120, 16, VideoKind::Linear256);
  for (auto _ : state) {
    // The last argument is 60/100 in 256ths, cut by integer division from 153.6 to 153.
    stretch_frame(reference.data(), work.data(), 40, 100, 60, 60 * 256 / 100);
    benchmark::ClobberMemory();
  }
}

}  // namespace

// Each Arg registers its own run: 0 without smoothing, 1 with it.
BENCHMARK(BM_RenderVga)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderMcga)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StretchFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
