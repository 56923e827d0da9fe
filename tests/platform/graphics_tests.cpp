// The graphics library: drivers and modes that initgraph accepts and the
// codes it refuses with, the text mode it returns to, user drivers, and the
// drawing operations in the memory layout of every mode: pixels, bars with
// both corners, screen blocks, pages, text and palettes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/pc.h"
#include "platform/video.h"

namespace {

constexpr int VGA256_DRIVER = 134;

class Graphics : public ::testing::Test {
 protected:
  void SetUp() override {
    graphics_reset();
    machine_reset(3);
  }
  void TearDown() override { graphics_reset(); }
  // Opens the library in a mode; the 256-colour driver is registered first.
  static void open(int driver, int mode) {
    if (driver == VGA256_DRIVER) installuserdriver("VGA256", nullptr);
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk) << "driver " << driver << " mode " << mode;
  }
};

TEST_F(Graphics, InitgraphAcceptsEachDriversModesAndRefusesOthers) {
  struct Case {
    const char* name;
    int driver, mode;
    const char* user_driver;  // registered first (null: none)
    int result;
    VideoKind kind = VideoKind::Text;  // the rest only when it succeeds
    int maxx = 0, maxy = 0, maxcolor = 0;
  };
  const std::vector<Case> cases = {
      {"CGA palette 1", CGA, 1, nullptr, grOk, VideoKind::Cga4, 319, 199, 3},
      {"CGA two colours", CGA, 4, nullptr, grOk, VideoKind::Cga2, 639, 199, 1},
      {"CGA has no mode 5", CGA, 5, nullptr, grInvalidMode},
      {"EGA 640 x 350", EGA, 1, nullptr, grOk, VideoKind::Planar16, 639, 349, 15},
      {"EGA64 640 x 350 in 4 colours", EGA64, 1, nullptr, grOk, VideoKind::Planar16, 639, 349, 3},
      {"EGAMONO has only mode 3", EGAMONO, 1, nullptr, grInvalidMode},
      {"Hercules", HERCMONO, 0, nullptr, grOk, VideoKind::Hercules, 719, 347, 1},
      {"VGA 640 x 350", VGA, 1, nullptr, grOk, VideoKind::Planar16, 639, 349, 15},
      {"VGA 640 x 480", VGA, 2, nullptr, grOk, VideoKind::Planar16, 639, 479, 15},
      {"VGA has no mode 3", VGA, 3, nullptr, grInvalidMode},
      {"a driver without a file", IBM8514, 0, nullptr, grFileNotFound},
      {"no such driver", 11, 0, nullptr, grInvalidDriver},
      {"a negative driver", -3, 0, nullptr, grInvalidDriver},
      {"first user driver, none registered", VGA256_DRIVER, 0, nullptr, grInvalidDriver},
      {"VGA256 registered", VGA256_DRIVER, 0, "VGA256", grOk, VideoKind::Linear256, 319, 199, 255},
      {"VGA256 has only mode 0", VGA256_DRIVER, 1, "VGA256", grInvalidMode},
      {"a user driver without a file", VGA256_DRIVER, 0, "OTHER", grFileNotFound},
      {"detection finds VGA, its highest mode", DETECT, 0, nullptr, grOk, VideoKind::Planar16, 639, 479, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    graphics_reset();
    machine_reset(3);
    if (c.user_driver) installuserdriver(c.user_driver, nullptr);
    int driver = c.driver, mode = c.mode;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), c.result);
    if (c.result != grOk) {
      EXPECT_EQ(video_state().kind, VideoKind::Text);
      EXPECT_EQ(driver, c.driver) << "a refusal leaves the driver as passed";
      continue;
    }
    EXPECT_EQ(video_state().kind, c.kind);
    EXPECT_EQ(getmaxx(), c.maxx);
    EXPECT_EQ(getmaxy(), c.maxy);
    EXPECT_EQ(getmaxcolor(), c.maxcolor);
    EXPECT_EQ(video_state().width, c.maxx + 1);
    EXPECT_EQ(video_state().height, c.maxy + 1);
    closegraph();
  }
}

