// The desktop window's frame: text cells as 9 x 16 dots against the font,
// the blinking underline cursor on the PC timer's ticks, redraws only on
// change, the pump's wait, the 4:3 fit and the title.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/frontends/window/lib/window_frame.h"
#include "platform/pc.h"
#include "platform/pc_timer.h"
#include "platform/video.h"

namespace {

// The EGA colours the text attributes below show.
constexpr uint32_t BLACK = 0x000000, BLUE = 0x0000AA, RED = 0xAA0000, GREY = 0xAAAAAA, LIGHT_GREEN = 0x55FF55,
                   YELLOW = 0xFFFF55, WHITE = 0xFFFFFF;

// Microseconds inside the first three blink phases (each three ticks of
// 54925.4 us: ticks 0-2, 3-5, 6-8).
constexpr uint64_t FIRST_ON_US = 50000, FIRST_OFF_US = 170000, SECOND_ON_US = 340000;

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
  frame_draw(frame, FIRST_ON_US);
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
  uint64_t at_us;  // when the frame is drawn
  bool hidden;     // the program hid the cursor
  bool underline;  // lines 13 and 14 show it
};

TEST_F(WindowScreen, CursorIsABlinkingUnderlineInTheForeground) {
  const std::vector<CursorCase> cases = {
      {"first phase on", FIRST_ON_US, false, true},
      {"second phase off", FIRST_OFF_US, false, false},
      {"third phase on again", SECOND_ON_US, false, true},
      {"hidden cursor never shows", FIRST_ON_US, true, false},
  };
  for (const CursorCase& c : cases) {
    machine_reset(C80);
    put(5, 10, ' ', 0x1E);
    put(5, 11, ' ', 0x1E);
    bios_set_cursor_position(5, 10);
    bios_set_cursor_shape(c.hidden ? 0x20 : 13, 14);
    frame = WindowFrame{};
    frame_draw(frame, c.at_us);
    std::vector<uint16_t> lines = cell_lines(5, 10, YELLOW);
    uint16_t expected = c.underline ? uint16_t(0x8000 >> 13 | 0x8000 >> 14) : 0;
    EXPECT_EQ(lines, std::vector<uint16_t>(9, expected)) << c.name;
    EXPECT_EQ(cell_lines(5, 11, YELLOW), std::vector<uint16_t>(9, 0)) << c.name << ": next cell";
    EXPECT_EQ(frame.cursor_drawn, c.underline) << c.name;
  }
}

TEST(WindowCursorBlink, PhasesTurnEveryThirdTickAndOnlyWhenATickBegins) {
  struct Phase {
    uint64_t at_us;
    bool on;
  };
  // Ticks 3 and 6 begin at 164777 and 329553 us; 10 s is in tick 182, phase 60.
  const std::vector<Phase> phases = {{0, true},       {164776, true}, {164777, false},
                                     {329552, false}, {329553, true}, {10000000, true}};
  for (const Phase& p : phases) EXPECT_EQ(cursor_blink_on(p.at_us), p.on) << p.at_us;
  // Within a tick the phase stays as it began, so the pump's wake-up at
  // each tick is all the cursor needs.
  for (uint64_t us = 0; us < 3000000; us += 997) {
    uint64_t last_of_tick = us + us_until_next_tick(us) - 1;
    ASSERT_EQ(cursor_blink_on(us), cursor_blink_on(last_of_tick)) << us;
  }
}

TEST(WindowPump, WaitsNoLongerThanUntilTheNextTickBegins) {
  struct Wait {
    int wait_ms;     // what the program asks for
    uint64_t at_us;  // now
    int expected_ms;
  };
  const std::vector<Wait> waits = {
      {5, 0, 5},         {55, 0, 55},  {1000, 0, 55}, {1000, 54000, 1},
      {1000, 54926, 55}, {0, 1000, 0}, {-1, 1000, 0}, {30, 40000, 15},
  };
  for (const Wait& w : waits)
    EXPECT_EQ(pump_wait_ms(w.wait_ms, w.at_us), w.expected_ms) << w.wait_ms << " ms at " << w.at_us;
  // A whole wait of a long request ends inside the next tick, not in this one and not past the next.
  for (uint64_t us = 0; us < 2000000; us += 1013) {
    int wait = pump_wait_ms(1000, us);
    ASSERT_EQ(ticks_in_us(us + uint64_t(wait) * 1000), ticks_in_us(us) + 1) << us;
  }
}

