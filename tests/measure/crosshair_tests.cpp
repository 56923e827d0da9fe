// The cross-hair: movement and clamping, the photometry box at the edges,
// the readout lines as they appear on the graphics screen, the deferred
// photometry, the keys of the mode, and drawing and erasing the cursor on
// every adapter without touching the image beneath.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "images/image_files.h"
#include "measure/crosshair.h"
#include "platform/frontends/headless/headless.h"
#include "platform/graphics.h"
#include "platform/key_codes.h"
#include "platform/pc.h"
#include "platform/video.h"
#include "tests/support/graphics_screen.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/program_fixture.h"

namespace {

// Fills the box_size box centred on (x, y) with `value`.
void fill_box(uint8_t* frame, int x, int y, uint8_t value) {
  // The box reaches h pixels to each side, so box_size has to be odd and set beforehand: 5 gives
  // offsets -2 to 2. Nothing is clamped here, and callers keep the box inside the image.
  int h = box_size / 2;
  for (int i = -h; i <= h; i++)
    for (int j = -h; j <= h; j++) set_pixel(frame, x + j, y + i, value);
}

// A blank Reference of the default trailer values; the cursor at its start.
void reset_measure_state() {
  use_test_images();
  std::memset(reference_pixels, 0, sizeof reference_pixels);
  std::memset(source_pixels, 0, sizeof source_pixels);
  reference_info = {110.0f, 75.0f, 12000.0f, 12000, ""};
  source_info = reference_info;
  // Set by hand, because entering the mode uses the value as it stands: 900000 for these defaults.
  zero_point_flux = 75.0f * 12000.0f;
  Image = 0;
  // Counted from 0 in a frame of 192 by 165 pixels, so this is the middle. The readout counts from
  // 1 and shows 96, 83.
  cursor_x = 95;
  cursor_y = 82;
  box_size = 5;
}

TEST(BoxSum, CornerBoxCountsEdgePixelsRepeatedly) {
  reset_measure_state();
  box_size = 3;
  struct Case {
    int x, y;   // the one lit pixel
    int times;  // how often the box at (0, 0) counts it
  };
  // Positions outside the image are moved to the nearest edge pixel. For the 3 x 3 box at (0, 0),
  // offsets -1 and 0 both read coordinate 0, so pixel (0, 0) counts 2 x 2 = 4 times, (1, 0) counts
  // 1 x 2 = 2 times and (1, 1) once.
  const std::vector<Case> cases = {{0, 0, 4}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}, {2, 0, 0}, {0, 2, 0}};
  for (const Case& c : cases) {
    std::memset(reference_pixels, 0, sizeof reference_pixels);
    set_pixel(reference_pixels, c.x, c.y, 1);
    EXPECT_EQ(box_sum(0, 0), c.times) << "pixel " << c.x << ", " << c.y;
  }
}

TEST(BoxSum, OppositeCornerAndInteriorBoxes) {
  reset_measure_state();
  // A bright frame with one dark pixel: what is missing from 25 * 200 tells how often that pixel
  // was counted. Offsets 0, 1 and 2 all end at the edge, three per axis.
  std::memset(reference_pixels, 200, sizeof reference_pixels);
  set_pixel(reference_pixels, 191, 164, 0);
  box_size = 5;
  // Pixel (191, 164) is counted 3 x 3 times at the far corner.
  EXPECT_EQ(box_sum(191, 164), 25 * 200 - 9 * 200);
  box_size = 11;
  EXPECT_EQ(box_sum(100, 80), 121 * 200);
  Image = 1;
  EXPECT_EQ(box_sum(100, 80), 0) << "the Source is measured when it is shown";
}