TEST_F(Graphics, DetectionAndFailuresThatTestsChoose) {
  int driver = 0, mode = 0;
  detectgraph(&driver, &mode);
  EXPECT_EQ(driver, VGA);
  EXPECT_EQ(mode, 2);
  graphics_set_detected(CGA, 4);
  detectgraph(&driver, &mode);
  EXPECT_EQ(driver, CGA);
  driver = DETECT;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(graphresult(), grOk);
  EXPECT_EQ(driver, CGA) << "initgraph tells what it detected";
  EXPECT_EQ(getmaxx(), 639);
  closegraph();

  graphics_set_detected(grNotDetected, 0);
  driver = DETECT;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(graphresult(), grNotDetected);

  graphics_fail_init(grNoLoadMem);
  driver = VGA, mode = 1;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(graphresult(), grNoLoadMem);
  EXPECT_EQ(graphresult(), grOk) << "reading the result clears it";
  EXPECT_EQ(video_state().kind, VideoKind::Text);
  EXPECT_EQ(driver, VGA);
  graphics_fail_init(grOk);
  initgraph(&driver, &mode, "");
  EXPECT_EQ(graphresult(), grOk);
}

TEST_F(Graphics, UserDriversAreNumberedInTheOrderRegistered) {
  EXPECT_EQ(installuserdriver("VGA256", nullptr), 134);
  EXPECT_EQ(installuserdriver("vga256", nullptr), 134) << "a name is registered once";
  EXPECT_EQ(installuserdriver("OTHER", nullptr), 135);
  EXPECT_EQ(graphresult(), grOk);
  graphics_fail_register(grFileNotFound);
  EXPECT_EQ(installuserdriver("THIRD", nullptr), grFileNotFound);
  EXPECT_EQ(graphresult(), grFileNotFound);
  graphics_fail_register(grOk);
  open(VGA256_DRIVER, 0);
  closegraph();
  int driver = VGA256_DRIVER, mode = 0;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(graphresult(), grOk) << "the registration outlives closegraph";
}

TEST_F(Graphics, ErrorTextsForEveryCode) {
  const std::vector<int> codes = {
      grOk,        grNoInitGraph, grNotDetected,    grFileNotFound,  grInvalidDriver, grNoLoadMem,
      grNoScanMem, grNoFloodMem,  grFontNotFound,   grNoFontMem,     grInvalidMode,   grError,
      grIOerror,   grInvalidFont, grInvalidFontNum, grInvalidVersion};
  std::vector<std::string> texts;
  for (int code : codes) {
    const char* text = grapherrormsg(code);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(std::strlen(text), 5u) << code;
    EXPECT_LE(std::strlen(text), 65u) << code << ": one line of the alert box";
    for (const std::string& other : texts) EXPECT_NE(other, text) << code;
    texts.push_back(text);
  }
  EXPECT_NE(grapherrormsg(-99), nullptr);
}

TEST_F(Graphics, RestoreGoesBackToTheTextModeBeforeInitgraph) {
  for (int text_mode : {C80, MONO, BW80}) {
    SCOPED_TRACE("text mode " + std::to_string(text_mode));
    graphics_reset();
    machine_reset(text_mode);
    open(VGA, 1);
    putpixel(5, 5, 9);
    restorecrtmode();
    EXPECT_EQ(bios_get_video_mode(), text_mode);
    EXPECT_EQ(video_state().kind, VideoKind::Text);
    EXPECT_EQ(video_state().text_mode, text_mode);
    setgraphmode(1);
    EXPECT_EQ(graphresult(), grOk);
    EXPECT_EQ(video_state().kind, VideoKind::Planar16);
    EXPECT_EQ(getpixel(5, 5), 0) << "setgraphmode clears the screen";
    closegraph();
    EXPECT_EQ(bios_get_video_mode(), text_mode);
  }
  setgraphmode(1);
  EXPECT_EQ(graphresult(), grNoInitGraph);
  open(CGA, 1);
  setgraphmode(7);
  EXPECT_EQ(graphresult(), grInvalidMode);
  EXPECT_EQ(getmaxx(), 319) << "the mode in force stays";
  setgraphmode(4);
  EXPECT_EQ(getmaxx(), 639);
}

