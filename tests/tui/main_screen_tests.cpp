// The main screen: menu-bar layout and colours in both schemes, the Status
// frame and its divider, the welcome lines, the menu-bar keys, the log's
// scrolling and references, and the Data Buffers lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/settings.h"
#include "images/image_files.h"
#include "platform/console.h"
#include "platform/frontends/headless/headless.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/key_script.h"
#include "tests/support/program_fixture.h"
#include "tui/main_screen.h"
#include "tui/windows.h"

namespace {

// Attribute of the first cell of each menu item.
std::vector<uint8_t> item_attributes() {
  std::vector<uint8_t> out;
  for (int column : {4, 16, 26, 34, 39}) out.push_back(headless_attr(column, 1));
  return out;
}

class MainScreen : public HeadlessTest {
 protected:
  // No images loaded, no Quit asked for: what a test before may have left.
  void SetUp() override {
    HeadlessTest::SetUp();
    reset_program_state();
  }
  // The screen as start-up leaves it, the first item highlighted.
  static void draw(int16_t mono_video) {
    headless_run([=] {
      Mono_video = mono_video;
      init_text_ui();
      redraw_main_screen(0);
      show_menu_selection(1);
    });
  }
  // The keys through poll_menu_bar, one call a key, as the main loop would.
  static void press(const std::string& keys) {
    queue_keys(keys);
    headless_run([] {
      while (kbhit()) poll_menu_bar();
    });
  }
};

TEST_F(MainScreen, LayoutInBothSchemes) {
  struct Case {
    int16_t mono_video;
    uint8_t bar, hotkey, selected, screen, status;  // attributes
  };
  const std::vector<Case> cases = {{0, 0x70, 0x74, 0x0F, 0x1F, 0x17}, {1, 0x07, 0x0F, 0x70, 0x0F, 0x07}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Mono_video " + std::to_string(c.mono_video));
    draw(c.mono_video);
    EXPECT_EQ(std::vector<uint8_t>(menu_columns, menu_columns + 5),
              (std::vector<uint8_t>{4, 16, 26, 34, 39}));
    EXPECT_EQ(headless_row(1), padded("   Image I/O   Display   Align   PC   Quit", 80));
    for (int column = 1; column <= 80; column++) {
      uint8_t expected = c.bar;
      if (column >= 4 && column <= 12) expected = c.selected;
      if (column == 16 || column == 26 || column == 34 || column == 39) expected = c.hotkey;
      EXPECT_EQ(headless_attr(column, 1), expected) << "column " << column;
    }
    EXPECT_EQ(headless_row(15), "\xC9\xCD Status " + std::string(69, '\xCD') + "\xBB");
    EXPECT_EQ(headless_row(22), "\xCC\xCD Data Buffers " + std::string(63, '\xCD') + "\xB9");
    EXPECT_EQ(headless_row(25), "\xC8" + std::string(78, '\xCD') + "\xBC");
    EXPECT_EQ(headless_row(16), padded("\xBA Welcome to the TQ5 KESTROVA Program", 79) + "\xBA");
    EXPECT_EQ(rect_text(3, 17, 13, 17), "Version 1.0");
    EXPECT_EQ(headless_row(20), "\xBA" + std::string(78, ' ') + "\xBA");
    EXPECT_EQ(headless_row(23), padded("\xBA Reference Image:No data present", 79) + "\xBA");
    EXPECT_EQ(headless_row(24), padded("\xBA    Source Image:No data present      Saved: - ", 79) + "\xBA");
    EXPECT_EQ(headless_attr(3, 16), c.status);
    EXPECT_EQ(headless_attr(3, 23), c.status);
    EXPECT_EQ(headless_attr(1, 15), c.screen);
    EXPECT_EQ(headless_attr(40, 8), c.screen);
    EXPECT_EQ(headless_row(8), std::string(80, ' '));
  }
}

TEST_F(MainScreen, MenuBarKeysMoveTheHighlightWithoutWrapping) {
  struct Case {
    const char* name;
    std::string keys;
    int16_t selected;  // menu_selected afterwards
  };
  const std::vector<Case> cases = {
      {"right", RIGHT, 1},
      {"right on Quit stays", repeat(RIGHT, 6), 4},
      {"left on Image I/O stays", LEFT, 0},
      {"tab", TAB + TAB, 2},
      {"shift-tab", TAB + TAB + TAB + SHIFT_TAB, 2},
      {"left after right", RIGHT + RIGHT + LEFT, 1},
      {"keys that do nothing", RIGHT + ESC + UP + DOWN + F1 + "z7", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    draw(0);
    press(c.keys);
    EXPECT_EQ(menu_selected, c.selected);
    std::vector<uint8_t> expected(5, 0x74);
    expected[c.selected] = 0x0F;
    EXPECT_EQ(item_attributes(), expected);
    EXPECT_EQ(quit_requested, 0);
  }
}

TEST_F(MainScreen, FirstKeyClearsTheWelcomeLines) {
  draw(0);
  press(UP);
  for (int row = 16; row <= 21; row++) EXPECT_EQ(headless_row(row), "\xBA" + std::string(78, ' ') + "\xBA");
  EXPECT_EQ(log_count, 0);
  EXPECT_EQ(rect_text(3, 23, 18, 23), "Reference Image:");
}

TEST_F(MainScreen, HotkeyOrEnterRunsTheCommand) {
  struct Case {
    const char* name;
    std::string keys;
  };
  const std::vector<Case> cases = {
      {"lower-case hotkey", "q"},
      {"upper-case hotkey", "Q"},
      {"enter on the highlight", repeat(TAB, 4) + ENTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quit_requested = 0;
    draw(0);
    press(c.keys);
    EXPECT_EQ(quit_requested, 1);
    EXPECT_EQ(menu_selected, 4);
    EXPECT_EQ(headless_attr(39, 1), 0x0F);
    EXPECT_EQ(headless_attr(4, 1), 0x74);
  }
}

TEST_F(MainScreen, SeventhLineScrollsTheLogAndEachLineFillsItsRow) {
  static const std::string long_line(90, 'w');
  static const char* const lines[7] = {"one", "two", "three", "four", "five", "six", long_line.c_str()};
  draw(0);
  headless_run([] {
    clear_log();
    for (const char* line : lines) post_message(line);
  });
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(headless_row(16 + i), padded("\xBA " + std::string(lines[i + 1]), 79) + "\xBA")
        << "row " << 16 + i;
  EXPECT_EQ(headless_row(21), "\xBA " + std::string(77, 'w') + "\xBA");
  EXPECT_EQ(headless_row(22).substr(0, 16), "\xCC\xCD Data Buffers ");
  EXPECT_EQ(headless_attr(3, 21), 0x17);
}

TEST_F(MainScreen, LogShowsWhatItsTextsHoldNow) {
  static char buffer[32] = "Loading file...";
  draw(0);
  headless_run([] {
    clear_log();
    post_message(buffer);
    post_message(buffer);
    strcpy(buffer, "Image loaded ok.");
    show_log();
  });
  EXPECT_EQ(rect_text(3, 16, 18, 16), "Image loaded ok.");
  EXPECT_EQ(rect_text(3, 17, 18, 17), "Image loaded ok.");
}

TEST_F(MainScreen, DataBuffersLines) {
  struct Case {
    int16_t loaded, unsaved;
    std::string reference, source, saved;  // as shown
  };
  const std::vector<Case> cases = {
      {0, 0, "No data present", "No data present", " - "},
      {0, 1, "No data present", "No data present", " - "},
      {1, 1, "M31REF.IMG", "M31NEW.IMG", "No "},
      {1, 0, "M31REF.IMG", "M31NEW.IMG", "Yes"},
  };
  draw(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    headless_run([&] {
      strcpy(reference_name, "M31REF.IMG");
      strcpy(source_name, "M31NEW.IMG");
      images_loaded = c.loaded;
      source_unsaved = c.unsaved;
      show_data_buffers();
    });
    EXPECT_EQ(rect_text(3, 23, 34, 23), "Reference Image:" + padded(c.reference, 16));
    EXPECT_EQ(rect_text(3, 24, 48, 24), "   Source Image:" + padded(c.source, 16) + "     Saved:" + c.saved);
  }
}

}  // namespace
