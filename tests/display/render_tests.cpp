// The rendering pipeline's display levels, read from row_buffer after each
// row (the adapter is left unset, so no frame writer runs), against levels
// worked by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "display/blink.h"
#include "display/frame_writers.h"
#include "display/render.h"
#include "platform/graphics.h"
#include "tests/support/graphics_screen.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/program_fixture.h"

namespace {

class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    use_test_buffers();
    std::memset(reference_pixels, 0, sizeof reference_pixels);
    std::memset(source_pixels, 0, sizeof source_pixels);
    active_adapter = 0;  // no frame writer
    max_level = 60;
    image_left = 250;
    image_top = 8;
    Image = 0;
    Auto_contrast = Smoothing = Negative = 0;
    Contrast_background = 0;
    Contrast_range = 255;
  }
  // Renders one row on the row path and returns its levels.
  static std::vector<int> levels_of_row(int16_t row) {
    render_row(row, 192, 0);
    return std::vector<int>(row_buffer, row_buffer + 192);
  }
};

TEST_F(Render, StretchEdgesGiveZeroAtTheBackgroundAndTopAtBackgroundPlusRange) {
  // Pixels 40 (background), 41, 49, 50 (background + range), 51, 255, 0.
  const uint8_t pixels[] = {40, 41, 49, 50, 51, 255, 0};
  const int whole_frame[] = {0, 6, 54, 60, 60, 60, 0};  // (d * (60 * 256 / 10)) >> 8
  const int row_path[] = {0, 6, 54, 60, 60, 60, 0};     // d * 60 / 10
  for (size_t i = 0; i < sizeof pixels; ++i) reference_pixels[i] = pixels[i];
  stretch_frame(reference_pixels, work_buffer, 40, 10, 60, 60 * 256 / 10);
  Contrast_background = 40;
  Contrast_range = 10;
  std::vector<int> row = levels_of_row(0);
  for (size_t i = 0; i < sizeof pixels; ++i) {
    EXPECT_EQ(work_buffer[i], whole_frame[i]) << "pixel " << int(pixels[i]);
    EXPECT_EQ(row[i], row_path[i]) << "pixel " << int(pixels[i]);
  }
}

TEST_F(Render, ThePathsDifferByOneLevelWhereTheMultiplierRoundsDown) {
  struct PathCase {
    int16_t top, range;
    uint8_t d;
    int whole_frame, row_path;
  };
  const std::vector<PathCase> cases = {
      {60, 9, 3, 19, 20},         // 3 * 1706 >> 8 against 3 * 60 / 9
      {255, 200, 150, 191, 191},  // 150 * 326 >> 8 and 150 * 255 / 200 agree
      {255, 200, 40, 50, 51},     // 40 * 326 >> 8 against 40 * 255 / 200
      {60, 10, 5, 30, 30},
  };
  for (const auto& c : cases) {
    max_level = c.top;
    Contrast_range = c.range;
    std::memset(reference_pixels, c.d, FRAME_PIXELS);  // background 0, so every pixel has d
    WorkBuffer = work_buffer;
    render_image();
    EXPECT_EQ(row_buffer[0], c.whole_frame) << "whole frame, top " << c.top << " range " << c.range;
    WorkBuffer = nullptr;
    render_image();
    EXPECT_EQ(row_buffer[0], c.row_path) << "row path, top " << c.top << " range " << c.range;
  }
}

TEST_F(Render, SmoothingSpreadsABrightPixelAndReplicatesTheBorders) {
  // Level = pixel on the row path with top 255 and range 255, so the levels
  // are the smoothed pixels. A pixel of 160 gives 40 at the centre, 20 at
  // the edges and 10 at the corners; a replicated border adds its weight.
  struct SmoothCase {
    const char* where;
    int x, y;
    int expected[3][3];  // rows y-1..y+1, columns x-1..x+1 (outside the frame: ignored)
  };
  const std::vector<SmoothCase> cases = {
      {"middle", 96, 82, {{10, 20, 10}, {20, 40, 20}, {10, 20, 10}}},
      {"left border", 0, 82, {{0, 30, 10}, {0, 60, 20}, {0, 30, 10}}},
      {"right border", 191, 82, {{10, 30, 0}, {20, 60, 0}, {10, 30, 0}}},
      {"top border", 96, 0, {{0, 0, 0}, {30, 60, 30}, {10, 20, 10}}},
      {"bottom border", 96, 164, {{10, 20, 10}, {30, 60, 30}, {0, 0, 0}}},
      {"top left corner", 0, 0, {{0, 0, 0}, {0, 90, 30}, {0, 30, 10}}},
      {"bottom right corner", 191, 164, {{10, 30, 0}, {30, 90, 0}, {0, 0, 0}}},
  };
  max_level = 255;
  Smoothing = 1;
  for (const auto& c : cases) {
    std::memset(reference_pixels, 0, FRAME_PIXELS);
    reference_pixels[c.y * 192 + c.x] = 160;
    for (int dy = -1; dy <= 1; ++dy) {
      int y = c.y + dy;
      if (y < 0 || y >= FRAME_ROWS) continue;
      std::vector<int> row = levels_of_row(static_cast<int16_t>(y));
      for (int x = 0; x < 192; ++x) {
        int dx = x - c.x;
        int want = dx >= -1 && dx <= 1 ? c.expected[dy + 1][dx + 1] : 0;
        ASSERT_EQ(row[x], want) << c.where << ": column " << x << " row " << y;
      }
    }
  }
}