// A mode to draw in and what one of its pixels looks like in video memory.
struct DrawMode {
  const char* name;
  int driver, mode;
  int x, y, colour;             // a pixel
  int (*stored)(int x, int y);  // its colour read from video memory
  int u;                        // the cross-hair unit, pixel_height of the layout
};

int cga4_stored(int x, int y) {
  return (peekb(0xB800, (uint16_t)(0x2000 * (y % 2) + 80 * (y / 2) + x / 4)) >> (6 - 2 * (x % 4))) & 3;
}
int cga2_stored(int x, int y) {
  return (peekb(0xB800, (uint16_t)(0x2000 * (y % 2) + 80 * (y / 2) + x / 8)) >> (7 - x % 8)) & 1;
}
int herc_stored(int x, int y) {
  return (peekb(0xB000, (uint16_t)(0x2000 * (y % 4) + 90 * (y / 4) + x / 8)) >> (7 - x % 8)) & 1;
}
int planar_stored(int x, int y) {
  int colour = 0;
  for (int plane = 0; plane < 4; plane++)
    colour |= ((video_plane_byte(plane, 80 * y + x / 8) >> (7 - x % 8)) & 1) << plane;
  return colour;
}
int linear_stored(int x, int y) {
  return peekb(0xA000, (uint16_t)(320 * y + x));
}

const std::vector<DrawMode> DRAW_MODES = {
    {"CGA 4 colours", CGA, 1, 5, 3, 2, cga4_stored, 1},
    {"CGA 2 colours", CGA, 4, 9, 3, 1, cga2_stored, 1},
    {"Hercules", HERCMONO, 0, 13, 7, 1, herc_stored, 2},
    {"VGA planar", VGA, 1, 17, 4, 9, planar_stored, 2},
    {"EGA planar", EGA, 1, 630, 349, 6, planar_stored, 2},
    {"256 colours", VGA256_DRIVER, 0, 100, 50, 200, linear_stored, 1},
};

TEST_F(Graphics, PixelsLandInEachModesOwnLayout) {
  for (const DrawMode& m : DRAW_MODES) {
    SCOPED_TRACE(m.name);
    open(m.driver, m.mode);
    putpixel(m.x, m.y, m.colour);
    EXPECT_EQ(m.stored(m.x, m.y), m.colour);
    EXPECT_EQ(getpixel(m.x, m.y), m.colour);
    EXPECT_EQ(m.stored(m.x - 1, m.y), 0) << "the neighbour";
    putpixel(getmaxx() + 1, 0, 1);
    putpixel(-1, 0, 1);
    EXPECT_EQ(getpixel(-1, 0), 0) << "off the screen nothing is drawn or read";
    closegraph();
  }
}

TEST_F(Graphics, BarCoversBothCornersAndEmptyFillErases) {
  for (const DrawMode& m : DRAW_MODES) {
    SCOPED_TRACE(m.name);
    open(m.driver, m.mode);
    int colour = getmaxcolor();
    setfillstyle(SOLID_FILL, colour);
    bar(10, 5, 20, 9);
    int painted = 0;
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 30; x++) {
        bool inside = x >= 10 && x <= 20 && y >= 5 && y <= 9;
        EXPECT_EQ(m.stored(x, y), inside ? colour : 0) << x << ", " << y;
        painted += m.stored(x, y) != 0;
      }
    EXPECT_EQ(painted, 11 * 5);
    setfillstyle(EMPTY_FILL, colour);
    bar(10, 5, 19, 9);
    EXPECT_EQ(m.stored(10, 5), 0);
    EXPECT_EQ(m.stored(19, 9), 0);
    EXPECT_EQ(m.stored(20, 9), colour) << "the column right of the erased bar";
    setfillstyle(5, colour);
    EXPECT_EQ(graphresult(), grError) << "a pattern the library does not draw";
    closegraph();
  }
}

