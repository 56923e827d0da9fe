// The desktop window's frame: text cells as 9 x 16 dots against the font,
// the blinking underline cursor, redraws only on change, and the 4:3 fit.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/frontends/window/lib/window_frame.h"
#include "platform/pc.h"
#include "platform/video.h"

namespace {

// The EGA colours the text attributes below show.
constexpr uint32_t BLACK = 0x000000, BLUE = 0x0000AA, RED = 0xAA0000, GREY = 0xAAAAAA, LIGHT_GREEN = 0x55FF55,
                   YELLOW = 0xFFFF55, WHITE = 0xFFFFFF;

// Times inside the first three blink phases (each 8 frames of 70 a second).
constexpr uint64_t FIRST_ON_MS = 50, FIRST_OFF_MS = 170, SECOND_ON_MS = 280;

struct WindowScreen : ::testing::Test {
  WindowFrame frame{};

  void SetUp() override { machine_reset(C80); }
  void put(int row, int column, uint8_t character, uint8_t attribute) {
    pokeb(0xB800, uint16_t((row * 80 + column) * 2), character);
    pokeb(0xB800, uint16_t((row * 80 + column) * 2 + 1), attribute);
  }
  uint32_t pixel(int x, int y) const { return frame.pixels[size_t(y) * frame.width + x]; }
  // Lines of the cell drawn in `colour` (bit 15 for line 0 ... bit 0 for line 15), one mask per column.
  std::vector<uint16_t> cell_lines(int row, int column, uint32_t colour) const {
    std::vector<uint16_t> columns(9, 0);
    for (int x = 0; x < 9; x++)
      for (int line = 0; line < 16; line++)
        if (pixel(column * 9 + x, row * 16 + line) == colour) columns[x] |= uint16_t(0x8000 >> line);
    return columns;
  }
  // The same from the font: the glyph's eight columns and the ninth as the VGA makes it.
  static std::vector<uint16_t> font_lines(uint8_t character, bool ninth_repeats_eighth) {
    std::vector<uint16_t> columns(9, 0);
    for (int line = 0; line < 16; line++)
      for (int x = 0; x < 8; x++)
        if (FONT_8X16[character][line] & (0x80 >> x)) columns[x] |= uint16_t(0x8000 >> line);
    if (ninth_repeats_eighth) columns[8] = columns[7];
    return columns;
  }
};

struct CellCase {
  uint8_t character;  // code page 437
  uint8_t attribute;  // background x 16 + foreground
  uint32_t foreground, background;
  bool ninth_repeats_eighth;  // a line-drawing character C0h ... DFh
};

TEST_F(WindowScreen, TextCellsAreNineBySixteenDotsOfTheFont) {
  const std::vector<CellCase> cases = {
      {'A', 0x1F, WHITE, BLUE, false},        {'g', 0x4E, YELLOW, RED, false},
      {0xC4, 0x1F, WHITE, BLUE, true},        {0xC0, 0x70, BLACK, GREY, true},
      {0xDF, 0x0A, LIGHT_GREEN, BLACK, true}, {0xDB, 0x1E, YELLOW, BLUE, true},
      {0xBF, 0x1F, WHITE, BLUE, false},       {0xE0, 0x4F, WHITE, RED, false},
      {0xB3, 0x07, GREY, BLACK, false},
  };
  bios_set_cursor_shape(0x20, 0);  // hidden
  for (size_t i = 0; i < cases.size(); i++) put(2, int(i) * 3, cases[i].character, cases[i].attribute);
  frame_draw(frame, FIRST_ON_MS);
  ASSERT_EQ(frame.width, 720);
  ASSERT_EQ(frame.height, 400);
  for (size_t i = 0; i < cases.size(); i++) {
    const CellCase& c = cases[i];
    int column = int(i) * 3;
    std::vector<uint16_t> expected = font_lines(c.character, c.ninth_repeats_eighth);
    EXPECT_EQ(cell_lines(2, column, c.foreground), expected) << "character " << int(c.character);
    for (int x = 0; x < 9; x++)
      for (int line = 0; line < 16; line++) {
        uint32_t colour = pixel(column * 9 + x, 2 * 16 + line);
        ASSERT_TRUE(colour == c.foreground || colour == c.background)
            << "character " << int(c.character) << " dot " << x << "," << line;
      }
  }
}

struct CursorCase {
  const char* name;
  uint64_t at_ms;  // when the frame is drawn
  bool hidden;     // the program hid the cursor
  bool underline;  // lines 13 and 14 show it
};

TEST_F(WindowScreen, CursorIsABlinkingUnderlineInTheForeground) {
  const std::vector<CursorCase> cases = {
      {"first phase on", FIRST_ON_MS, false, true},
      {"second phase off", FIRST_OFF_MS, false, false},
      {"third phase on again", SECOND_ON_MS, false, true},
      {"hidden cursor never shows", FIRST_ON_MS, true, false},
  };
  for (const CursorCase& c : cases) {
    machine_reset(C80);
    put(5, 10, ' ', 0x1E);
    put(5, 11, ' ', 0x1E);
    bios_set_cursor_position(5, 10);
    bios_set_cursor_shape(c.hidden ? 0x20 : 13, 14);
    frame = WindowFrame{};
    frame_draw(frame, c.at_ms);
    std::vector<uint16_t> lines = cell_lines(5, 10, YELLOW);
    uint16_t expected = c.underline ? uint16_t(0x8000 >> 13 | 0x8000 >> 14) : 0;
    EXPECT_EQ(lines, std::vector<uint16_t>(9, expected)) << c.name;
    EXPECT_EQ(cell_lines(5, 11, YELLOW), std::vector<uint16_t>(9, 0)) << c.name << ": next cell";
    EXPECT_EQ(frame.cursor_drawn, c.underline) << c.name;
  }
}

TEST_F(WindowScreen, BlinkPhasesTurnEverySixteenthOfTheFrameRate) {
  struct Phase {
    uint64_t at_ms;
    bool on;
    int wait_ms;  // until the phase turns
  };
  const std::vector<Phase> phases = {{0, true, 115},  {114, true, 1},   {115, false, 114},
                                     {228, false, 1}, {229, true, 114}, {1000, true, 29}};
  for (const Phase& p : phases) {
    EXPECT_EQ(cursor_blink_on(p.at_ms), p.on) << p.at_ms;
    EXPECT_EQ(cursor_blink_wait_ms(p.at_ms), p.wait_ms) << p.at_ms;
  }
}

TEST_F(WindowScreen, RedrawnOnlyWhenTheScreenOrTheCursorPhaseChanged) {
  put(0, 0, 'x', 0x07);
  bios_set_cursor_position(3, 3);
  bios_set_cursor_shape(13, 14);
  EXPECT_TRUE(frame_outdated(frame, FIRST_ON_MS)) << "never drawn";
  frame_draw(frame, FIRST_ON_MS);
  EXPECT_FALSE(frame_outdated(frame, FIRST_ON_MS + 10)) << "same phase, nothing written";
  EXPECT_GT(frame_wait_ms(FIRST_ON_MS), 0);
  EXPECT_TRUE(frame_outdated(frame, FIRST_OFF_MS)) << "the cursor blinked";
  frame_draw(frame, FIRST_OFF_MS);
  put(0, 0, 'y', 0x07);
  EXPECT_TRUE(frame_outdated(frame, FIRST_OFF_MS)) << "text memory written";
  frame_draw(frame, FIRST_OFF_MS);
  bios_set_cursor_position(4, 4);
  EXPECT_TRUE(frame_outdated(frame, FIRST_OFF_MS)) << "cursor moved";
  frame_draw(frame, FIRST_OFF_MS);
  video_set_palette_register(7, 0x3F);
  EXPECT_TRUE(frame_outdated(frame, FIRST_OFF_MS)) << "palette changed";
  frame_draw(frame, FIRST_OFF_MS);

  bios_set_cursor_shape(0x20, 0);
  frame_draw(frame, FIRST_OFF_MS);
  EXPECT_FALSE(frame_outdated(frame, SECOND_ON_MS)) << "a hidden cursor does not blink";
  EXPECT_EQ(frame_wait_ms(SECOND_ON_MS), -1);
}

TEST_F(WindowScreen, GraphicsModesAtTheirOwnSizeWithoutCursor) {
  struct Mode {
    VideoKind kind;
    int width, height;
  };
  const std::vector<Mode> modes = {{VideoKind::Planar16, 640, 350},
                                   {VideoKind::Cga4, 320, 200},
                                   {VideoKind::Cga2, 640, 200},
                                   {VideoKind::Hercules, 720, 348},
                                   {VideoKind::Linear256, 320, 200}};
  bios_set_cursor_shape(13, 14);
  for (const Mode& m : modes) {
    video_set_kind(m.kind);
    frame_draw(frame, FIRST_ON_MS);
    EXPECT_EQ(frame.width, m.width) << int(m.kind);
    EXPECT_EQ(frame.height, m.height) << int(m.kind);
    EXPECT_FALSE(frame.cursor_drawn) << int(m.kind);
    EXPECT_FALSE(frame_outdated(frame, FIRST_OFF_MS)) << int(m.kind) << ": no cursor to blink";
  }
}

TEST(WindowFit, ScreenKeepsFourToThreeCentred) {
  struct Fit {
    int window_width, window_height;
    ViewRect rect;
  };
  const std::vector<Fit> fits = {
      {960, 720, {0, 0, 960, 720}},   {1920, 1080, {240, 0, 1440, 1080}}, {800, 800, {0, 100, 800, 600}},
      {1000, 720, {20, 0, 960, 720}}, {641, 480, {0, 0, 640, 480}},       {640, 481, {0, 0, 640, 480}},
      {0, 0, {0, 0, 0, 0}},
  };
  for (const Fit& f : fits)
    EXPECT_EQ(fit_screen(f.window_width, f.window_height), f.rect)
        << f.window_width << "x" << f.window_height;
}

}  // namespace
