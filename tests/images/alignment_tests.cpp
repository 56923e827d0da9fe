// Alignment of the Source onto the Reference: known mappings checked on
// images whose values reveal where each output pixel was sampled, and the
// whole marker-to-alignment pipeline on a synthetic star field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "core/program.h"
#include "core/settings.h"
#include "images/alignment.h"
#include "images/histogram.h"
#include "images/image_files.h"
#include "measure/crosshair.h"
#include "measure/markers.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/program_fixture.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_images.h"
#include "tui/main_screen.h"

namespace {

using Pixels = std::vector<uint8_t>;
using PixelFn = std::function<uint8_t(int x, int y)>;

// Frames are stored row by row, so at(1, 2) is 2 * 192 + 1 = 385. Nothing checks the range: x =
// 192 would give column 0 of the next row.
int at(int x, int y) {
  return y * FRAME_COLUMNS + x;
}

// Limits come before the conversion because a byte would wrap: -100 gives 0 and 260 gives 255,
// while 205.94 rounds to 206.
uint8_t clamp_level(double v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
}

// Starts each test with both frames zeroed and the unsaved mark cleared, so whatever a test finds
// there afterwards was put there by the test or by align_source().
class Alignment : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    std::memset(reference_pixels, 0, sizeof reference_pixels);
    std::memset(source_pixels, 0, sizeof source_pixels);
    source_unsaved = 0;
  }
  // The order is Reference pivot x, y, Reference angle reference x, y, then the same four for the
  // Source. A list of fewer than eight values would compile, with zeros for the rest.
  static void set_points(const double (&points)[8]) { std::memcpy(AlignPoints, points, sizeof AlignPoints); }
  // Writes the pixel rows only; the bytes of source_pixels from FRAME_PIXELS on keep their
  // content.
  static void fill_source(const PixelFn& value) {
    for (int y = 0; y < FRAME_ROWS; ++y)
      for (int x = 0; x < FRAME_COLUMNS; ++x) source_pixels[at(x, y)] = value(x, y);
  }
};

// Repeatable texture with levels 0 to 250. From (0, 0) one column right gives 138 and one row down
// 62, so a sample taken one pixel off shows up clearly.
uint8_t noise(int x, int y) {
  return static_cast<uint8_t>((x * 7919 + y * 104729 + x * y * 31) % 251);
}
// Levels run from 10 to 201 without wrapping, so a level names its Source column: 11 is column 1.
// Rows are all alike, which hides any error in y.
uint8_t column_ramp(int x, int) {
  return static_cast<uint8_t>(x + 10);
}
// The counterpart for rows: levels 20 to 184, the same in every column, so only an error in y
// shows.
uint8_t row_ramp(int, int y) {
  return static_cast<uint8_t>(y + 20);
}
// Steep ramps around the pivot, 10 levels per pixel, to read a position to a tenth.
uint8_t steep_rows(int, int y) {
  // Useful only for rows 70 to 95 (levels 0 to 250); the level is 0 above them and 255 below.
  return clamp_level(10.0 * (y - 70));
}
uint8_t steep_columns(int x, int) {
  return clamp_level(10.0 * (x - 70));
}
// 400 dark pixels (level_low 7) and a bright textured rest.
uint8_t dark_corner(int x, int y) {
  // The first 400 pixels are rows 0 and 1 (384 pixels) and 16 pixels of row 2. Being more than
  // 317, they alone decide level_low.
  return at(x, y) < 400 ? 7 : static_cast<uint8_t>(100 + x % 50);
}

// One row of the mapping table; the points are in the order set_points() takes, and the frame is
// filled from `source` before aligning.
struct AlignCase {
  const char* name;
  double points[8];
  uint8_t (*source)(int x, int y);
  // Checks the aligned frame against the Source before alignment.
  std::function<void(const Pixels& before, const uint8_t* after)> check;
};

// Reports the largest difference once instead of one failure per pixel. The subtraction is done in
// int, so it can go negative without wrapping.
void expect_same_everywhere(const Pixels& before, const uint8_t* after, int tolerance, const char* name) {
  int worst = 0;
  for (int i = 0; i < FRAME_PIXELS; ++i) worst = std::max(worst, std::abs(before[i] - after[i]));
  EXPECT_LE(worst, tolerance) << name;
}