TEST_F(Graphics, ScreenBlockRoundTripsAndTheCrosshairBlockFits) {
  for (const DrawMode& m : DRAW_MODES) {
    SCOPED_TRACE(m.name);
    open(m.driver, m.mode);
    int colours = getmaxcolor() + 1;
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 40; x++) putpixel(x, y, (x * 7 + y * 3) % colours);
    // The cross-hair's block: 5u x 5u pixels.
    int left = 9, top = 7, right = left + 5 * m.u - 1, bottom = top + 5 * m.u - 1;
    unsigned size = imagesize(left, top, right, bottom);
    ASSERT_LE(size, 128u);
    std::vector<uint8_t> block(size + 16, 0xEE);
    getimage(left, top, right, bottom, block.data());
    EXPECT_EQ(block[size], 0xEE) << "getimage writes imagesize bytes";
    std::vector<int> before;
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 40; x++) before.push_back(getpixel(x, y));
    setfillstyle(SOLID_FILL, 1);
    bar(left, top, right, bottom);
    putimage(left, top, block.data(), COPY_PUT);
    std::vector<int> after;
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 40; x++) after.push_back(getpixel(x, y));
    EXPECT_EQ(after, before);
    putimage(20, 20, block.data(), XOR_PUT);
    putimage(20, 20, block.data(), XOR_PUT);
    EXPECT_EQ(getpixel(20 + m.u, 20 + m.u), ((20 + m.u) * 7 + (20 + m.u) * 3) % colours)
        << "XOR twice undoes";
    putimage(30, 1, block.data(), COPY_PUT);
    EXPECT_EQ(getpixel(30 + 2, 1 + 3), getpixel(left + 2, top + 3)) << "the block put elsewhere";
    closegraph();
  }
}

TEST_F(Graphics, PageOneLiesAtSegmentA800) {
  open(VGA, 1);
  setactivepage(1);
  uint64_t before = video_state().generation;
  putpixel(0, 1, 15);
  EXPECT_EQ(video_state().generation, before) << "drawing on the hidden page shows nothing";
  for (int plane = 0; plane < 4; plane++) {
    EXPECT_EQ(video_plane_byte(plane, 0x8000 + 80), 0x80) << "plane " << plane;
    EXPECT_EQ(video_plane_byte(plane, 80), 0x00) << "page 0, plane " << plane;
  }
  (void)peekb(0xA800, 80);
  EXPECT_EQ(video_latch(3), 0x80) << "the program reads it at A800h:0050h";
  EXPECT_EQ(getpixel(0, 1), 15);
  setactivepage(0);
  EXPECT_EQ(getpixel(0, 1), 0);
  setvisualpage(1);
  EXPECT_EQ(video_state().visual_page, 1);
  EXPECT_EQ(video_state().generation, before + 1) << "a flip is one change";
  setvisualpage(2);
  EXPECT_EQ(video_state().visual_page, 1) << "there is no page 2";
  closegraph();
  open(CGA, 1);
  setactivepage(1);
  putpixel(0, 0, 3);
  EXPECT_EQ(cga4_stored(0, 0), 3) << "CGA has one page";
}

TEST_F(Graphics, TextInTheEightByEightFont) {
  for (const DrawMode& m : DRAW_MODES) {
    SCOPED_TRACE(m.name);
    open(m.driver, m.mode);
    EXPECT_EQ(textheight("A"), 8);
    EXPECT_EQ(textwidth("Pixel:"), 48);
    EXPECT_EQ(textwidth(""), 0);
    int background = getmaxcolor() == 1 ? 0 : 1;
    setfillstyle(SOLID_FILL, background);
    bar(0, 0, 30, 12);
    outtextxy(3, 2, "AB");
    for (int k = 0; k < 2; k++)
      for (int line = 0; line < 8; line++)
        for (int column = 0; column < 8; column++) {
          bool dot = FONT_8X8['A' + k][line] & (0x80 >> column);
          EXPECT_EQ(getpixel(3 + 8 * k + column, 2 + line), dot ? getmaxcolor() : background)
              << "glyph " << k << " line " << line << " column " << column;
        }
    closegraph();
  }
}

