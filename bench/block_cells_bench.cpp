// Bytes the character-block form sends, with the text layer and only the
// cells that changed: per blink switch on the sample pair (VGA pages, delay
// 9), and per cross-hair move on the displayed Reference (the move and the
// photometry that follows once the cursor rests), against a whole picture.
// Counters: bytes_per_switch, bytes_per_move, whole_picture, encodes; run at
// 100 x 30 and 240 x 74 cells of 10 x 20 pixels, in 256 colours and in
// direct colour.
#include <benchmark/benchmark.h>

#include <string>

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
#include "tests/support/still_frontend.h"
#include "tools/sample_images.h"

namespace {

// The sample pair loaded and the VGA adapter in graphics.
void start_vga() {
  machine_reset(3);
  frontend_install(&STILL_FRONTEND);
  set_default_settings();
  reference_frame = reference_pixels;
  source_frame = source_pixels;
  WorkBuffer = work_pixels;
  make_sample_pair(reference_frame, source_frame);
  Video_card = ADAPTER_VGA;
  select_adapter();
  start_graphics();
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

void blink_switch(benchmark::State& state, int columns, int rows, ColourDepth depth) {
  start_vga();
  Image = 2;
  ProgramMode = MODE_BLINK;
  alloc_blink_buffers();
  start_blink();
  Terminal terminal(columns, rows, depth);
  double whole = double(terminal.whole());
  size_t sent = 0;
  for (auto _ : state) {
    still_ticks += uint32_t(Blink_delay);  // a switch is due now
    blink_keys();
    sent += terminal.draw();
  }
  state.counters["bytes_per_switch"] = double(sent) / double(state.iterations());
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

void BM_BlinkSwitch100x30Cube256(benchmark::State& state) {
  blink_switch(state, 100, 30, ColourDepth::Cube256);
}
void BM_BlinkSwitch100x30Direct(benchmark::State& state) {
  blink_switch(state, 100, 30, ColourDepth::Direct);
}
void BM_BlinkSwitch240x74Cube256(benchmark::State& state) {
  blink_switch(state, 240, 74, ColourDepth::Cube256);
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

BENCHMARK(BM_BlinkSwitch100x30Cube256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlinkSwitch100x30Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlinkSwitch240x74Cube256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrosshairMove100x30Cube256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrosshairMove100x30Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrosshairMove240x74Cube256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