TEST_F(Alignment, KnownMappingsSampleTheExpectedSourcePositions) {
  const std::vector<AlignCase> cases = {
      {"identity keeps columns exactly",
       {96, 82, 191, 82, 96, 82, 191, 82},
       column_ramp,
       [](const Pixels& b, const uint8_t* a) { expect_same_everywhere(b, a, 0, "column ramp"); }},
      {"identity keeps rows within a small fraction",
       {96, 82, 191, 82, 96, 82, 191, 82},
       row_ramp,
       [](const Pixels& b, const uint8_t* a) { expect_same_everywhere(b, a, 0, "row ramp"); }},
      {"identity changes noise by at most two levels",
       {96, 82, 191, 82, 96, 82, 191, 82},
       noise,
       [](const Pixels& b, const uint8_t* a) { expect_same_everywhere(b, a, 2, "noise"); }},
      {"pivots on their own angle references count as angle 0",
       {96, 82, 96, 82, 96, 82, 96, 82},
       column_ramp,
       [](const Pixels& b, const uint8_t* a) { expect_same_everywhere(b, a, 0, "coinciding points"); }},
      {"one column to the right shifts the image left",
       {96, 82, 191, 82, 97, 82, 191, 82},
       column_ramp,
       [](const Pixels& b, const uint8_t* a) {
         // Output column x samples Source column x + 1. For x = 191 that is column 192, off the
         // frame, so the fill level is expected there. The pivot distance drops from 95 to 94, yet
         // the shift stays exact: only the direction of the angle reference counts.
         for (int y = 0; y < FRAME_ROWS; ++y) {
           for (int x = 0; x < 191; ++x) ASSERT_EQ(a[at(x, y)], b[at(x + 1, y)]) << x << "," << y;
           ASSERT_EQ(a[at(191, y)], 11) << "fill at row " << y;  // level_low: column 1 passes 317 pixels
         }
       }},
      {"one column shift keeps the row fraction of the identity",
       {96, 82, 191, 82, 97, 82, 192, 82},
       noise,
       [](const Pixels& b, const uint8_t* a) {
         // The last column is left out because its sample falls off the frame. The tolerance of 2
         // is the one the identity gets on the same noise.
         for (int y = 0; y < FRAME_ROWS; ++y)
           for (int x = 0; x < 191; ++x)
             ASSERT_LE(std::abs(a[at(x, y)] - b[at(x + 1, y)]), 2) << x << "," << y;
       }},
      {"90 degrees: ten columns right samples 8.59 rows below",
       {96, 82, 191, 82, 96, 82, 96, 150},
       steep_rows,
       [](const Pixels&, const uint8_t* a) {
         // Row 82 + 8.594 (iy 90, fy 9728): 200 + 10 * 9728 / 16384, rounded.
         EXPECT_EQ(a[at(106, 82)], 206);
         // The same position without fixed-point rounding: row 90.594 gives 205.94, so 206 is
         // within half a level. A quarter turn changes columns into rows by the factor 165 / 192.
         EXPECT_NEAR(a[at(106, 82)], 10.0 * (82 + 10 * 165.0 / 192 - 70), 0.5);
         EXPECT_EQ(a[at(96, 82)], 120);  // the pivot itself: row 82, fy 0
       }},
      {"90 degrees: ten rows below samples 11.6 columns left",
       {96, 82, 191, 82, 96, 82, 96, 150},
       steep_columns,
       [](const Pixels&, const uint8_t* a) {
         // Column 96 - 11.633 (ix 84, fx 6016): 140 + 10 * 6016 / 16384, rounded.
         EXPECT_EQ(a[at(96, 92)], 144);
         // Rows turn into columns by the inverse factor, 192 / 165: column 84.364 gives 143.64,
         // and 144 is within half a level.
         EXPECT_NEAR(a[at(96, 92)], 10.0 * (96 - 10 * 192.0 / 165 - 70), 0.5);
       }},
      {"a large shift fills with level_low of the Source",
       {150, 82, 191, 82, 10, 82, 51, 82},
       dark_corner,
       [](const Pixels& b, const uint8_t* a) {
         for (int y = 0; y < FRAME_ROWS; ++y) {
           // Reference column 150 takes Source column 10, so x samples x - 140, which is left of
           // the frame for every x below 140.
           for (int x = 0; x < 140; ++x) ASSERT_EQ(a[at(x, y)], 7) << x << "," << y;
           for (int x = 140; x < FRAME_COLUMNS; ++x)
             if (y > 3) {
               // The upper rows are skipped because the dark area ends in row 2, and a small row
               // fraction there could mix 7 with levels of 100 and more.
               ASSERT_LE(std::abs(a[at(x, y)] - b[at(x - 140, y)]), 1) << x << "," << y;
             }
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_points(c.points);
    fill_source(c.source);
    // The copy has to be taken before align_source(), which overwrites source_pixels in place.
    Pixels before(source_pixels, source_pixels + FRAME_PIXELS);
    align_source();
    c.check(before, source_pixels);
  }
}

TEST_F(Alignment, RewritesOnlyTheSourcePixelsAndMarksThemUnsaved) {
  set_points(START_POINTS);
  fill_source(noise);
  // Marks the bytes behind the pixel rows, so that a write running past FRAME_PIXELS is noticed.
  std::memset(source_pixels + FRAME_PIXELS, 'T', FRAME_BYTES - FRAME_PIXELS);
  std::memset(reference_pixels, 33, sizeof reference_pixels);
  Pixels before(source_pixels, source_pixels + FRAME_PIXELS);
  // Makes the two messages of this run entries 0 and 1; the count is asserted before either is
  // read.
  log_count = 0;
  align_source();
  ASSERT_EQ(log_count, 2);
  EXPECT_STREQ(message_log[0], "Aligning Image...");
  EXPECT_STREQ(message_log[1], "Image Align Completed.");
  EXPECT_EQ(source_unsaved, 1);
  EXPECT_EQ(std::memcmp(work_buffer, before.data(), FRAME_PIXELS), 0) << "the copy sampled from";
  for (int i = FRAME_PIXELS; i < FRAME_BYTES; ++i) ASSERT_EQ(source_pixels[i], 'T');
  for (uint8_t v : reference_pixels) ASSERT_EQ(v, 33);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(AlignPoints[i], START_POINTS[i]);
}

// The second run samples the result of the first, so two shifts of 2 columns add up to 4.
TEST_F(Alignment, RunningTwiceAppliesTheShiftTwice) {
  set_points({96, 82, 191, 82, 98, 82, 191, 82});
  fill_source(column_ramp);
  align_source();
  align_source();
  EXPECT_EQ(source_pixels[at(0, 50)], column_ramp(4, 50));
  // Column 191 moves to 189 and then to 187, the last column that still holds image; the columns
  // right of it hold fill.
  EXPECT_EQ(source_pixels[at(187, 50)], column_ramp(191, 50));
}

// Without WorkBuffer there is nowhere to keep the copy sampled from.
class AlignmentWithoutWorkBuffer : public HeadlessTest {
 protected:
  // Needs the headless machine because the refusal opens an alert that waits for a key.
  void SetUp() override {
    HeadlessTest::SetUp();
    use_test_images();
    WorkBuffer = nullptr;
    source_unsaved = 0;
  }
};

TEST_F(AlignmentWithoutWorkBuffer, RefusesWithAnAlertAndLeavesTheSource) {
  std::memcpy(AlignPoints, START_POINTS, sizeof AlignPoints);
  ref_pivot_x = 95;
  for (int i = 0; i < FRAME_PIXELS; ++i) source_pixels[i] = column_ramp(i % FRAME_COLUMNS, 0);
  Pixels before(source_pixels, source_pixels + FRAME_PIXELS);
  // True means the call has not returned: it is waiting in the alert. After the key,
  // headless_continue() gives false because align_source() has ended.
  ASSERT_TRUE(headless_run([] { align_source(); }));
  EXPECT_EQ(alert_text(), "Insufficient memory to align the image.");
  headless_keys(" ");
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(source_unsaved, 0);
  EXPECT_EQ(std::memcmp(source_pixels, before.data(), FRAME_PIXELS), 0);
}

struct Star {
  double x, y;
};

// The marker centroid of the star near `guess` in the Reference (image 0)
// or the Source (image 1), as the P key in marker mode stores it.
Star marker_on(int16_t image, const Star& guess) {
  // place_marker() takes its input from these globals and overwrites the pivot of the chosen
  // image, so the position is returned as a copy that survives the next call.
  Image = image;
  cursor_x = static_cast<int16_t>(std::lround(guess.x));
  cursor_y = static_cast<int16_t>(std::lround(guess.y));
  place_marker('P');
  return image == 0 ? Star{ref_pivot_x, ref_pivot_y} : Star{src_pivot_x, src_pivot_y};
}

// A star whose centroid window is clear of the edges and of other stars
// in both frames, and bright enough to be measured well.
bool measurable(const SamplePair& pair, int i) {
  const SampleStar& s = pair.stars[i];
  // The moving and the variable star differ between the frames by design, so they cannot serve as
  // fixed points.
  if (i == pair.moving_star || i == pair.variable_star || s.ref_peak < 40) return false;
  // Allows columns 8 to 183, and below rows 8 to 156, in both frames.
  for (double v : {s.ref_x, s.src_x})
    if (v < 8 || v > FRAME_COLUMNS - 9) return false;
  for (double v : {s.ref_y, s.src_y})
    if (v < 8 || v > FRAME_ROWS - 9) return false;
  // Compares squared distances: a neighbour 12 pixels away (144) is accepted, one 11 pixels away
  // (121) is not.
  for (int j = 0; j < SAMPLE_STARS; ++j) {
    double dx = pair.stars[j].ref_x - s.ref_x, dy = pair.stars[j].ref_y - s.ref_y;
    if (j != i && dx * dx + dy * dy < 12 * 12) return false;
  }
  return true;
}

TEST_F(Alignment, StarsOfTheAlignedSampleSourceLieOnTheReferenceStars) {
  SamplePair pair;
  make_sample_pair(reference_pixels, source_pixels, &pair);
  // Pivot: the measurable star nearest the frame centre; angle reference:
  // the one farthest from it.
  std::vector<int> usable;
  for (int i = 0; i < SAMPLE_STARS; ++i)
    if (measurable(pair, i)) usable.push_back(i);
  // Two stars define the mapping, so at least two more are left to test it. It also guards
  // usable[0] below against an empty list.
  ASSERT_GE(usable.size(), 4u);
  auto distance = [&](int i, double x, double y) {
    return std::hypot(pair.stars[i].ref_x - x, pair.stars[i].ref_y - y);
  };
  int pivot = usable[0];
  for (int i : usable)
    if (distance(i, 96, 82) < distance(pivot, 96, 82)) pivot = i;
  // A long arm keeps the angle accurate: a centroid error of 0.1 pixel over 80 pixels turns the
  // image by only about 0.001 radian.
  int angle = usable[0];
  for (int i : usable)
    if (distance(i, pair.stars[pivot].ref_x, pair.stars[pivot].ref_y) >
        distance(angle, pair.stars[pivot].ref_x, pair.stars[pivot].ref_y))
      angle = i;
  auto ref_star = [&](int i) { return Star{pair.stars[i].ref_x, pair.stars[i].ref_y}; };
  auto src_star = [&](int i) { return Star{pair.stars[i].src_x, pair.stars[i].src_y}; };

  // All four stars are measured before aligning, while the Source still has its own geometry, and
  // set_points() comes last because each marker overwrites a pivot.
  Star ref_pivot = marker_on(0, ref_star(pivot)), ref_angle = marker_on(0, ref_star(angle));
  Star src_pivot = marker_on(1, src_star(pivot)), src_angle = marker_on(1, src_star(angle));
  set_points({ref_pivot.x, ref_pivot.y, ref_angle.x, ref_angle.y, src_pivot.x, src_pivot.y, src_angle.x,
              src_angle.y});
  align_source();

  // Both frames are searched at the Reference position, since an aligned Source star should now
  // lie there. Moving the pivots no longer matters: the alignment is done.
  for (int i : usable) {
    Star want = marker_on(0, ref_star(i)), got = marker_on(1, ref_star(i));
    EXPECT_NEAR(got.x, want.x, 0.5) << "star " << i;
    EXPECT_NEAR(got.y, want.y, 0.5) << "star " << i;
  }
}

}  // namespace
