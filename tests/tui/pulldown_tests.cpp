// The pull-down menu through the headless front end: the box of the Image
// I/O menu with its divider and colours, moving the highlight and choosing,
// the move to the left of a menu too wide for its column, and the screen
// put back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontend.h"
#include "tests/support/key_script.h"
#include "tui/pulldown.h"
#include "tui/windows.h"

namespace {

// Colour-scheme attributes: the menu, its hotkey letters, the highlight.
constexpr uint8_t MENU = 0x70, HOTKEY = 0x74, SELECT = 0x0F;

// The Image I/O menu: three items and a divider at column 3, row 2.
void image_io_menu() {
  pulldown_items[0] = {"Load Images...", 1, 'L', 0};
  pulldown_items[1] = {"Save Aligned Image...", 1, 'S', 0};
  pulldown_items[2] = {"", 0, 0, 0};
  pulldown_items[3] = {"Path/Filter...", 1, 'P', 0};
  shared_pulldown = {3, 2, 0, 0, 0, 4, pulldown_items};
}

class PullDown : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    headless_run([] {
      set_color_scheme();
      for (int row = 1; row <= 25; row++) put_char_run(1, row, '.', 0x17, 80);
      set_colors(colors.screen_fg, colors.screen_bg);
    });
  }

  bool start_menu() {
    result = -2;
    return headless_run([this] { result = run_pulldown(&shared_pulldown); });
  }

  int16_t result = -2;  // what run_pulldown returned
};

TEST_F(PullDown, ImageIoMenuSpansColumns3To27AndRows2To7) {
  std::vector<uint8_t> before(text_memory(), text_memory() + 4000);
  image_io_menu();
  ASSERT_TRUE(start_menu());
  const std::string line(23, '\xC4');
  EXPECT_EQ(cells(2, 2, 28), ".\xDA" + line + "\xBF.");
  EXPECT_EQ(cells(3, 3, 27), "\xB3 Load Images...        \xB3");
  EXPECT_EQ(cells(4, 3, 27), "\xB3 Save Aligned Image... \xB3");
  EXPECT_EQ(cells(5, 3, 27), "\xC3" + line + "\xB4");
  EXPECT_EQ(cells(6, 3, 27), "\xB3 Path/Filter...        \xB3");
  EXPECT_EQ(cells(7, 2, 28), ".\xC0" + line + "\xD9.");
  EXPECT_EQ(cells(8, 3, 27), std::string(25, '.'));
  // The first item highlighted; the others plain with their hotkey letter.
  for (int column = 4; column <= 26; column++) EXPECT_EQ(headless_attr(column, 3), SELECT);
  EXPECT_EQ(headless_attr(4, 4), MENU);
  EXPECT_EQ(headless_attr(5, 4), HOTKEY);
  EXPECT_EQ(headless_attr(6, 4), MENU);
  EXPECT_EQ(headless_attr(5, 6), HOTKEY);
  EXPECT_EQ(headless_attr(3, 5), MENU);
  EXPECT_EQ(headless_attr(15, 5), MENU);
  EXPECT_FALSE(console_cursor().visible);
  queue_keys(ESC);
  ASSERT_FALSE(headless_continue());
  EXPECT_EQ(result, -1);
  EXPECT_EQ(std::vector<uint8_t>(text_memory(), text_memory() + 4000), before);
}

TEST_F(PullDown, KeysMoveTheHighlightAndChoose) {
  struct Case {
    const char* name;
    std::string keys;
    int highlighted_row;  // while it waits; 0 when the keys end the menu
    int16_t result;       // after Enter, or after the keys themselves
  };
  const std::vector<Case> cases = {
      {"Enter chooses the first item", "", 3, 0},
      {"Down", DOWN, 4, 1},
      {"Down skips the divider", DOWN + DOWN, 6, 3},
      {"Down on the last item stays", DOWN + DOWN + DOWN + DOWN, 6, 3},
      {"Up on the first item stays", UP, 3, 0},
      {"Up skips the divider", DOWN + DOWN + UP, 4, 1},
      {"Tab and Shift-Tab", "\t\t" + SHIFT_TAB, 4, 1},
      {"other keys change nothing", "x5" + LEFT + RIGHT + F1, 3, 0},
      {"p chooses Path/Filter at once", "p", 0, 3},
      {"P too", "P", 0, 3},
      {"s chooses Save", "s", 0, 1},
      {"a hotkey after moving", DOWN + DOWN + "l", 0, 0},
      {"Esc cancels", DOWN + ESC, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image_io_menu();
    int beeps = headless_beeps();
    queue_keys(c.keys);
    bool waiting = start_menu();
    ASSERT_EQ(waiting, c.highlighted_row != 0);
    if (waiting) {
      for (int row : {3, 4, 6}) {
        uint8_t expected = row == c.highlighted_row ? SELECT : MENU;
        EXPECT_EQ(headless_attr(4, row), expected) << "row " << row;
        EXPECT_EQ(headless_attr(26, row), expected) << "row " << row;
      }
      queue_keys("\r");
      ASSERT_FALSE(headless_continue());
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(headless_beeps(), beeps);
  }
}

TEST_F(PullDown, AMenuPastColumn79MovesLeft) {
  struct Case {
    uint8_t left;
    size_t label_length;
    uint8_t moved_left;
  };
  const std::vector<Case> cases = {{10, 66, 10}, {10, 67, 9}, {10, 70, 6}, {40, 50, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label_length);
    std::string label(c.label_length, 'w');
    pulldown_items[0] = {label.c_str(), 1, 'W', 0};
    pulldown_items[1] = {"", 0, 0, 0};
    pulldown_items[2] = {"Quit", 1, 'Q', 0};
    shared_pulldown = {c.left, 2, 0, 0, 0, 3, pulldown_items};
    ASSERT_TRUE(start_menu());
    EXPECT_EQ(shared_pulldown.left, c.moved_left);
    EXPECT_EQ(shared_pulldown.width, c.label_length + 3);
    EXPECT_EQ(headless_char(c.moved_left, 2), '\xDA');
    EXPECT_EQ(headless_char(c.moved_left + (int)c.label_length + 3, 2), '\xBF');
    EXPECT_EQ(headless_char(c.moved_left - 1, 2), '.');
    EXPECT_EQ(headless_char(c.moved_left, 4), '\xC3');
    queue_keys("q");
    ASSERT_FALSE(headless_continue());
    EXPECT_EQ(result, 2);
  }
}

}  // namespace
