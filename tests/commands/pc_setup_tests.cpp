// The PC command through the headless front end: the form with the current
// choices highlighted, what accepting it stores and selects (Hercules makes
// the display monochrome whatever was chosen), the main screen redrawn in
// the scheme now in force, and Esc changing nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/pc_setup.h"
#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "platform/graphics.h"
#include "platform/key_codes.h"
#include "tests/support/key_script.h"
#include "tests/support/program_fixture.h"
#include "tui/main_screen.h"
#include "tui/windows.h"

namespace {

// Screen columns of the choices on rows 5 and 6.
constexpr int AUTO_COLUMN = 27, VGA_COLUMN = 34, CGA_COLUMN = 46, HERCULES_COLUMN = 52;
// Both labels start in column 12 and take 15 characters, which puts the first choice in column 27.
// Each further choice follows after three blanks: Yes covers 27 to 29, so No starts in 33.
constexpr int YES_COLUMN = 27, NO_COLUMN = 33;

// Collects the attribute bytes alone, row by row, 2000 in all; two screens with different
// characters but equal colours compare equal.
std::vector<uint8_t> screen_attributes() {
  std::vector<uint8_t> out;
  for (int row = 1; row <= 25; row++)
    for (int column = 1; column <= 80; column++) out.push_back(headless_attr(column, row));
  return out;
}

class PcSetup : public AdapterTest {
 protected:
  // The adapter of `card` started and left again, the text screen cleared.
  static void graphics_used_with(int16_t card, int16_t mono) {
    // Both settings have to be in place before select_adapter(), which picks the adapter from
    // them.
    Video_card = card;
    Mono_video = mono;
    select_adapter();
    headless_run([] {
      // A failed ASSERT in here leaves the lambda only, so the caller goes on; the test that needs
      // open graphics checks graphics_started itself.
      ASSERT_EQ(start_graphics(), 1);
      // restorecrtmode() goes back to text without closing the graphics library, so
      // graphics_started stays 1 and a test can see whether the command closes it.
      restorecrtmode();
    });
    clear_text_screen();
  }
  // A text attribute has the background in the high four bits and the foreground in the low four:
  // background 7 with foreground 4 gives 0x74.
  static uint8_t selected_attribute() { return (uint8_t)(colors.select_bg << 4 | colors.select_fg); }
};

TEST_F(PcSetup, FormShowsTheChoicesWithTheCurrentOnesHighlighted) {
  struct Case {
    int16_t card, mono;
    int card_column, colour_column;  // where the highlighted choices start
  };
  const std::vector<Case> cases = {
      {1, 0, VGA_COLUMN, YES_COLUMN},
      {4, 1, HERCULES_COLUMN, NO_COLUMN},
      {9, 0, AUTO_COLUMN, YES_COLUMN},  // out of range: the first choice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Video_card " + std::to_string(c.card) + " Mono_video " + std::to_string(c.mono));
    Video_card = c.card;
    Mono_video = c.mono;
    // Has to follow the change of Mono_video, because the expected highlight is computed from the
    // colours this call sets.
    set_color_scheme();
    clear_text_screen();
    // Without keys the form stays open, so it can be examined before anything is chosen.
    ASSERT_TRUE(run_command_with(pc_setup_command, ""));
    EXPECT_NE(headless_row(4).find(" PC Setup "), std::string::npos);
    expect_screen_lines({
        {5, 12, "Graphics card: Auto   VGA   EGA   CGA   Hercules   MCGA"},
        {6, 12, "Color display: Yes   No"},
    });
    EXPECT_EQ(headless_attr(c.card_column, 5), selected_attribute());
    EXPECT_EQ(headless_attr(c.colour_column, 6), selected_attribute());
    // A second choice must look different, or a row drawn entirely in the highlight colours would
    // pass. Auto serves for this unless it is the highlighted one, and then VGA does.
    EXPECT_NE(headless_attr(c.card_column == AUTO_COLUMN ? VGA_COLUMN : AUTO_COLUMN, 5),
              selected_attribute());
    // Esc closes the form so that the next case starts with no command waiting.
    EXPECT_FALSE(more_keys(ESC));
  }
}

TEST_F(PcSetup, AcceptingStoresTheChoicesSelectsAndRedraws) {
  struct Case {
    const char* name;
    int16_t card, mono;
    std::string keys;  // ending with Enter
    int16_t card_after, mono_after;
    uint16_t adapter;
  };
  // Video_card is the position in the row counted from 0, so two steps right from Auto give 2,
  // EGA, and "c" gives 3. Mono_video is the reverse of the question: Yes stores 0 and No stores 1.
  const std::vector<Case> cases = {
      {"untouched", 1, 0, "\r", 1, 0, ADAPTER_VGA},
      {"CGA by its letter", 0, 0, "c\r", 3, 0, ADAPTER_CGA},
      {"EGA by the arrows", 0, 0, RIGHT + RIGHT + "\r", 2, 0, ADAPTER_EGA},
      {"Color display No", 1, 0, "\tn\r", 1, 1, ADAPTER_VGA},
      {"Color display Yes by its hotkey", 1, 1, ext(SCAN_ALT_C) + "y\r", 1, 0, ADAPTER_VGA},
      {"the card by its hotkey", 0, 0, "\t" + ext(SCAN_ALT_G) + "m\r", 5, 0, ADAPTER_MCGA},
      {"Hercules", 0, 0, "h\r", 4, 1, ADAPTER_HERCULES},
      {"Hercules with Color display Yes", 0, 0, "h\ty\r", 4, 1, ADAPTER_HERCULES},
      {"a card out of range is stored as Auto", 9, 0, "\r", 0, 0, ADAPTER_VGA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves the graphics library open on VGA, so its closing can be seen below. It also sets both
    // settings, which is why those of the case are assigned afterwards.
    graphics_used_with(1, 0);
    ASSERT_EQ(graphics_started, 1);
    Video_card = c.card;
    Mono_video = c.mono;
    set_color_scheme();
    clear_text_screen();
    EXPECT_FALSE(run_command_with(pc_setup_command, c.keys));
    EXPECT_EQ(Video_card, c.card_after);
    EXPECT_EQ(Mono_video, c.mono_after);
    EXPECT_EQ(active_adapter, c.adapter);
    EXPECT_EQ(graphics_started, 0) << "the library is closed";
    EXPECT_EQ(rect_text(4, 1, 12, 1), "Image I/O") << "the main screen is drawn again";
    // Taken before the reference drawing below, which overwrites the screen the command left.
    std::vector<uint8_t> shown = screen_attributes();
    // The EXPECT above does not stop the test, so the value is set again to draw the reference in
    // the right scheme even after a mismatch.
    Mono_video = c.mono_after;
    ASSERT_FALSE(headless_run([] {
      set_color_scheme();
      redraw_main_screen(1);
    }));
    EXPECT_EQ(shown, screen_attributes()) << "in the colours of the scheme now in force";
  }
}

TEST_F(PcSetup, EscChangesNothing) {
  graphics_used_with(3, 0);
  const std::string cleared = headless_screen();
  // Hercules and No are both chosen before Esc, so there are changes to throw away.
  EXPECT_FALSE(run_command_with(pc_setup_command, "h\tn" + ESC));
  EXPECT_EQ(Video_card, 3);
  EXPECT_EQ(Mono_video, 0);
  EXPECT_EQ(active_adapter, ADAPTER_CGA);
  EXPECT_EQ(graphics_started, 1);
  EXPECT_EQ(headless_screen(), cleared) << "the form is gone and nothing was redrawn";
}

}  // namespace