TEST_F(WindowScreen, RedrawnOnlyWhenTheScreenOrTheCursorPhaseChanged) {
  put(0, 0, 'x', 0x07);
  bios_set_cursor_position(3, 3);
  bios_set_cursor_shape(13, 14);
  EXPECT_TRUE(frame_outdated(frame, FIRST_ON_US)) << "never drawn";
  EXPECT_TRUE(frame_draw(frame, FIRST_ON_US)) << "the first frame";
  EXPECT_FALSE(frame_outdated(frame, FIRST_ON_US + 10000)) << "same phase, nothing written";
  EXPECT_TRUE(frame_outdated(frame, FIRST_OFF_US)) << "the cursor blinked";
  EXPECT_TRUE(frame_draw(frame, FIRST_OFF_US));

  // Each step, in order, on the same frame: whether it counts as a change of the picture.
  struct Step {
    const char* name;
    void (*apply)(WindowScreen&);
    bool changed;
  };
  const std::vector<Step> steps = {
      {"the same character written again", [](WindowScreen& t) { t.put(0, 0, 'x', 0x07); }, false},
      {"another character", [](WindowScreen& t) { t.put(0, 0, 'y', 0x07); }, true},
      {"the same palette value set again", [](WindowScreen&) { video_set_palette_register(7, 0x07); }, false},
      {"a palette colour changed", [](WindowScreen&) { video_set_palette_register(7, 0x3F); }, true},
      {"cursor moved while its phase is off", [](WindowScreen&) { bios_set_cursor_position(4, 4); }, false},
      {"cursor hidden while its phase is off", [](WindowScreen&) { bios_set_cursor_shape(0x20, 0); }, false},
      {"a graphics mode", [](WindowScreen&) { video_set_kind(VideoKind::Planar16); }, true},
      {"the same mode set again", [](WindowScreen&) { video_set_kind(VideoKind::Planar16); }, false},
      {"a pixel written", [](WindowScreen&) { pokeb(0xA000, 0, 0x80); }, true},
      {"the same pixel written again", [](WindowScreen&) { pokeb(0xA000, 0, 0x80); }, false},
  };
  for (const Step& step : steps) {
    step.apply(*this);
    EXPECT_EQ(frame_draw(frame, FIRST_OFF_US), step.changed) << step.name;
    EXPECT_FALSE(frame_outdated(frame, FIRST_OFF_US)) << step.name << ": drawn";
  }
  EXPECT_FALSE(frame_outdated(frame, SECOND_ON_US)) << "no cursor to blink on the graphics screen";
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
    frame_draw(frame, FIRST_ON_US);
    EXPECT_EQ(frame.width, m.width) << int(m.kind);
    EXPECT_EQ(frame.height, m.height) << int(m.kind);
    EXPECT_FALSE(frame.cursor_drawn) << int(m.kind);
    EXPECT_FALSE(frame_outdated(frame, FIRST_OFF_US)) << int(m.kind) << ": no cursor to blink";
  }
}

TEST(WindowFit, ScreenKeepsFourToThreeCentred) {
  struct Fit {
    int window_width, window_height;
    ViewRect rect;
  };
  const std::vector<Fit> fits = {
      {960, 720, {0, 0, 960, 720}},     {1920, 1080, {240, 0, 1440, 1080}},
      {800, 800, {0, 100, 800, 600}},   {1000, 720, {20, 0, 960, 720}},
      {641, 480, {0, 0, 640, 480}},     {640, 481, {0, 0, 640, 480}},
      {1280, 1024, {0, 32, 1280, 960}}, {3840, 2160, {480, 0, 2880, 2160}},
      {1366, 768, {171, 0, 1024, 768}}, {2560, 1600, {213, 0, 2133, 1600}},
      {320, 1000, {0, 380, 320, 240}},  {0, 0, {0, 0, 0, 0}},
      {-5, 100, {0, 0, 0, 0}},
  };
  for (const Fit& f : fits)
    EXPECT_EQ(fit_screen(f.window_width, f.window_height), f.rect)
        << f.window_width << "x" << f.window_height;
}

TEST(WindowFit, WholePictureInsideAnyWindowOrFullScreen) {
  // Every size from a small window to beyond 8K: the picture lies inside
  // the window, touches two opposite edges, is 4:3 to within a pixel, and
  // its margins differ by at most one pixel.
  for (int width = 64; width <= 8000; width += 37)
    for (int height = 48; height <= 5000; height += 41) {
      ViewRect r = fit_screen(width, height);
      ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= width && r.y + r.height <= height)
          << width << "x" << height;
      ASSERT_TRUE(r.width == width || r.height == height) << width << "x" << height;
      ASSERT_LE(std::abs(int64_t(r.width) * 3 - int64_t(r.height) * 4), 4) << width << "x" << height;
      ASSERT_LE(std::abs((width - r.x - r.width) - r.x), 1) << width << "x" << height;
      ASSERT_LE(std::abs((height - r.y - r.height) - r.y), 1) << width << "x" << height;
    }
}

// A frame of the given size whose every pixel tells its own place.
WindowFrame numbered_frame(int width, int height) {
  WindowFrame frame{};
  frame.width = width;
  frame.height = height;
  frame.drawn = true;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) frame.pixels.push_back(uint32_t(y) << 12 | uint32_t(x));
  return frame;
}

