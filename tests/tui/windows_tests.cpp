// Screen primitives: the frames of windows and boxes and their degenerate
// sizes, the save slot, the text set-up per start mode with the colour
// schemes, recolouring a cell and the cursor.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/image_io.h"
#include "commands/pc_setup.h"
#include "core/settings.h"
#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/frontends/headless/headless.h"
#include "platform/key_codes.h"
#include "platform/pc.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/program_fixture.h"
#include "tui/alert.h"
#include "tui/main_screen.h"
#include "tui/windows.h"

namespace {

// Code page 437 bytes of the frame characters, written readably in the tests.
std::string cp437(const std::string& utf8) {
  static const std::vector<std::pair<std::string, char>> map = {
      {"╔", '\xC9'}, {"╗", '\xBB'}, {"╚", '\xC8'}, {"╝", '\xBC'}, {"═", '\xCD'}, {"║", '\xBA'},
      {"┌", '\xDA'}, {"┐", '\xBF'}, {"└", '\xC0'}, {"┘", '\xD9'}, {"─", '\xC4'}, {"│", '\xB3'}};
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    bool mapped = false;
    for (const auto& [from, to] : map) {
      if (utf8.compare(i, from.size(), from) == 0) {
        out += to;
        i += from.size();
        mapped = true;
        break;
      }
    }
    if (!mapped) out += utf8[i++];
  }
  return out;
}

// Fills the whole screen with 'x' in attribute 0x07.
void fill_screen() {
  for (int row = 1; row <= 25; row++) put_char_run(1, row, 'x', 0x07, 80);
}

class Windows : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    reset_program_state();  // the text set-up of one test leaves its start mode behind
    headless_run([] {
      Mono_video = 0;
      set_color_scheme();
      fill_screen();
    });
  }
};

