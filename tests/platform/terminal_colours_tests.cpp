// Text attributes as terminal renditions.
#include <gtest/gtest.h>

#include <vector>

#include "platform/frontends/terminal/lib/terminal_colours.h"

namespace {

// Checks how a DOS text attribute becomes the escape sequence that gives a terminal cell its look.
// A COLORTERM value and a colour count settle the depth, DOS colour numbers are turned into ANSI
// or 256-colour cube numbers, and cell_look answers with an SGR string and a blank flag for an
// attribute, a mode and a depth. Each test walks a table of cases.
TEST(TerminalColours, DepthFromColortermAndTerminfo) {
  struct Case {
    const char* colorterm;
    int colours;
    ColourDepth depth;
  };
  // A recognised string wins over the count: 24bit with 8 colours is still Direct. With null,
  // empty or unknown strings the count decides.
  const std::vector<Case> cases = {
      {"truecolor", 256, ColourDepth::Direct}, {"24bit", 8, ColourDepth::Direct},
      {nullptr, 256, ColourDepth::Cube256},    {"", 16, ColourDepth::Ansi16},
      {nullptr, 8, ColourDepth::Ansi8},        {nullptr, 0, ColourDepth::None},
      {"yes", 2, ColourDepth::None},
  };
  for (const Case& c : cases) EXPECT_EQ(colour_depth_for(c.colorterm, c.colours), c.depth) << c.colours;
}

TEST(TerminalColours, DosColoursMapOntoAnsiOrderAndTheCube) {
  struct Case {
    int dos;
    int ansi;
    int cube;
  };
  // DOS levels 0x55 and 0xAA go to the cube's 95 and 175.
  const std::vector<Case> cases = {
      {0, 0, 16},   {1, 4, 19},    {2, 2, 34},    {3, 6, 37},    {4, 1, 124},  {5, 5, 127},
      {6, 3, 130},  {7, 7, 145},   {8, 8, 59},    {9, 12, 63},   {10, 10, 83}, {11, 14, 87},
      {12, 9, 203}, {13, 13, 207}, {14, 11, 227}, {15, 15, 231},
  };
  for (const Case& c : cases) {
    // ANSI swaps the red and blue bits and keeps the bright bit: 9 (1001) becomes 12 (1100).
    EXPECT_EQ(ansi_index(c.dos), c.ansi) << c.dos;
    // A cube index is 16 + 36r + 6g + b with levels 0 to 5: colour 6 has levels 3, 1, 0, so 16 +
    // 108 + 6 = 130.
    EXPECT_EQ(cube_index(DOS_RGB[c.dos]), c.cube) << c.dos;
  }
}

TEST(TerminalColours, ColourAttributeAtEachDepth) {
  struct Case {
    uint8_t attribute;
    ColourDepth depth;
    const char* sgr;
  };
  // The low four bits are the foreground, the next three the background, and bit 7 blinks: 0x9F is
  // white on blue plus 5, not a bright background. Ansi8 has no bright colours, so yellow becomes
  // bold 33. The leading 0 clears whatever the previous cell had set.
  const std::vector<Case> cases = {
      {0x1F, ColourDepth::Direct, "\033[0;38;2;255;255;255;48;2;0;0;170m"},
      {0x74, ColourDepth::Direct, "\033[0;38;2;170;0;0;48;2;170;170;170m"},
      {0x74, ColourDepth::Cube256, "\033[0;38;5;124;48;5;145m"},
      {0x1E, ColourDepth::Ansi16, "\033[0;93;44m"},
      {0x1E, ColourDepth::Ansi8, "\033[0;1;33;44m"},
      {0x9F, ColourDepth::Ansi16, "\033[0;97;44;5m"},
      {0x70, ColourDepth::None, "\033[0;7m"},
      {0x0F, ColourDepth::None, "\033[0;1m"},
  };
  for (const Case& c : cases) {
    CellLook look = cell_look(c.attribute, false, c.depth);
    EXPECT_EQ(look.sgr, c.sgr) << int(c.attribute);
    EXPECT_FALSE(look.blank);
  }
}

TEST(TerminalColours, MonochromeModeReadsAttributesAsTheMonochromeAdapter) {
  struct Case {
    uint8_t attribute;
    ColourDepth depth;
    const char* sgr;
    bool blank;
  };
  const std::vector<Case> cases = {
      {0x07, ColourDepth::None, "\033[0m", false},    // normal
      {0x0F, ColourDepth::None, "\033[0;1m", false},  // bright
      {0x70, ColourDepth::None, "\033[0;7m", false},  // reverse
      {0x01, ColourDepth::None, "\033[0;4m", false},  // underlined
      {0x87, ColourDepth::None, "\033[0;5m", false},  // blinking
      {0x00, ColourDepth::None, "\033[0m", true},     // invisible
      {0x07, ColourDepth::Direct, "\033[0;38;2;170;170;170;48;2;0;0;0m", false},
      {0x70, ColourDepth::Direct, "\033[0;38;2;0;0;0;48;2;170;170;170m", false},
      {0x1F, ColourDepth::Ansi16, "\033[0;97;40m", false},  // colours do not show in this mode
  };
  for (const Case& c : cases) {
    CellLook look = cell_look(c.attribute, true, c.depth);
    EXPECT_EQ(look.sgr, c.sgr) << int(c.attribute);
    // Invisible text has the same SGR string as normal text, so only this flag tells them apart.
    EXPECT_EQ(look.blank, c.blank) << int(c.attribute);
  }
}

}  // namespace