TEST_F(Render, WholeFramePathSmoothsTheStretchedLevels) {
  // A bright pixel on the background: stretched to 60 first, then smoothed
  // to 15 at the centre; the row path would smooth 160 to 40 and stretch it.
  reference_pixels[82 * 192 + 96] = 160;
  Smoothing = 1;
  Contrast_background = 0;
  Contrast_range = 100;
  WorkBuffer = work_buffer;
  render_image();  // leaves row 164
  render_row(82, 192, 1);
  EXPECT_EQ(row_buffer[96], 15);
  EXPECT_EQ(row_buffer[95], 8);  // 60 * 2 / 16 = 7.5, rounded up
  WorkBuffer = nullptr;
  render_row(82, 192, 0);
  EXPECT_EQ(row_buffer[96], 24);  // 40 * 60 / 100
}

// The whole-frame kernel (what the tool renders with) gives the very levels
// render_image writes through the frame writer on the whole-frame path.
TEST_F(Render, WholeFrameKernelGivesTheLevelsRenderImageWrites) {
  const RenderLook looks[] = {
      {0, 255, 255, false, false}, {30, 90, 255, true, false}, {30, 90, 255, false, true},
      {12, 1, 60, true, true},     {100, 50, 4, true, false},
  };
  for (int i = 0; i < FRAME_PIXELS; ++i)
    reference_pixels[i] = static_cast<uint8_t>((i % 192) * 7 + (i / 192) * 13);
  std::vector<uint8_t> written(FRAME_PIXELS), levels(FRAME_PIXELS), scratch(FRAME_PIXELS);
  for (const RenderLook& look : looks) {
    SCOPED_TRACE(testing::Message() << look.background << " " << look.range << " " << look.top_level << " "
                                    << look.smoothing << " " << look.negative);
    Contrast_background = look.background;
    Contrast_range = look.range;
    max_level = look.top_level;
    Smoothing = look.smoothing;
    Negative = look.negative;
    active_adapter = ADAPTER_MCGA;
    direct_to_screen = 0;
    blink_index = 0;
    blink_buffers[0] = written.data();
    render_image();
    direct_to_screen = 1;
    blink_buffers[0] = nullptr;
    active_adapter = 0;
    render_frame_levels(reference_pixels, look, scratch.data(), levels.data());
    EXPECT_EQ(levels, written);
  }
}

TEST_F(Render, NegativeTurnsLevelsAroundTheTop) {
  reference_pixels[0] = 0;
  reference_pixels[1] = 255;
  reference_pixels[2] = 128;
  Negative = 1;
  Contrast_range = 255;
  std::vector<int> row = levels_of_row(0);
  EXPECT_EQ(row[0], 60);
  EXPECT_EQ(row[1], 0);
  EXPECT_EQ(row[2], 60 - 128 * 60 / 255);
}

TEST_F(Render, AutomaticContrastOnAFlatFrameRendersLevelZero) {
  for (int16_t negative : {0, 1}) {
    std::memset(source_pixels, 77, FRAME_PIXELS);
    Image = 1;
    Auto_contrast = 1;
    Negative = negative;
    Contrast_background = 3;
    Contrast_range = 100;
    render_image();
    EXPECT_EQ(Contrast_background, 77);
    EXPECT_EQ(Contrast_range, 4);
    for (int i = 0; i < 192; ++i) ASSERT_EQ(row_buffer[i], negative ? 60 : 0) << "negative " << negative;
  }
}