// The screen of the display mode on an adapter, with an image of zeros.
class MeasureScreen : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    reset_program_state();  // default settings, nothing unsaved
    reset_measure_state();
    start_adapter(1, 0);
  }
  // True when text row `row` of the readout column shows `text` from x 0, as
  // outtextxy draws it on a cleared line.
  static testing::AssertionResult shows_line(int row, const std::string& text) {
    int top = row * text_line_height, bottom = top + text_line_height - 1;
    int right = textwidth(text.c_str()) + 2 * text_line_height;
    std::vector<int> shown = screen_pixels(0, top, right, bottom);
    bar(0, top, right, bottom);
    outtextxy(0, top, text.c_str());
    if (screen_pixels(0, top, right, bottom) == shown) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "row " << row << " does not show \"" << text << "\"";
  }
  // True when nothing is drawn on text row `row` right of the label (none: from x 0).
  static bool row_is_blank(int row, const char* label = "") {
    int top = row * text_line_height;
    std::vector<int> shown = screen_pixels(textwidth(label), top, image_left - 8, top + text_line_height - 1);
    return !shown.empty() && std::all_of(shown.begin(), shown.end(), [](int pixel) { return pixel == 0; });
  }
  // Video memory: the four planes, B000h..BFFFFh and the 256-colour memory.
  static std::vector<uint8_t> screen() {
    std::vector<uint8_t> out = plane_bytes(0, 0x10000);
    std::vector<uint8_t> segments = segment_bytes();
    out.insert(out.end(), segments.begin(), segments.end());
    return out;
  }
  static std::string format(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
  }
};

TEST_F(MeasureScreen, MovesAreClampedToTheImage) {
  struct Case {
    int16_t x, y, direction, step;
    int16_t to_x, to_y;
  };
  // A step past the edge ends on it: 180 + 15 gives 191, not 195. That still counts as a move.
  // From 150, 14 down lands exactly on the last row, 164, without clamping.
  const std::vector<Case> cases = {
      {95, 82, CURSOR_UP, 1, 95, 81},       {95, 82, CURSOR_DOWN, 5, 95, 87},
      {95, 82, CURSOR_LEFT, 15, 80, 82},    {95, 82, CURSOR_RIGHT, 1, 96, 82},
      {0, 10, CURSOR_LEFT, 1, 0, 10},       {3, 10, CURSOR_LEFT, 5, 0, 10},
      {180, 10, CURSOR_RIGHT, 15, 191, 10}, {191, 10, CURSOR_RIGHT, 1, 191, 10},
      {10, 0, CURSOR_UP, 15, 10, 0},        {10, 4, CURSOR_UP, 5, 10, 0},
      {10, 160, CURSOR_DOWN, 5, 10, 164},   {10, 164, CURSOR_DOWN, 1, 10, 164},
      {10, 150, CURSOR_DOWN, 14, 10, 164},
  };
  for (const Case& c : cases) {
    cursor_x = c.x;
    cursor_y = c.y;
    enter_measure_mode(MODE_XHAIR);
    std::vector<uint8_t> before = screen();
    // Cleared after entry, so a 1 found later comes from move_cursor.
    readout_pending = 0;
    move_cursor(c.direction, c.step, MODE_XHAIR);
    SCOPED_TRACE(testing::Message() << "from " << c.x << ", " << c.y << " direction " << c.direction
                                    << " step " << c.step);
    EXPECT_EQ(cursor_x, c.to_x);
    EXPECT_EQ(cursor_y, c.to_y);
    bool moved = c.to_x != c.x || c.to_y != c.y;
    EXPECT_EQ(readout_pending, moved ? 1 : 0);
    if (!moved) {
      EXPECT_EQ(screen(), before) << "nothing is drawn when the cursor stays";
    }
    // Takes the cross-hair off the screen, so the next case can enter the mode from a clean start.
    leave_measure_mode();
  }
}

TEST_F(MeasureScreen, EntryShowsTheStartPositionAndEmptyMeasures) {
  // With a frame of zeros there is no light to measure, which is shown as 99.00. The star starts
  // at the cursor, so separation and angle are zero, and -1 in background_x means that no
  // background is marked.
  enter_measure_mode(MODE_XHAIR);
  EXPECT_TRUE(shows_line(3, "Pixel: 96,  83"));
  EXPECT_TRUE(shows_line(5, "Value   :  0"));
  EXPECT_TRUE(shows_line(6, "Sm-Value:  0.0"));
  EXPECT_TRUE(shows_line(8, "Mag.  :99.00"));
  EXPECT_TRUE(shows_line(9, "DifMag:99.00"));
  EXPECT_TRUE(shows_line(11, "Sep. :    0.00"));
  EXPECT_TRUE(shows_line(12, "Angle:    0.00"));
  EXPECT_TRUE(shows_line(14, "Boxsize:  5x 5"));
  EXPECT_EQ(background_x, -1);
  EXPECT_EQ(star_x, 95);
  EXPECT_EQ(star_y, 82);
}

