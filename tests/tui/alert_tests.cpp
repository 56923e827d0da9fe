// The alert box: wrapping at the last blank within 65 characters, the box
// and its prompt, keys typed before it, extended keys, and an alert raised
// from the graphics display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/frontends/headless/headless.h"
#include "platform/key_codes.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/key_script.h"
#include "tests/support/program_fixture.h"
#include "tui/alert.h"
#include "tui/main_screen.h"
#include "tui/windows.h"

namespace {

class Alert : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    clear_text_screen();
  }
};

TEST_F(Alert, WrapsAtTheLastBlankWithinTheWidth) {
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> lines;  // rows 4 down, from column 8
  };
  const std::string x30(30, 'x');
  const std::string run70(70, 'r');
  const std::string long300(300, 'L');
  const std::string several = "aaaaaaaaa bbbbbbbbbbbbbbbbbbbbbbbbbbbbb ccccccccccccccccccc dddddddddd eeee";
  const std::vector<Case> cases = {
      {"65 characters fit", x30 + " " + std::string(34, 'y'), {x30 + " " + std::string(34, 'y')}},
      {"66 characters break at the blank", x30 + " " + std::string(35, 'y'), {x30, std::string(35, 'y')}},
      {"blank just past the width", std::string(65, 'z') + " tail", {std::string(65, 'z'), "tail"}},
      {"last of several blanks", several, {several.substr(0, 59), several.substr(60)}},
      {"run without blanks", run70, {run70.substr(0, 65), run70.substr(65)}},
      {"newline starts a line", "first line\nsecond", {"first line", "second"}},
      {"two blanks survive", "two  blanks  inside", {"two  blanks  inside"}},
      {"cut to 250",
       long300,
       {long300.substr(0, 65), long300.substr(0, 65), long300.substr(0, 65), long300.substr(0, 55), ""}},
      {"empty message", "", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    headless_run([&] {
      clrscr();
      wrap_text(c.message.c_str(), 8, 4, 65);
    });
    for (size_t i = 0; i < c.lines.size(); i++)
      EXPECT_EQ(headless_row(4 + (int)i), padded("       " + c.lines[i], 80)) << "line " << i;
    EXPECT_EQ(headless_row(4 + (int)c.lines.size()), std::string(80, ' '));
  }
}

TEST_F(Alert, BoxWithPromptUntilAKeyThenTheScreenComesBack) {
  headless_run([] {
    for (int row = 1; row <= 25; row++) put_char_run(1, row, '.', 0x17, 80);
    set_colors(colors.screen_fg, colors.screen_bg);
  });
  std::string before = headless_screen();
  ASSERT_TRUE(headless_run([] { show_alert("The file \"X\" could not be read."); }));
  EXPECT_EQ(headless_beeps(), 1);
  std::string top = headless_row(3).substr(4, 71);
  EXPECT_EQ(top.substr(0, 10), "\xC9\xCD Alert \xCD");
  EXPECT_EQ(top.back(), '\xBB');
  EXPECT_EQ(rect_text(6, 4, 40, 4), padded("  The file \"X\" could not be read.", 35));
  EXPECT_EQ(rect_text(27, 7, 51, 7), " Hit any key to Continue ");
  EXPECT_EQ(headless_attr(27, 7), 0x1F);
  EXPECT_EQ(headless_attr(26, 7), 0x70);
  EXPECT_EQ(headless_attr(8, 4), 0x70);
  EXPECT_EQ(rect_text(5, 8, 75, 8)[0], '\xC8');
  EXPECT_EQ(headless_char(5, 9), '.');
  EXPECT_FALSE(console_cursor().visible);
  headless_key(' ');
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(headless_screen(), before);
  TextInfo info{};
  headless_run([&] { gettextinfo(&info); });
  EXPECT_EQ(info.attribute, 0x1F);
}

TEST_F(Alert, EarlierKeysAreDroppedAndAnArrowLeavesNothingBehind) {
  int waiting_after = -1;
  headless_keys("abc");
  headless_ext(SCAN_UP);
  ASSERT_TRUE(headless_run([&] {
    show_alert("Wait for a fresh key.");
    waiting_after = kbhit();
  }));
  headless_ext(SCAN_DOWN);
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(waiting_after, 0);
}

TEST_F(Alert, FromTheGraphicsDisplayItIsShownOnTheMainScreen) {
  uint16_t mode_after = MODE_DISPLAY;
  ASSERT_TRUE(headless_run([&] {
    Video_card = 1;
    select_adapter();
    init_text_ui();
    ASSERT_EQ(start_graphics(), 1);
    ProgramMode = MODE_DISPLAY;
    show_alert("Graphics trouble.");
    mode_after = ProgramMode;
  }));
  EXPECT_EQ(rect_text(4, 1, 12, 1), "Image I/O");
  EXPECT_EQ(rect_text(8, 4, 24, 4), "Graphics trouble.");
  EXPECT_EQ(rect_text(1, 15, 11, 15), "\xC9\xCD Status \xCD");
  headless_key('x');
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(mode_after, MODE_MENU);
  EXPECT_EQ(rect_text(8, 4, 24, 4), std::string(17, ' '));
}

}  // namespace
