// Adapter selection and graphics start-up: the geometry and mode that each
// Video_card, Mono_video and detected driver give, the palettes loaded into
// the palette registers and the DAC, the ways a start can fail and how it
// is reported, a second start, and the return to the text screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/pc.h"
#include "platform/video.h"
#include "tests/support/program_fixture.h"
#include "tests/support/temp_folder.h"
#include "tui/main_screen.h"
#include "tui/windows.h"

namespace {

// The alert's fixed opening. Expected texts are built by adding either the unsupported-mode
// sentence or the library's own grapherrormsg text.
const std::string ERROR_START = "The following graphics error occurred: ";
// Compared with alert_text() as a whole, so the wording here has to match the program's letter for
// letter.
const std::string UNSUPPORTED_TEXT =
    ERROR_START + "Unsuported graphics mode detected, try supplying an override on the command line.";

class Adapter : public AdapterTest {
 protected:
  // Choosing, starting and leaving graphics touch only ports and registers
  // the emulated hardware knows.
  void TearDown() override {
    // Checked ahead of the base TearDown, so that the count covers what the test itself did and
    // not the reset of the graphics library.
    EXPECT_EQ(unknown_port_accesses(), 0u);
    AdapterTest::TearDown();
  }
  // Only stores the two settings. They take effect at the next select_adapter(), which the tests
  // call before starting graphics.
  static void choose(int16_t card, int16_t mono) {
    Video_card = card;
    Mono_video = mono;
  }
  // Starts graphics in the program thread; true while an alert waits for a key.
  static bool start(int16_t* result) {
    // While an alert is open start_graphics has not returned and *result keeps its old value. The
    // variable behind the pointer must therefore live until headless_continue() has let the call
    // finish.
    return headless_run([result] { *result = start_graphics(); });
  }
  // Builds the scheme in the global `colors`, copies it, then restores Mono_video and builds the
  // scheme again. The caller's setting survives, and `colors` ends up matching it.
  static ColorScheme scheme_for(int16_t mono) {
    int16_t kept = Mono_video;
    Mono_video = mono;
    set_color_scheme();
    ColorScheme scheme = colors;
    Mono_video = kept;
    set_color_scheme();
    return scheme;
  }
};

bool same_scheme(const ColorScheme& a, const ColorScheme& b) {
  // Compares raw bytes, so any padding inside ColorScheme would count as well as its fields.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(Adapter, SelectionGivesTheGeometryOfEachCardAndDetectedDriver) {
  // Rows for unsupported adapters stop after `result`. The remaining members then take their zero
  // defaults, which the test does not look at for such a row.
  struct Case {
    int16_t card, mono;
    int detected;          // what detection reports
    int16_t result;        // of select_adapter
    uint16_t adapter = 0;  // the rest only when supported
    int mode = 0;
    int16_t width = 0, height = 0, left = 0, top = 0, max_level = 0;
    int16_t mono_after = 0;
  };
  // Card 0 follows detection, while cards 1 to 5 override it. The override rows report MCGA as
  // detected because card 0 rejects that driver, so their success can come only from the setting.
  // Hercules turns Mono_video on even when it was 0.
  const std::vector<Case> cases = {
      {0, 0, VGA, 1, ADAPTER_VGA, 1, 2, 2, 250, 8, 60, 0},
      {0, 1, VGA, 1, ADAPTER_VGA, 1, 2, 2, 250, 8, 60, 1},
      {0, 0, EGA, 1, ADAPTER_EGA, 1, 2, 2, 250, 8, 32, 0},
      {0, 1, EGA, 1, ADAPTER_EGA, 1, 2, 2, 250, 8, 60, 1},
      {0, 0, EGA64, 1, ADAPTER_EGA, 1, 2, 2, 250, 8, 32, 0},
      {0, 1, EGAMONO, 1, ADAPTER_EGA, 1, 2, 2, 250, 8, 60, 1},
      {0, 0, CGA, 1, ADAPTER_CGA, 1, 1, 1, 120, 16, 3, 0},
      {0, 1, CGA, 1, ADAPTER_CGA, 4, 2, 1, 250, 8, 4, 1},
      {0, 0, HERCMONO, 1, ADAPTER_HERCULES, 0, 2, 2, 330, 8, 4, 1},
      {0, 0, MCGA, 0},
      {0, 0, IBM8514, 0},
      {0, 0, ATT400, 0},
      {0, 0, PC3270, 0},
      {0, 0, grNotDetected, 0},
      {1, 0, MCGA, 1, ADAPTER_VGA, 1, 2, 2, 250, 8, 60, 0},
      {2, 0, MCGA, 1, ADAPTER_EGA, 1, 2, 2, 250, 8, 32, 0},
      {2, 1, MCGA, 1, ADAPTER_EGA, 1, 2, 2, 250, 8, 60, 1},
      {3, 0, MCGA, 1, ADAPTER_CGA, 1, 1, 1, 120, 16, 3, 0},
      {3, 1, MCGA, 1, ADAPTER_CGA, 4, 2, 1, 250, 8, 4, 1},
      {4, 0, MCGA, 1, ADAPTER_HERCULES, 0, 2, 2, 330, 8, 4, 1},
      {5, 0, MCGA, 1, ADAPTER_MCGA, 0, 1, 1, 120, 16, 255, 0},
  };
  // Both schemes are taken before the loop, since scheme_for overwrites `colors`, which the loop
  // checks after each selection.
  const ColorScheme mono = scheme_for(1), colour = scheme_for(0);
  for (const Case& c : cases) {
    SCOPED_TRACE("Video_card " + std::to_string(c.card) + " Mono_video " + std::to_string(c.mono) +
                 " detected " + std::to_string(c.detected));
    // A selection leaves its driver in graph_driver. Going back to DETECT keeps the driver of one
    // row from deciding the next.
    graph_driver = DETECT;
    graphics_set_detected(c.detected, 0);
    choose(c.card, c.mono);
    // What an unsupported selection must leave alone.
    active_adapter = 77, graph_mode = 77, pixel_width = pixel_height = 77, image_left = image_top = 77,
    max_level = 77;
    EXPECT_EQ(select_adapter(), c.result);
    EXPECT_EQ(adapter_unsupported, c.result ? 0 : 1);
    // An unsupported adapter is reported through adapter_unsupported alone: graphics_error stays
    // 0, and the adapter and its highest level keep the 77 put there above.
    if (c.result == 0) {
      EXPECT_EQ(graphics_error, 0);
      EXPECT_EQ(active_adapter, 77);
      EXPECT_EQ(max_level, 77);
      continue;
    }
    EXPECT_EQ(active_adapter, c.adapter);
    EXPECT_EQ(graph_mode, c.mode) << "detection's mode is replaced";
    EXPECT_EQ(pixel_width, c.width);
    EXPECT_EQ(pixel_height, c.height);
    EXPECT_EQ(image_left, c.left);
    EXPECT_EQ(image_top, c.top);
    EXPECT_EQ(max_level, c.max_level);
    EXPECT_EQ(Mono_video, c.mono_after);
    EXPECT_TRUE(same_scheme(colors, c.mono_after ? mono : colour)) << "the text colours follow Mono_video";
  }
}

TEST_F(Adapter, ACardOutOfRangeKeepsTheDriverChosenBefore) {
  // 6 and -1 lie just outside the cards 0 to 5. With the driver still at DETECT such a card fails;
  // once card 3 has chosen CGA, the same kind of value keeps CGA and succeeds.
  choose(6, 0);
  EXPECT_EQ(select_adapter(), 0) << "no driver chosen yet";
  choose(3, 0);
  EXPECT_EQ(select_adapter(), 1);
  choose(-1, 0);
  EXPECT_EQ(select_adapter(), 1);
  EXPECT_EQ(active_adapter, ADAPTER_CGA);
  EXPECT_EQ(graph_driver, CGA);
}

TEST_F(Adapter, EachStartLoadsTheAdaptersPalette) {
  struct Case {
    const char* name;
    int16_t card, mono;
    VideoKind kind;
    uint8_t max_colour;
    std::vector<uint8_t> registers;  // palette registers from 0
    int dac_ramp;                    // DAC entries 0.. hold this grey ramp (0: none)
  };
  // The register lists are empty for Hercules and MCGA, so no palette register is compared there.
  // A ramp of 0 likewise skips the DAC comparison.
  const std::vector<Case> cases = {
      {"VGA", 1, 0, VideoKind::Planar16, 15, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 16},
      {"EGA mono",
       2,
       1,
       VideoKind::Planar16,
       15,
       {0x00, 0x08, 0x01, 0x04, 0x05, 0x0C, 0x02, 0x25, 0x0A, 0x2A, 0x07, 0x0F, 0x27, 0x17, 0x1F, 0x3F},
       0},
      {"EGA colour",
       2,
       0,
       VideoKind::Planar16,
       15,
       {0x00, 0x08, 0x01, 0x29, 0x19, 0x0B, 0x1B, 0x1F, 0x3F, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F},
       0},
      {"CGA palette 1", 3, 0, VideoKind::Cga4, 3, {0x00, 0x3B, 0x3D, 0x3F}, 0},
      {"CGA two colours", 3, 1, VideoKind::Cga2, 1, {0x00, 0x3F}, 0},
      {"Hercules", 4, 0, VideoKind::Hercules, 1, {}, 0},
      {"MCGA", 5, 0, VideoKind::Linear256, 255, {}, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    choose(c.card, c.mono);
    // Selecting also closes a library left open by the previous case, so each row goes through a
    // complete first start.
    ASSERT_EQ(select_adapter(), 1);
    int16_t result = 0;
    ASSERT_FALSE(start(&result));
    ASSERT_EQ(result, 1);
    EXPECT_EQ(graphics_started, 1);
    EXPECT_EQ(video_state().kind, c.kind);
    EXPECT_EQ(max_colour, c.max_colour);
    EXPECT_EQ(text_line_height, 8);
    for (size_t i = 0; i < c.registers.size(); i++)
      EXPECT_EQ(video_palette_register((int)i), c.registers[i]) << "register " << i;
    for (int i = 0; i < c.dac_ramp; i++) {
      // Integer division gives the expected grey. In the ramp of 16, entry 1 is 63 / 16 = 3 and
      // entry 15 is 945 / 16 = 59. In the ramp of 256, entry 255 is 16065 / 256 = 62, so neither
      // ramp reaches the full 63.
      uint8_t r, g, b, grey = (uint8_t)(i * 63 / c.dac_ramp);
      video_dac(i, &r, &g, &b);
      ASSERT_TRUE(r == grey && g == grey && b == grey)
          << "DAC " << i << " is " << int(r) << " " << int(g) << " " << int(b);
    }
    if (c.dac_ramp == 16) {
      uint8_t r, g, b;
      video_dac(15, &r, &g, &b);
      EXPECT_EQ(r, 59) << "the brightest grey of the 16";
      // Entry 0x3F lies beyond the 16 entries of the ramp. A loader that wrote more than those
      // would change its blue of 63.
      video_dac(0x3F, &r, &g, &b);
      EXPECT_EQ(b, 63) << "the entries above 15 keep the standard colours";
    }
    if (c.dac_ramp == 256) {
      uint8_t r, g, b;
      video_dac(255, &r, &g, &b);
      EXPECT_EQ(r, 62);
    }
  }
}

TEST_F(Adapter, FailedStartsShowTheAlertAndStayInTheMenus) {
  struct Case {
    const char* name;
    int16_t card;
    int detected;
    int register_failure, init_failure;
    std::string alert;
  };
  const std::vector<Case> cases = {
      {"unsupported adapter", 0, MCGA, grOk, grOk, UNSUPPORTED_TEXT},
      {"registration fails", 5, VGA, grFileNotFound, grOk, ERROR_START + grapherrormsg(grFileNotFound)},
      {"initgraph fails", 1, VGA, grOk, grNoLoadMem, ERROR_START + grapherrormsg(grNoLoadMem)},
      {"the 256-colour initgraph fails", 5, VGA, grOk, grInvalidMode,
       ERROR_START + grapherrormsg(grInvalidMode)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has to be a first start, so the library is closed and the flags that would let
    // start_graphics skip its registration or initgraph are cleared.
    closegraph();
    graphics_reset();
    graphics_started = vga256_installed = 0;
    graphics_set_detected(c.detected, 0);
    choose(c.card, 0);
    // The result is not checked because the unsupported row returns 0 here. start_graphics is what
    // turns that into an alert.
    select_adapter();
    graphics_fail_register(c.register_failure);
    graphics_fail_init(c.init_failure);
    int16_t result = -1;
    ASSERT_TRUE(start(&result)) << "the alert waits for a key";
    EXPECT_EQ(alert_text(), c.alert);
    EXPECT_EQ(video_state().kind, VideoKind::Text);
    // The key closes the alert. headless_continue() then returns false because start_graphics has
    // run to its end, and only now is `result` valid.
    headless_key(' ');
    EXPECT_FALSE(headless_continue());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(graphics_started, 0);
    // Registration comes before initgraph, so in the last case the 256-colour driver stays
    // registered although the start failed.
    EXPECT_EQ(vga256_installed, c.register_failure == grOk && c.card == 5 ? 1 : 0);
    // Relies on grOk being 0: a registration error wins if there is one, otherwise the initgraph
    // error is expected. For the unsupported adapter both are grOk, which gives 0.
    EXPECT_EQ(graphics_error, c.register_failure ? c.register_failure : c.init_failure);
    // Detection still reports MCGA for this row, so another start could not succeed.
    if (c.card == 0) continue;
    graphics_fail_register(grOk);
    graphics_fail_init(grOk);
    // No new selection is made: the adapter chosen before the failure is still good for another
    // attempt.
    ASSERT_FALSE(start(&result));
    EXPECT_EQ(result, 1) << "the next start tries again";
    EXPECT_EQ(graphics_started, 1);
  }
}

TEST_F(Adapter, SecondStartOnlyReentersTheModeAndReloadsThePalette) {
  choose(1, 0);
  select_adapter();
  int16_t result = 0;
  ASSERT_FALSE(start(&result));
  ASSERT_EQ(result, 1);
  // A mark on the screen. Reading 0 at this point after the second start proves that the mode was
  // set again.
  putpixel(300, 100, 7);
  headless_keys("x");
  ASSERT_FALSE(headless_run(leave_graphics));
  EXPECT_EQ(video_state().kind, VideoKind::Text);
  // This failure stays armed to the end of the test. The second start passes because it does not
  // call initgraph; the third start, after a new selection, runs into it.
  graphics_fail_init(grNoLoadMem);  // an initgraph now would fail
  ASSERT_FALSE(start(&result));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(video_state().kind, VideoKind::Planar16);
  EXPECT_EQ(getpixel(300, 100), 0) << "the screen is cleared";
  uint8_t r, g, b;
  video_dac(1, &r, &g, &b);
  EXPECT_EQ(r, 3) << "the grey ramp is back after the text mode reset the DAC";
  putpixel(10, 10, 9);
  // The rectangle covers the pixel just set to 9, so reading 0 there shows that bar fills with
  // colour 0.
  bar(5, 5, 15, 15);
  EXPECT_EQ(getpixel(10, 10), 0) << "bar erases after every start";

  choose(1, 0);
  select_adapter();
  EXPECT_EQ(graphics_started, 0) << "a new selection closes the library";
  ASSERT_TRUE(start(&result)) << "so the next start runs initgraph, which fails now";
  EXPECT_EQ(alert_text(), ERROR_START + grapherrormsg(grNoLoadMem));
  headless_key(' ');
  EXPECT_FALSE(headless_continue());
}

TEST_F(Adapter, LeavingGraphicsRedrawsTheMainScreenInMenuMode) {
  for (int16_t card : {1, 3, 4, 5}) {
    SCOPED_TRACE("Video_card " + std::to_string(card));
    choose(card, 0);
    select_adapter();
    int16_t result = 0;
    ASSERT_FALSE(start(&result));
    ASSERT_EQ(result, 1);
    // Set to another mode first, so that MODE_MENU afterwards can only come from leave_graphics.
    ProgramMode = MODE_DISPLAY;
    headless_keys("xy");
    int waiting = -1;
    // key_waiting runs in the same program call, right after leave_graphics, so it sees the
    // keyboard queue as the program would. The two queued keys must be gone by then.
    ASSERT_FALSE(headless_run([&waiting] {
      leave_graphics();
      waiting = key_waiting();
    }));
    EXPECT_EQ(waiting, 0) << "keys are flushed";
    EXPECT_EQ(ProgramMode, MODE_MENU);
    EXPECT_EQ(video_state().kind, VideoKind::Text);
    EXPECT_EQ(bios_get_video_mode(), C80);
    // Columns 4 to 12 of row 1 hold the nine characters of this menu title, a sign that the main
    // screen was drawn again after the mode change.
    EXPECT_EQ(rect_text(4, 1, 12, 1), "Image I/O");
    EXPECT_EQ(graphics_started, 1) << "the library stays open";
  }
}

}  // namespace