TEST_F(MeasureScreen, MarkerModeShowsOnlyPixelAndValue) {
  set_pixel(reference_pixels, 95, 82, 123);
  enter_measure_mode(MODE_MARKERS);
  EXPECT_TRUE(shows_line(3, "Pixel: 96,  83"));
  EXPECT_TRUE(shows_line(5, "Value   :123"));
  for (int row : {6, 8, 9, 11, 12, 14}) EXPECT_TRUE(row_is_blank(row)) << "row " << row;
}

TEST_F(MeasureScreen, BoxMeanToOneDecimal) {
  // 24 pixels of 49 and one of 58: a sum of 1234 over 25 pixels.
  fill_box(reference_pixels, 95, 82, 49);
  // 24 * 49 + 58 = 1234, and 1234 / 25 = 49.36 is shown as 49.4.
  set_pixel(reference_pixels, 95, 82, 58);
  enter_measure_mode(MODE_XHAIR);
  show_pixel_readout(MODE_XHAIR);
  EXPECT_EQ(cursor_sum, 1234);
  EXPECT_STREQ(readout_text, " 49.4") << "the box mean is the last value of the fast lines";
  EXPECT_TRUE(shows_line(5, "Value   : 58"));
  EXPECT_TRUE(shows_line(6, "Sm-Value: 49.4"));
}

TEST_F(MeasureScreen, MagnitudesAgainstTheBackground) {
  fill_box(reference_pixels, 95, 82, 40);   // a box sum of 1000 at the cursor
  fill_box(reference_pixels, 30, 30, 100);  // a brighter background
  enter_measure_mode(MODE_XHAIR);
  // The figure fits 2.5 * log10(zero_point_flux * exposure / 100 / box sum): 900000 * 120 / 1000 =
  // 108000 gives 12.58. A brighter box thus has a smaller magnitude.
  EXPECT_TRUE(shows_line(8, "Mag.  :12.58"));
  EXPECT_TRUE(shows_line(9, "DifMag:16.28"));
  // Sets by hand what the B key would mark. The cursor box of 1000 less the background of 2500 is
  // negative and has no logarithm, hence the 99.00 further down.
  background_x = background_y = 30;
  background_sum = box_sum(30, 30);
  show_pixel_readout(MODE_XHAIR);
  EXPECT_TRUE(row_is_blank(8, "Mag.  :")) << "the magnitudes are cleared until the photometry runs";
  EXPECT_TRUE(row_is_blank(12, "Angle:"));
  show_photometry();
  EXPECT_TRUE(shows_line(8, "Mag.  :99.00"));
  EXPECT_TRUE(shows_line(9, "DifMag:99.00"));
  EXPECT_EQ(readout_pending, 0);
}

TEST_F(MeasureScreen, SeparationAndAngleFromTheStar) {
  // Has to come before the table, which reads scale_x and scale_y; entering the mode computes them
  // from the focal length.
  enter_measure_mode(MODE_XHAIR);
  struct Case {
    int16_t x, y;  // cursor; the star stays at 95, 82
    double separation;
    const char* angle;
  };
  // The angle runs clockwise from the top: up 0, right 90, down 180, left 270. Rows grow
  // downwards, so y = 72 lies above the star. With the cursor on the star there is no direction,
  // and 0.00 is shown.
  const std::vector<Case> cases = {
      {105, 82, 10 * scale_x, "   90.00"}, {95, 92, 10 * scale_y, "  180.00"},
      {95, 72, 10 * scale_y, "    0.00"},  {85, 82, 10 * scale_x, "  270.00"},
      {95, 82, 0.0, "    0.00"},
  };
  for (const Case& c : cases) {
    cursor_x = c.x;
    cursor_y = c.y;
    show_pixel_readout(MODE_XHAIR);
    show_photometry();
    EXPECT_TRUE(shows_line(11, "Sep. :" + format("%#8.2f", c.separation)));
    EXPECT_TRUE(shows_line(12, std::string("Angle:") + c.angle));
  }
  EXPECT_EQ(format("%#8.2f", 10 * scale_x), "   10.15") << "110-inch focal length";
}