TEST_F(Render, AutomaticContrastTakesTheShownImagesLevels) {
  // Reference: 20 % at 10, then 10..110 over the rest; Source flat 200.
  for (int i = 0; i < FRAME_PIXELS; ++i)
    reference_pixels[i] = static_cast<uint8_t>(10 + i * 100 / FRAME_PIXELS);
  std::memset(source_pixels, 200, FRAME_PIXELS);
  Auto_contrast = 1;
  struct ShownCase {
    int16_t image, blink;
    int16_t background, range;
  };
  const std::vector<ShownCase> cases = {
      {0, 0, 30, 76}, {1, 0, 200, 4}, {2, 0, 30, 76}, {2, 1, 200, 4}, {5, 0, 200, 4}};
  for (const auto& c : cases) {
    Image = c.image;
    blink_index = c.blink;
    render_image();
    EXPECT_EQ(Contrast_background, c.background) << "Image " << c.image << " blink " << c.blink;
    EXPECT_EQ(Contrast_range, c.range) << "Image " << c.image << " blink " << c.blink;
  }
}

TEST_F(Render, ARangeBelowOneIsTakenAsOne) {
  for (bool whole_frame : {true, false}) {
    WorkBuffer = whole_frame ? work_buffer : nullptr;
    reference_pixels[0] = 50;
    reference_pixels[1] = 51;
    Contrast_background = 50;
    Contrast_range = 0;
    render_image();
    EXPECT_EQ(Contrast_range, 1);
    render_row(0, 192, whole_frame);
    EXPECT_EQ(row_buffer[0], 0);
    EXPECT_EQ(row_buffer[1], 60);
  }
}

TEST_F(Render, OneImageIsPlacedAtTheAdaptersImagePosition) {
  Image = 1;
  prepare_render();
  EXPECT_EQ(draw_left, 250);
  EXPECT_EQ(draw_top, 8);
  EXPECT_EQ(render_rows, 165);
  EXPECT_EQ(render_columns, 192);
}

// Rendering onto a graphics screen (VGA unless a test starts another).
class RenderOnScreen : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    start_adapter(1, 0);
  }
  // Pixels of the strip x 0..120 in lines top..bottom.
  static std::vector<int> strip(int top, int bottom) { return screen_pixels(0, top, 120, bottom); }
  // Paints the strip solid, as old texts would have left it.
  static void paint(int top, int bottom) {
    setfillstyle(SOLID_FILL, max_colour);
    bar(0, top, 112, bottom);
    setfillstyle(EMPTY_FILL, 0);
  }
  // The strip on a cleared screen with only `texts` drawn, one per 8-pixel line from y.
  static std::vector<int> strip_with(int top, int bottom, int y, const std::vector<std::string>& texts) {
    setgraphmode(graph_mode);
    for (size_t i = 0; i < texts.size(); ++i) outtextxy(0, y + 8 * static_cast<int>(i), texts[i].c_str());
    return strip(top, bottom);
  }
};

TEST_F(RenderOnScreen, ContrastAndSmoothingTextsReplaceThreeLines) {
  struct Case {
    const char* name;
    bool contrast;  // else the smoothing text
    int16_t flag;   // Auto_contrast or Smoothing
    int16_t show;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"automatic contrast", true, 1, 1, {"Contrast-Auto", "Background: 77", "Range     :  4"}},
      {"manual contrast", true, 0, 1, {"Contrast", "Background: 77", "Range     :  4"}},
      {"contrast erased", true, 1, 0, {}},
      {"smoothed", false, 1, 1, {"Smoothed"}},
      {"unsmoothed", false, 0, 1, {"Unsmoothed"}},
      {"smoothing erased", false, 1, 0, {}},
  };
  Contrast_background = 77;
  Contrast_range = 4;
  for (const auto& c : cases) {
    int line = c.contrast ? 3 : 7, y = 8 * line;
    paint(y, y + 23);
    if (c.contrast) {
      Auto_contrast = c.flag;
      show_contrast_status(static_cast<int16_t>(line), c.show);
    } else {
      Smoothing = c.flag;
      show_smoothing_status(static_cast<int16_t>(line), c.show);
    }
    EXPECT_EQ(strip(y - 1, y + 24), strip_with(y - 1, y + 24, y, c.texts)) << c.name;
  }
}

TEST_F(RenderOnScreen, BlinkImagesAreCentredLeftOfTheBufferByte) {
  struct Case {
    const char* name;
    int16_t card, mono;
    int16_t left;  // draw_left when blinking
  };
  const std::vector<Case> cases = {
      {"VGA", 1, 0, 125},      {"EGA", 2, 0, 125}, {"CGA", 3, 0, 59}, {"CGA two-colour", 3, 1, 119},
      {"Hercules", 4, 1, 159}, {"MCGA", 5, 0, 62},
  };
  Auto_contrast = 0;
  for (const auto& c : cases) {
    start_adapter(c.card, c.mono);
    Image = 2;
    prepare_render();
    EXPECT_EQ(draw_left, c.left) << c.name;
    EXPECT_EQ(draw_top, image_top) << c.name;
    Image = 1;
    prepare_render();
    EXPECT_EQ(draw_left, image_left) << c.name;
  }
}

}  // namespace
