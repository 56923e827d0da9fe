// Text output of the terminal front end: only what changed is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/frontends/terminal/lib/terminal_screen.h"

namespace {

struct Screen : ::testing::Test {
  TermScreen screen;
  uint8_t memory[4000];
  CursorState hidden{0, 0, false};
  std::string out;

  void SetUp() override {
    screen_setup(screen, 100, ColourDepth::Direct);
    for (int i = 0; i < 2000; i++) {
      memory[2 * i] = ' ';
      memory[2 * i + 1] = 0x1F;
    }
    draw();
  }
  void put(int row, int column, uint8_t character, uint8_t attribute = 0x1F) {
    memory[2 * (row * 80 + column)] = character;
    memory[2 * (row * 80 + column) + 1] = attribute;
  }
  std::string draw(const CursorState& cursor, bool monochrome = false) {
    out.clear();
    screen_draw_text(screen, memory, cursor, monochrome, out);
    return out;
  }
  std::string draw() { return draw(hidden); }
};

TEST_F(Screen, FirstDrawClearsAndSendsEveryCell) {
  screen_forget(screen);
  put(0, 0, 201);  // ╔
  put(24, 79, 'Z', 0x70);
  std::string sent = draw();
  EXPECT_EQ(sent.rfind("\033[0;38;2;170;170;170;48;2;0;0;0m\033[H\033[2J\033[0m", 0), 0u);
  EXPECT_NE(sent.find("\033[0;38;2;255;255;255;48;2;0;0;170m\xe2\x95\x94"), std::string::npos);
  EXPECT_NE(sent.find("\033[0;38;2;0;0;0;48;2;170;170;170mZ"), std::string::npos);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), ' '), 1998);
}

TEST_F(Screen, UnchangedScreenSendsNothing) {
  EXPECT_EQ(draw(), "");
  CursorState cursor{3, 7, true};
  EXPECT_EQ(draw(cursor), "\033[4;8H\033[?25h");
  EXPECT_EQ(draw(cursor), "");
}

TEST_F(Screen, ChangedCellsOnly) {
  struct Case {
    const char* name;
    void (*change)(Screen&);
    const char* sent;
  };
  const Case cases[] = {
      {"one cell", [](Screen& s) { s.put(5, 10, 'X'); }, "\033[6;11HX"},
      {"a run needs one move", [](Screen& s) { s.put(5, 10, 'X'), s.put(5, 11, 'Y'); }, "\033[6;11HXY"},
      {"two places", [](Screen& s) { s.put(0, 0, 'A'), s.put(2, 40, 'B'); }, "\033[1;1HA\033[3;41HB"},
      {"a short gap is sent again", [](Screen& s) { s.put(5, 10, 'X'), s.put(5, 14, 'Y'); },
       "\033[6;11HX   Y"},
      {"a long gap is moved over", [](Screen& s) { s.put(5, 10, 'X'), s.put(5, 20, 'Y'); },
       "\033[6;11HX\033[6;21HY"},
      {"a gap in another colour is moved over",
       [](Screen& s) { s.put(5, 11, ' ', 0x70), s.draw(), s.put(5, 10, 'X'), s.put(5, 12, 'Y'); },
       "\033[6;11H\033[0;38;2;255;255;255;48;2;0;0;170mX\033[6;13HY"},
      {"an attribute", [](Screen& s) { s.put(1, 1, ' ', 0x4E); },
       "\033[2;2H\033[0;38;2;255;255;85;48;2;170;0;0m "},
      {"code 0 shows blank", [](Screen& s) { s.put(1, 2, 0); }, "\033[2;3H "},
      {"a line of code page 437", [](Screen& s) { s.put(7, 0, 205), s.put(7, 1, 185); },
       "\033[8;1H\xe2\x95\x90\xe2\x95\xa3"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.change(*this);
    EXPECT_EQ(draw(), c.sent) << c.name;
    EXPECT_EQ(draw(), "") << c.name;
  }
}

TEST_F(Screen, LastColumnOfAnEightyColumnTerminalLeavesTheCursorUnknown) {
  screen_setup(screen, 80, ColourDepth::Direct);
  draw();
  put(0, 79, 'A');
  put(1, 0, 'B');
  EXPECT_EQ(draw(), "\033[1;80HA\033[2;1HB");
}

TEST_F(Screen, NewModeOrForgottenScreenIsSentWhole) {
  std::string mono = draw(hidden, true);
  EXPECT_EQ(mono.rfind("\033[0;38;2;170;170;170;48;2;0;0;0m\033[H\033[2J\033[0m", 0), 0u);
  EXPECT_NE(mono.find("\033[0;38;2;255;255;255;48;2;0;0;0m"), std::string::npos);  // 0x1F: bright on black
  EXPECT_EQ(draw(hidden, true), "");
  screen_forget(screen);
  EXPECT_GT(draw(hidden, true).size(), 2000u);
}

// Cells beyond the 80 x 25 screen (and beside a picture) take the border's
// black, not the terminal's own background, at every depth.
TEST(ScreenClear, ClearsToTheBorderColour) {
  struct Case {
    ColourDepth depth;
    const char* sgr;  // the rendition the erase takes
  };
  const Case cases[] = {{ColourDepth::Direct, "\033[0;38;2;170;170;170;48;2;0;0;0m"},
                        {ColourDepth::Cube256, "\033[0;38;5;145;48;5;16m"},
                        {ColourDepth::Ansi16, "\033[0;37;40m"},
                        {ColourDepth::None, "\033[0m"}};
  for (const Case& c : cases) {
    std::string out;
    screen_clear_to_border(c.depth, out);
    EXPECT_EQ(out, std::string(c.sgr) + "\033[H\033[2J\033[0m") << int(c.depth);
  }
}

TEST_F(Screen, NoticeThenScreenComesBackWhole) {
  out.clear();
  screen_draw_notice(screen, 60, 20, out);
  EXPECT_NE(out.find("Please enlarge the terminal to 80 x 25 characters (it has 60 x 20)."),
            std::string::npos);
  EXPECT_GT(draw().size(), 2000u);
}

}  // namespace