TEST_F(Graphics, PaletteRegistersChangeAsAsked) {
  open(VGA, 1);
  PaletteType palette = {3, {0x3F, 0x10, -1, 0x22}};
  setallpalette(&palette);
  EXPECT_EQ(video_palette_register(0), 0x3F);
  EXPECT_EQ(video_palette_register(1), 0x10);
  EXPECT_EQ(video_palette_register(2), 0x02) << "-1 keeps an entry";
  EXPECT_EQ(video_palette_register(3), 0x03) << "beyond the count";
  setpalette(5, 0x2A);
  EXPECT_EQ(video_palette_register(5), 0x2A);
  setpalette(16, 1);
  EXPECT_EQ(graphresult(), grError);
  closegraph();
  EXPECT_EQ(video_palette_register(0), 0x00) << "the text mode brings the standard colours back";
  open(VGA256_DRIVER, 0);
  setpalette(200, 200);
  EXPECT_EQ(graphresult(), grOk) << "every colour of the 256-colour mode";
}

// The texts of visible records, oldest first.
std::vector<std::string> visible_texts() {
  std::vector<std::string> texts;
  for (const DrawnText& t : graphics_visible_texts()) texts.push_back(t.text);
  return texts;
}

// A pixel of the box of a one-glyph text at (x, y) that the glyph sets, or leaves unset.
void glyph_pixel(char c, bool set, int* column, int* line) {
  for (*line = 0; *line < 8; (*line)++)
    for (*column = 0; *column < 8; (*column)++)
      if (bool(FONT_8X8[uint8_t(c)][*line] & (0x80 >> *column)) == set) return;
}

TEST_F(Graphics, TextsAreKeptWhileTheFontsPixelsShowThem) {
  for (const DrawMode& m : DRAW_MODES) {
    SCOPED_TRACE(m.name);
    open(m.driver, m.mode);
    outtextxy(16, 24, "Pixel:");
    std::vector<DrawnText> texts = graphics_visible_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].x, 16);
    EXPECT_EQ(texts[0].y, 24);
    EXPECT_EQ(texts[0].size, 8);
    EXPECT_EQ(texts[0].colour, getmaxcolor());
    EXPECT_EQ(texts[0].page, 0);
    EXPECT_EQ(texts[0].text, "Pixel:");
    int column, line;
    glyph_pixel('P', false, &column, &line);
    putpixel(16 + column, 24 + line, 1);
    EXPECT_EQ(visible_texts(), std::vector<std::string>{"Pixel:"}) << "a pixel between the strokes";
    glyph_pixel('P', true, &column, &line);
    putpixel(16 + column, 24 + line, 0);
    EXPECT_TRUE(graphics_visible_texts().empty()) << "a stroke of the P erased";
    closegraph();
  }
}