TEST_F(MeasureScreen, CrosshairDrawnAndErasedOnEveryAdapter) {
  struct Adapter {
    int16_t card, mono;
  };
  const std::vector<Adapter> adapters = {{1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 1}, {5, 0}};
  const int16_t positions[][2] = {{95, 82}, {0, 0}, {191, 164}, {191, 0}, {0, 164}};
  for (const Adapter& a : adapters) {
    start_adapter(a.card, a.mono);
    int top_colour = getmaxcolor();
    // Horizontal and vertical neighbours differ in colour, so a pixel restored from the wrong
    // place is noticed. The same formula gives the expected colour below.
    for (int y = 0; y <= getmaxy(); y++)
      for (int x = 0; x <= getmaxx(); x++) putpixel(x, y, (x * 3 + y * 5) % (top_colour + 1));
    std::vector<uint8_t> before = screen();
    for (const auto& p : positions) {
      SCOPED_TRACE(testing::Message()
                   << "card " << a.card << " mono " << a.mono << " at " << p[0] << ", " << p[1]);
      draw_crosshair(p[0], p[1]);
      // Image coordinates become screen coordinates with the pixel size of the adapter. The
      // cross-hair itself is measured in u on both axes, even where image pixels are not square.
      int u = pixel_height, sx = p[0] * pixel_width + image_left, sy = p[1] * pixel_height + image_top;
      int wrong = 0;
      // Covers a square of 5u by 5u. The arms, u thick, cross it completely in max_colour, the
      // corners of the inner 3u square are black, and the four outer areas keep the pattern. At u
      // = 2 the arms are 10 pixels long.
      for (int y = sy - 2 * u; y < sy + 3 * u; y++) {
        for (int x = sx - 2 * u; x < sx + 3 * u; x++) {
          bool arm = (y >= sy && y < sy + u) || (x >= sx && x < sx + u);
          bool inner = x >= sx - u && x < sx + 2 * u && y >= sy - u && y < sy + 2 * u;
          int expected = arm ? max_colour : inner ? 0 : (x * 3 + y * 5) % (top_colour + 1);
          wrong += getpixel(x, y) != expected;
        }
      }
      EXPECT_EQ(wrong, 0) << "pixels of the drawn cross-hair";
      erase_crosshair(p[0], p[1]);
      // Compares the whole video memory, so a change outside the square just examined is found
      // too. At the image corners the arms reach beyond the image, and that part must be restored
      // as well.
      EXPECT_EQ(screen(), before) << "erasing restores the screen";
    }
  }
}

// The keys of the mode, polled in the program thread as the main loop does.
int16_t last_result;

void poll_until_esc() {
  // crosshair_keys returns 0 while the mode goes on, so the loop ends with the first other value,
  // which stays in last_result for the test to read.
  while (!(last_result = crosshair_keys())) {
  }
}

TEST_F(MeasureScreen, BoxSizeCyclesThroughFiveSizes) {
  enter_measure_mode(MODE_XHAIR);
  headless_key('T');
  ASSERT_TRUE(headless_run(poll_until_esc));
  // From 5 the size grows to 11 and then starts again at 3, so five presses lead back to 5. The
  // first press is a capital T, the others small: both work.
  const int16_t sizes[] = {7, 9, 11, 3, 5};
  for (int i = 0; i < 5; i++) {
    if (i > 0) {
      headless_key('t');
      ASSERT_TRUE(headless_continue());
    }
    EXPECT_EQ(box_size, sizes[i]);
    EXPECT_TRUE(shows_line(14, "Boxsize: " + format("%2.0f", sizes[i]) + "x" + format("%2.0f", sizes[i])));
  }
}