TEST(WindowScale, EachWindowPixelShowsTheFramePixelUnderItsCentre) {
  struct Scale {
    int frame_width, frame_height, window_width, window_height;
  };
  const std::vector<Scale> scales = {{720, 400, 960, 720},
                                     {640, 350, 1280, 1024},
                                     {320, 200, 3840, 2160},
                                     {720, 348, 640, 480},
                                     {640, 200, 333, 777}};
  for (const Scale& sc : scales) {
    WindowFrame frame = numbered_frame(sc.frame_width, sc.frame_height);
    ViewRect fit = fit_screen(sc.window_width, sc.window_height);
    std::vector<uint32_t> out;
    int first = -1, rows = -1;
    scale_rows(frame, fit, 0, frame.height, out, &first, &rows);
    ASSERT_EQ(first, 0);
    ASSERT_EQ(rows, fit.height);
    ASSERT_EQ(out.size(), size_t(fit.width) * fit.height);
    for (int y = 0; y < fit.height; y++)
      for (int x = 0; x < fit.width; x++) {
        // The centre of window pixel (x, y), in frame pixels.
        double fx = (x + 0.5) * frame.width / fit.width, fy = (y + 0.5) * frame.height / fit.height;
        uint32_t expected = uint32_t(fy) << 12 | uint32_t(fx);
        ASSERT_EQ(out[size_t(y) * fit.width + x], expected)
            << sc.frame_width << "x" << sc.frame_height << " in " << sc.window_width << "x"
            << sc.window_height << " at " << x << "," << y;
      }
  }
}

TEST(WindowScale, ABandOfRowsPaintsExactlyTheWindowRowsThatShowIt) {
  WindowFrame frame = numbered_frame(720, 400);
  for (ViewRect fit : {fit_screen(960, 720), fit_screen(1280, 1024), fit_screen(500, 300)}) {
    std::vector<uint32_t> whole, band;
    int first = 0, rows = 0;
    scale_rows(frame, fit, 0, frame.height, whole, &first, &rows);
    struct Band {
      int top, end;
    };
    for (Band b :
         std::vector<Band>{{0, 1}, {13 * 16 + 13, 13 * 16 + 15}, {8, 338}, {399, 400}, {0, 400}, {5, 5}}) {
      scale_rows(frame, fit, b.top, b.end, band, &first, &rows);
      ASSERT_EQ(band.size(), size_t(rows) * fit.width);
      // The band is the whole picture's rows first ... first + rows - 1 ...
      for (int i = 0; i < rows * fit.width; i++)
        ASSERT_EQ(band[size_t(i)], whole[size_t(first) * fit.width + i]) << b.top << "-" << b.end;
      // ... and those are all the rows that show a frame row of the band.
      for (int y = 0; y < fit.height; y++) {
        int row = int(whole[size_t(y) * fit.width] >> 12);
        bool shows = row >= b.top && row < b.end;
        ASSERT_EQ(shows, y >= first && y < first + rows) << b.top << "-" << b.end << ": window row " << y;
      }
    }
  }
}

TEST_F(WindowScreen, ChangedRowsAreTheBandThatDiffers) {
  bios_set_cursor_shape(0x20, 0);
  frame_draw(frame, FIRST_ON_US);
  EXPECT_EQ(frame.changed_top, 0) << "a first frame changes all of it";
  EXPECT_EQ(frame.changed_end, 400);
  put(3, 5, 'A', 0x07);
  put(6, 70, '_', 0x07);
  ASSERT_TRUE(frame_draw(frame, FIRST_ON_US));
  // 'A' has dots from its cell's line 2, '_' only on line 13 (of 0 ... 15).
  EXPECT_EQ(frame.changed_top, 3 * 16 + 2);
  EXPECT_EQ(frame.changed_end, 6 * 16 + 14);
  bios_set_cursor_position(10, 0);
  bios_set_cursor_shape(13, 14);
  ASSERT_TRUE(frame_draw(frame, FIRST_ON_US));
  EXPECT_EQ(frame.changed_top, 10 * 16 + 13) << "only the cursor's lines";
  EXPECT_EQ(frame.changed_end, 10 * 16 + 15);
  video_set_kind(VideoKind::Cga4);
  ASSERT_TRUE(frame_draw(frame, FIRST_ON_US));
  EXPECT_EQ(frame.changed_top, 0) << "a new size changes all of it";
  EXPECT_EQ(frame.changed_end, 200);
}

TEST(WindowTitle, NamesTheImageOnShowOrTheProgram) {
  EXPECT_STREQ(window_title(""), "KESTROVA");
  EXPECT_STREQ(window_title(nullptr), "KESTROVA");
  EXPECT_STREQ(window_title("KESTROVA - Reference"), "KESTROVA - Reference");
  EXPECT_STREQ(window_title("KESTROVA - Source"), "KESTROVA - Source");
}

}  // namespace