TEST_F(Windows, FramesOfEverySize) {
  struct Case {
    const char* name;
    ScreenRect rect;
    bool box;                       // open_box rather than open_window
    const char* title;              // for a window
    std::vector<std::string> rows;  // the rectangle afterwards, top to bottom
  };
  const std::vector<Case> cases = {
      {"titled window",
       {10, 5, 22, 8},
       false,
       "Box",
       {"╔═ Box ═════╗", "║           ║", "║           ║", "╚═══════════╝"}},
      {"untitled window", {10, 5, 16, 7}, false, "", {"╔═════╗", "║     ║", "╚═════╝"}},
      {"two columns wide", {10, 5, 11, 7}, false, "", {"╔╗", "║║", "╚╝"}},
      {"two rows high", {10, 5, 14, 6}, false, "", {"╔═══╗", "╚═══╝"}},
      {"box", {30, 10, 35, 12}, true, "", {"┌────┐", "│    │", "└────┘"}},
      {"two-column box", {30, 10, 31, 11}, true, "", {"┌┐", "└┘"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    headless_run([&] {
      fill_screen();
      set_colors(0, 7);
      if (c.box)
        open_box(c.rect, 0);
      else
        open_window(c.rect, 0, c.title);
    });
    for (size_t i = 0; i < c.rows.size(); i++) {
      int row = c.rect.top + (int)i;
      std::string expected = cp437(c.rows[i]);
      EXPECT_EQ(rect_text(c.rect.left, row, c.rect.right, row), expected) << "row " << row;
      for (int column = c.rect.left; column <= c.rect.right; column++)
        EXPECT_EQ(headless_attr(column, row), 0x70) << column << "," << row;
      EXPECT_EQ(headless_char(c.rect.left - 1, row), 'x');
      EXPECT_EQ(headless_char(c.rect.right + 1, row), 'x');
    }
    EXPECT_EQ(headless_char(c.rect.left, c.rect.top - 1), 'x');
    EXPECT_EQ(headless_char(c.rect.left, c.rect.bottom + 1), 'x');
  }
}

TEST_F(Windows, RestoreBringsBackOnlyTheLastSavedArea) {
  headless_run([] {
    set_colors(0, 7);
    open_window({5, 5, 20, 10}, 1, "First");
    open_window({15, 8, 30, 12}, 1, "Second");
    restore_window();
  });
  EXPECT_EQ(rect_text(5, 5, 20, 5), cp437("╔═ First ══════╗"));
  EXPECT_EQ(rect_text(15, 8, 30, 8), cp437("     ║xxxxxxxxxx"));
  EXPECT_EQ(rect_text(15, 10, 30, 10), cp437("═════╝xxxxxxxxxx"));
  EXPECT_EQ(rect_text(15, 12, 30, 12), std::string(16, 'x'));
  EXPECT_EQ(headless_attr(25, 12), 0x07);
}

TEST_F(Windows, TextSetUpPerStartMode) {
  struct Case {
    int start_mode;
    int16_t mono_in_file;  // Mono_video before the set-up
    int mode_after;        // the text mode in force afterwards
    int16_t mono_after;
    uint16_t segment;  // where vertical edges are written
  };
  const std::vector<Case> cases = {
      {BW40, 0, BW80, 1, 0xB800}, {C40, 0, C80, 0, 0xB800}, {BW80, 0, BW80, 1, 0xB800},
      {C80, 0, C80, 0, 0xB800},   {C80, 1, C80, 1, 0xB800}, {MONO, 0, MONO, 1, 0xB000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("start mode " + std::to_string(c.start_mode));
    headless_start(c.start_mode);
    TextInfo info{};
    headless_run([&] {
      Mono_video = c.mono_in_file;
      init_text_screen();
      gettextinfo(&info);
      put_vertical_run(3, 2, 'V', 0x1E, 2);
    });
    EXPECT_EQ(text_mode_at_start, c.start_mode);
    EXPECT_EQ(info.currmode, c.mode_after);
    EXPECT_EQ(info.screenwidth, 80);
    EXPECT_EQ(Mono_video, c.mono_after);
    EXPECT_EQ(colors.screen_bg, c.mono_after ? 0 : 1);
    uint16_t offset = 1 * 160 + 2 * 2;
    for (int i = 0; i < 2; i++) EXPECT_EQ(peek(c.segment, offset + 160 * i), 0x1E00 | 'V');
    EXPECT_NE(peek(c.segment, offset + 320), 0x1E00 | 'V') << "one cell too many";
    uint16_t other = c.segment == 0xB000 ? 0xB800 : 0xB000;
    EXPECT_NE(peek(other, offset), 0x1E00 | 'V');
  }
}

// Each role of both schemes as the screens draw it: the main screen with its
// menu bar and Status window, a pull-down menu, a form and an alert, each
// found by its text and read back as the attribute of its cells.
TEST_F(Windows, SchemeRolesAsDrawn) {
  struct Role {
    const char* name;
    std::function<void()> draw;  // run headless; may wait for a key (Esc ends it)
    const char* text;            // found on the screen after drawing
    int offset;                  // the cell from the start of `text`
    uint8_t colour, mono;        // expected attribute in each scheme
  };
  auto main_screen = [] {
    init_text_ui();
    redraw_main_screen(0);
    show_menu_selection(1);
  };
  const std::vector<Role> roles = {
      {"screen background", main_screen, "Status", -3, 0x1F, 0x0F},
      {"menu bar", main_screen, "isplay", 0, 0x70, 0x07},
      {"menu hotkey letter", main_screen, "Display", 0, 0x74, 0x0F},
      {"highlighted menu item", main_screen, "Image I/O", 1, 0x0F, 0x70},
      {"status panel", main_screen, "Welcome", 0, 0x17, 0x07},
      {"pull-down item", image_io_command, "ath/Filter", 0, 0x70, 0x07},
      {"pull-down hotkey letter", image_io_command, "Path/Filter", 0, 0x74, 0x0F},
      {"pull-down highlighted item", image_io_command, "Load Images", 0, 0x0F, 0x70},
      {"form label", pc_setup_command, "raphics card", 0, 0x70, 0x07},
      {"form hotkey letter", pc_setup_command, "Graphics card", 0, 0x74, 0x0F},
      {"form field", pc_setup_command, "Auto", 0, 0x0F, 0x70},
      {"alert", [] { show_alert("Roles of the scheme"); }, "Roles of the scheme", 0, 0x70, 0x07},
  };
  for (int16_t mono_video : {0, 1}) {
    for (const Role& role : roles) {
      SCOPED_TRACE(std::string(role.name) + (mono_video ? ", monochrome" : ", colour"));
      headless_start(3);
      Mono_video = mono_video;
      bool waiting = headless_run([&role] {
        set_color_scheme();
        role.draw();
      });
      int column = 0, row = 0;
      for (int r = 1; r <= 25 && !column; r++) {
        size_t found = headless_row(r).find(role.text);
        if (found != std::string::npos) column = static_cast<int>(found) + 1 + role.offset, row = r;
      }
      ASSERT_GT(column, 0) << "\"" << role.text << "\" is not on the screen";
      EXPECT_EQ(headless_attr(column, row), mono_video ? role.mono : role.colour);
      if (waiting) {
        headless_key(ASCII_ESC);
        headless_continue();
      }
    }
  }
}

TEST_F(Windows, RecolorKeepsCharacterAndCursor) {
  headless_run([] {
    gotoxy(12, 7);
    recolor_cell(0x4E, 12, 7);
    recolor_cell(0x2A, 40, 20);
  });
  EXPECT_EQ(headless_char(12, 7), 'x');
  EXPECT_EQ(headless_attr(12, 7), 0x4E);
  EXPECT_EQ(headless_char(40, 20), 'x');
  EXPECT_EQ(headless_attr(40, 20), 0x2A);
  CursorState cursor = console_cursor();
  EXPECT_EQ(cursor.column, 11);
  EXPECT_EQ(cursor.row, 6);
}

TEST_F(Windows, CursorVisibilityAndParking) {
  headless_run([] { cursor_off(); });
  EXPECT_FALSE(console_cursor().visible);
  headless_run([] {
    cursor_on();
    gotoxy(4, 4);
  });
  EXPECT_TRUE(console_cursor().visible);
  headless_run([] { park_cursor(); });
  EXPECT_EQ(console_cursor().row, 25);
  EXPECT_EQ(console_cursor().column, 0);
  EXPECT_FALSE(console_cursor().visible);
}

TEST_F(Windows, FieldAreaIsBlankInSelectColoursWithCursorAtItsStart) {
  headless_run([] { clear_field_area(20, 9, 6); });
  EXPECT_EQ(rect_text(19, 9, 26, 9), "x      x");
  for (int column = 20; column < 26; column++) EXPECT_EQ(headless_attr(column, 9), 0x0F);
  CursorState cursor = console_cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.column, 19);
  EXPECT_EQ(cursor.row, 8);
}

}  // namespace