TEST_F(MeasureScreen, BackgroundFollowsTheBoxSize) {
  std::memset(reference_pixels, 10, FRAME_PIXELS);
  // Row 79 is three above the cursor. The 5 x 5 box reaches two rows up, the 7 x 7 box three.
  set_pixel(reference_pixels, 95, 79, 250);  // inside the 7 x 7 box, outside the 5 x 5
  enter_measure_mode(MODE_XHAIR);
  headless_keys("b");
  ASSERT_TRUE(headless_run(poll_until_esc));
  EXPECT_EQ(background_x, 95);
  EXPECT_EQ(background_sum, 25 * 10);
  headless_keys("t");
  ASSERT_TRUE(headless_continue());
  // The sum is taken again at the marked position with the new size. Keeping the sum of 25 pixels
  // would subtract too little from a box of 49.
  EXPECT_EQ(background_sum, 48 * 10 + 250);
  headless_keys("s");
  ASSERT_TRUE(headless_continue());
  EXPECT_TRUE(shows_line(8, "Mag.  :99.00")) << "the cursor box equals the background";
}

TEST_F(MeasureScreen, ZeroKeyWritesTheBackgroundMean) {
  // A patch of 37 with one pixel of 62 next to the cursor.
  cursor_x = cursor_y = 20;
  fill_box(reference_pixels, 20, 20, 37);
  set_pixel(reference_pixels, 21, 20, 62);
  enter_measure_mode(MODE_XHAIR);
  headless_keys("z");
  ASSERT_TRUE(headless_run(poll_until_esc));
  // background_x is still -1, so Z has no mean to write and answers with a beep.
  EXPECT_EQ(reference_pixels[20 * 192 + 20], 37) << "no background marked yet: refused";
  EXPECT_EQ(headless_beeps(), 1);
  // Mark the patch (24 x 37 + 62 = 950), move 15 to the left, replace
  // with the rounded mean (950 + 12) div 25 = 38.
  headless_keys("BJZ");
  ASSERT_TRUE(headless_continue());
  EXPECT_EQ(background_sum, 950);
  EXPECT_EQ(cursor_x, 5);
  // The changed pixel lies outside the marked patch, columns 18 to 22, so the background sum stays
  // valid.
  EXPECT_EQ(reference_pixels[20 * 192 + 5], 38);
  EXPECT_EQ(source_pixels[20 * 192 + 5], 0);
  EXPECT_EQ(source_unsaved, 0) << "the Reference changed, not the Source";
}

TEST_F(MeasureScreen, ZeroKeyOnTheSourceMarksItUnsaved) {
  Image = 1;
  images_loaded = 1;
  source_unsaved = 0;
  fill_box(source_pixels, 95, 82, 40);
  enter_measure_mode(MODE_XHAIR);
  headless_keys("z");
  ASSERT_TRUE(headless_run(poll_until_esc));
  EXPECT_EQ(source_unsaved, 0) << "a refused Z changes nothing";
  headless_keys("bz");
  ASSERT_TRUE(headless_continue());
  // The mean of a flat patch is its own value, (1000 + 12) div 25 = 40. The pixel looks the same,
  // yet the accepted key marks the Source as unsaved.
  EXPECT_EQ(source_pixels[82 * 192 + 95], 40);
  EXPECT_EQ(source_unsaved, 1);
}

TEST_F(MeasureScreen, NarrowerValueLeavesNoDigitOfTheWiderOne) {
  // A zero point this faint makes a bright box a magnitude below -10.
  zero_point_flux = 0.001f;
  fill_box(reference_pixels, 95, 82, 255);
  enter_measure_mode(MODE_XHAIR);
  // Asserted, because without the wide value on the screen the check after the key would prove
  // nothing.
  ASSERT_TRUE(shows_line(8, "Mag.  :-11.81"));
  headless_keys("b");  // the background is the cursor box: 99.00, one place narrower
  ASSERT_TRUE(headless_run(poll_until_esc));
  EXPECT_TRUE(shows_line(8, "Mag.  :99.00"));
}

