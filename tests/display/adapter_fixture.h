// A headless test that starts with the graphics state of a fresh program:
// the graphics library as loaded, no adapter chosen, default settings, the
// text screen's user interface set up, menu mode.
#pragma once
#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "platform/graphics.h"
#include "tests/support/headless_fixture.h"
#include "tui/main_screen.h"

class AdapterTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    graphics_reset();
    set_default_settings();
    graph_driver = DETECT;
    graphics_started = adapter_unsupported = graphics_error = vga256_installed = 0;
    ProgramMode = MODE_MENU;
    headless_run(init_text_ui);
  }
  void TearDown() override {
    graphics_reset();
    HeadlessTest::TearDown();
  }
};