TEST_F(Graphics, DrawingOverATextTakesItAway) {
  static std::vector<uint8_t> empty_block(512);
  struct Case {
    const char* name;
    std::function<void()> draw;            // after "Value   : 41" at (0, 40) and "Mag." at (0, 64)
    std::vector<std::string> still_shown;  // oldest first
  };
  const std::vector<Case> cases = {
      {"an empty bar across part of it", [] { bar(8, 40, 15, 47); }, {"Mag."}},
      {"the value cleared and drawn again",
       [] {
         bar(72, 40, 96, 48);
         outtextxy(72, 40, " 42");
       },
       {"Mag.", " 42"}},
      {"a text drawn across it, not cleared first", [] { outtextxy(4, 44, "X"); }, {"Mag.", "X"}},
      {"a solid bar of its colour across it",
       [] {
         setfillstyle(SOLID_FILL, 15);
         bar(0, 40, 30, 47);
       },
       {"Mag."}},
      {"a bar just below it", [] { bar(0, 48, 120, 63); }, {"Value   : 41", "Mag."}},
      {"the same text elsewhere",
       [] { outtextxy(200, 40, "Value   : 41"); },
       {"Value   : 41", "Mag.", "Value   : 41"}},
      {"a screen block put over it",
       [] {
         getimage(300, 100, 331, 107, empty_block.data());
         putimage(24, 40, empty_block.data(), COPY_PUT);
       },
       {"Mag."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(VGA, 1);
    setfillstyle(EMPTY_FILL, 0);
    outtextxy(0, 40, "Value   : 41");
    outtextxy(0, 64, "Mag.");
    c.draw();
    EXPECT_EQ(visible_texts(), c.still_shown);
    closegraph();
  }
}

TEST_F(Graphics, TextsBelongToThePageTheyWereDrawnOn) {
  open(VGA, 1);
  setactivepage(1);
  outtextxy(0, 0, "Source");
  setactivepage(0);
  outtextxy(0, 0, "Reference");
  EXPECT_EQ(visible_texts(), std::vector<std::string>{"Reference"});
  setvisualpage(1);
  EXPECT_EQ(visible_texts(), std::vector<std::string>{"Source"})
      << "a text on the other page is not drawn over";
  EXPECT_EQ(graphics_visible_texts()[0].page, 1);
}

TEST_F(Graphics, EnteringOrLeavingAModeForgetsTheRecords) {
  open(VGA, 1);
  setfillstyle(SOLID_FILL, 15);
  outtextxy(0, 0, "Note");
  bar(100, 100, 109, 101);
  setgraphmode(1);
  EXPECT_TRUE(graphics_visible_texts().empty());
  EXPECT_TRUE(graphics_visible_marks().empty());
  outtextxy(0, 0, "Note");
  restorecrtmode();
  EXPECT_TRUE(graphics_visible_texts().empty()) << "in the text mode";
  setgraphmode(1);
  EXPECT_TRUE(graphics_visible_texts().empty()) << "back in graphics";
}

TEST_F(Graphics, SmallSolidBarsAreMarksWhileWhole) {
  struct Case {
    const char* name;
    int pattern, colour, left, top, right, bottom;
    bool mark;
  };
  const std::vector<Case> cases = {
      {"the cross-hair's horizontal arm", SOLID_FILL, 15, 100, 104, 109, 105, true},
      {"its vertical arm", SOLID_FILL, 15, 104, 100, 105, 109, true},
      {"sixteen pixels wide", SOLID_FILL, 3, 0, 0, 15, 15, true},
      {"seventeen pixels wide", SOLID_FILL, 15, 0, 0, 16, 1, false},
      {"an empty bar", EMPTY_FILL, 15, 100, 104, 109, 105, false},
      {"a solid bar of colour 0", SOLID_FILL, 0, 100, 104, 109, 105, false},
      {"corners swapped: nothing drawn", SOLID_FILL, 15, 109, 105, 100, 104, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(VGA, 1);
    setfillstyle(c.pattern, c.colour);
    bar(c.left, c.top, c.right, c.bottom);
    std::vector<DrawnMark> marks = graphics_visible_marks();
    ASSERT_EQ(marks.size(), c.mark ? 1u : 0u);
    if (!c.mark) continue;
    EXPECT_EQ(marks[0].left, c.left);
    EXPECT_EQ(marks[0].bottom, c.bottom);
    EXPECT_EQ(marks[0].colour, c.colour);
    putpixel(c.right, c.bottom, 0);
    EXPECT_TRUE(graphics_visible_marks().empty()) << "one pixel of it erased";
  }
}

// The cross-hair over a field of its own colour (a saturated star) and put
// back as it was saved: the pixels under the arms still hold the arms'
// colour, but no mark is drawn there any more.
TEST_F(Graphics, AMarkThatAPutImageCoversIsGone) {
  open(VGA, 1);
  setfillstyle(SOLID_FILL, 15);
  for (int y = 90; y < 130; y += 10) bar(90, y, 129, y + 9);
  std::vector<uint8_t> saved(imagesize(100, 100, 109, 109));
  getimage(100, 100, 109, 109, saved.data());
  bar(100, 104, 109, 105);
  bar(104, 100, 105, 109);
  ASSERT_EQ(graphics_visible_marks().size(), 2u) << "the arms show while drawn";
  putimage(100, 100, saved.data(), COPY_PUT);
  EXPECT_TRUE(graphics_visible_marks().empty());
  bar(120, 104, 129, 105);
  putimage(100, 100, saved.data(), COPY_PUT);
  EXPECT_EQ(graphics_visible_marks().size(), 1u) << "a mark beside the put image stays";
}

}  // namespace