TEST_F(MeasureScreen, PixelScaleIsComputedInDoubleAndRounded) {
  reference_info.focal_length = 80.0f;
  enter_measure_mode(MODE_XHAIR);
  // Compared exactly: the whole expression is computed in double and rounded to float once, at the
  // end. Rounding in between could change the last bit.
  EXPECT_EQ(scale_x, static_cast<float>(0.01375 / (80.0 * 25.4 * 4.848137e-06)));
  EXPECT_EQ(scale_y, static_cast<float>(0.016 / (80.0 * 25.4 * 4.848137e-06)));
}

TEST_F(MeasureScreen, MagnitudesAreComputedInDoubleAndRounded) {
  // Inputs where 32-bit arithmetic on the way turns the last digit shown.
  struct Case {
    const char* name;
    float focal_length;
    int32_t exposure;
    uint8_t pixel;     // every pixel of the frame, so the box is flat
    int row;           // readout row
    const char* line;  // as shown
  };
  // Both inputs lie close to a rounding boundary. In the first, the box sum is 25 * 31 = 775, and
  // 900000 * 12.62 / 775 gives a magnitude of about 10.415, where a tiny error decides between
  // 10.41 and 10.42.
  const std::vector<Case> cases = {
      {"exposure times zero point", 110.0f, 1262, 31, 8, "Mag.  :10.41"},  // 10.42 in 32 bits
      {"pixel area of the box", 36.3f, 12000, 234, 9, "DifMag:16.77"},     // 16.76 in 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reference_info.focal_length = c.focal_length;
    reference_info.exposure = c.exposure;
    std::memset(reference_pixels, c.pixel, sizeof reference_pixels);
    enter_measure_mode(MODE_XHAIR);
    EXPECT_TRUE(shows_line(c.row, c.line));
    leave_measure_mode();
  }
}

TEST_F(MeasureScreen, PhotometryWaitsForTheCursorToRest) {
  // Centred on the pixel the cursor will reach, so the box sum after the move is the full 1000.
  fill_box(reference_pixels, 96, 82, 40);
  enter_measure_mode(MODE_XHAIR);
  headless_ext(SCAN_RIGHT);
  // One tick short of the waiting time: the position lines must already follow the cursor while
  // the magnitudes are still blank. The single tick added later completes the wait.
  headless_ticks(REFRESH_TICKS - 1);
  ASSERT_TRUE(headless_run(poll_until_esc));
  EXPECT_EQ(cursor_x, 96);
  EXPECT_TRUE(shows_line(3, "Pixel: 97,  83")) << "the fast lines follow at once";
  EXPECT_EQ(readout_pending, 1);
  EXPECT_TRUE(row_is_blank(8, "Mag.  :"));
  headless_ticks(1);
  ASSERT_TRUE(headless_continue());
  EXPECT_EQ(readout_pending, 0);
  EXPECT_TRUE(shows_line(8, "Mag.  :12.58"));
  // The star stayed at column 95 and the cursor is at 96, so the separation is one pixel width.
  EXPECT_TRUE(shows_line(11, "Sep. :" + format("%#8.2f", scale_x)));
}

TEST_F(MeasureScreen, OtherKeysBeepAndEscRestoresTheScreen) {
  // Taken before the mode is entered, so the comparison at the end covers both the cursor and the
  // readout column.
  std::vector<uint8_t> before = screen();
  enter_measure_mode(MODE_XHAIR);
  headless_keys("qX5");
  headless_ext(SCAN_F1);  // F1
  ASSERT_TRUE(headless_run(poll_until_esc));
  // Three letters and digits and one function key, each refused with its own beep and without
  // ending the mode.
  EXPECT_EQ(headless_beeps(), 4);
  headless_key(ASCII_ESC);
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(last_result, 1);
  EXPECT_EQ(screen(), before) << "cross-hair erased and readout column cleared";
}

}  // namespace
