// Helpers of program_fixture.h.
#include "tests/support/program_fixture.h"

#include "core/disk_errors.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "images/file_listing.h"
#include "measure/crosshair.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "tui/main_screen.h"
#include "tui/windows.h"

uint8_t reference_pixels[FRAME_BYTES], source_pixels[FRAME_BYTES], work_buffer[WORK_BUFFER_BYTES];

void use_test_images() {
  reference_frame = reference_pixels;
  source_frame = source_pixels;
}

void use_test_buffers() {
  use_test_images();
  WorkBuffer = work_buffer;
  DIR_CAPACITY = WORK_BUFFER_BYTES / sizeof(DirEntry);
}

void set_pixel(uint8_t* frame, int x, int y, uint8_t value) {
  frame[y * FRAME_COLUMNS + x] = value;
}

void clear_text_screen() {
  headless_run([] {
    set_color_scheme();
    clrscr();
  });
}

void clear_to_screen_colours() {
  headless_run([] {
    set_color_scheme();
    set_colors(colors.screen_fg, colors.screen_bg);
    clrscr();
  });
}

void ProgramTest::SetUp() {
  HeadlessTest::SetUp();
  use_test_buffers();
}

void reset_program_state() {
  graphics_reset();
  set_default_settings();
  graph_driver = DETECT;
  graph_mode = 0;
  active_adapter = 0;
  graphics_started = adapter_unsupported = graphics_error = vga256_installed = 0;
  images_loaded = source_unsaved = 0;
  reference_name[0] = source_name[0] = '\0';
  quit_requested = 0;
  ProgramMode = MODE_MENU;
  text_mode_at_start = 0;
  critical_error_code = 0;
}

void FreshProgramTest::SetUp() {
  HeadlessTest::SetUp();
  reset_program_state();
}

void FreshProgramTest::TearDown() {
  graphics_reset();
  HeadlessTest::TearDown();
}

void DisplayScreen::SetUp() {
  HeadlessTest::SetUp();
  use_test_images();
  box_size = 5;
  cursor_x = 95;
  cursor_y = 82;
  Image = 0;
}

void AdapterTest::SetUp() {
  HeadlessTest::SetUp();
  reset_program_state();
  headless_run(init_text_ui);
}

void AdapterTest::TearDown() {
  graphics_reset();
  HeadlessTest::TearDown();
}
