// Bytes the character-block form sends, with the text layer and only the
// cells that changed: per blink switch (VGA pages, delay 9) on each pair of
// bench/blink_pairs.h, and per cross-hair move on the displayed Reference of
// the sample pair (the move and the photometry that follows once the cursor
// rests), against a whole picture. Counters: bytes_per_switch,
// cells_per_switch, bytes_per_move, whole_picture, encodes; run at 100 x 30
// and 240 x 74 cells of 10 x 20 pixels, in 256 colours and in direct colour.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/blink_pairs.h"
#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "display/blink.h"
#include "display/display_screen.h"
#include "display/render.h"
#include "images/image_files.h"
#include "measure/crosshair.h"
#include "platform/frontend.h"
#include "platform/frontends/terminal/lib/terminal_cells.h"
#include "platform/pc.h"
#include "tests/support/still_pair.h"
#include "tools/sample_images.h"

namespace {

// A pair loaded and the VGA adapter in graphics.
void start_vga(const BlinkPair& pair = sample_blink_pair()) {
  load_still_pair(pair.reference.data(), pair.source.data());
  start_still_graphics(ADAPTER_VGA);
}

// The Reference shown in cross-hair mode, as the Display command and X leave it.
void start_crosshair() {
  start_vga();
  Image = 0;
  zero_point_flux = 75.0f * 12000.0f;
  reference_info = {110.0f, 75.0f, 12000.0f, 12000, "M 67 field, first frame"};
  ProgramMode = MODE_XHAIR;
  show_image_title();
  render_image();
  show_prompt_line(MODE_XHAIR);
  cursor_x = 95;
  cursor_y = 82;
  box_size = 5;
  enter_measure_mode(MODE_XHAIR);
}

struct Terminal {
  BlockPicture cells{};
  std::string out;
  Terminal(int columns, int rows, ColourDepth depth) {
    cells_setup(cells, depth);
    cells_resize(cells, columns, rows, 10, 20);
  }
  ~Terminal() { cells_release(cells); }
  size_t draw() {
    out.clear();
    cells_draw(cells, out);
    return out.size();
  }
  size_t whole() {
    cells_forget(cells);
    return draw();
  }
};

void blink_switch(benchmark::State& state, const BlinkPair& pair, int columns, int rows, ColourDepth depth) {
  load_still_pair(pair.reference.data(), pair.source.data());
  start_still_blink(ADAPTER_VGA);
  Terminal terminal(columns, rows, depth);
  double whole = double(terminal.whole());
  size_t sent = 0, cells = 0;
  for (auto _ : state) {
    still_ticks += uint32_t(Blink_delay);  // a switch is due now
    blink_keys();
    state.PauseTiming();
    std::vector<BlockCell> before = terminal.cells.shown.cells;
    state.ResumeTiming();
    sent += terminal.draw();
    state.PauseTiming();
    for (size_t i = 0; i < before.size(); i++)
      cells += !(before[i].code_point == terminal.cells.shown.cells[i].code_point &&
                 before[i].fg == terminal.cells.shown.cells[i].fg &&
                 before[i].bg == terminal.cells.shown.cells[i].bg);
    state.ResumeTiming();
  }
  state.counters["bytes_per_switch"] = double(sent) / double(state.iterations());
  state.counters["cells_per_switch"] = double(cells) / double(state.iterations());
  state.counters["whole_picture"] = whole;
  state.counters["encodes"] = terminal.cells.encodes;
  free_blink_buffers();
  frontend_install(nullptr);
}

void crosshair_move(benchmark::State& state, int columns, int rows, ColourDepth depth) {
  start_crosshair();
  Terminal terminal(columns, rows, depth);
  double whole = double(terminal.whole());
  size_t sent = 0;
  int16_t direction = CURSOR_RIGHT;
  for (auto _ : state) {
    direction = direction == CURSOR_RIGHT ? CURSOR_DOWN : CURSOR_RIGHT;
    move_cursor(direction, 1, MODE_XHAIR);
    sent += terminal.draw();
    show_photometry();
    sent += terminal.draw();
  }
  state.counters["bytes_per_move"] = double(sent) / double(state.iterations());
  state.counters["whole_picture"] = whole;
  frontend_install(nullptr);
}

void BM_CrosshairMove100x30Cube256(benchmark::State& state) {
  crosshair_move(state, 100, 30, ColourDepth::Cube256);
}
void BM_CrosshairMove100x30Direct(benchmark::State& state) {
  crosshair_move(state, 100, 30, ColourDepth::Direct);
}
void BM_CrosshairMove240x74Cube256(benchmark::State& state) {
  crosshair_move(state, 240, 74, ColourDepth::Cube256);
}

BENCHMARK(BM_CrosshairMove100x30Cube256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrosshairMove100x30Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrosshairMove240x74Cube256)->Unit(benchmark::kMillisecond);

// The blink switches of every pair, at each size and depth.
void register_blink_switches(const std::vector<BlinkPair>& pairs) {
  struct Size {
    int columns, rows;  // the terminal
    ColourDepth depth;  // its colours
    const char* name;   // in the benchmark's name
  };
  // The terminals measured.
  static const Size SIZES[] = {{100, 30, ColourDepth::Cube256, "100x30Cube256"},
                               {100, 30, ColourDepth::Direct, "100x30Direct"},
                               {240, 74, ColourDepth::Cube256, "240x74Cube256"},
                               {240, 74, ColourDepth::Direct, "240x74Direct"}};
  for (const BlinkPair& pair : pairs)
    for (const Size& size : SIZES)
      benchmark::RegisterBenchmark(("BM_BlinkSwitch/" + pair.name + "/" + size.name).c_str(),
                                   [&pair, size](benchmark::State& state) {
                                     blink_switch(state, pair, size.columns, size.rows, size.depth);
                                   })
          ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<BlinkPair> pairs = blink_pairs();
  register_blink_switches(pairs);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
