// Markers: the centroid of the 9 x 9 window around the cursor, where it is
// stored for each image and key, the window at the image edges, and the keys
// of the marker mode.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "images/alignment.h"
#include "measure/crosshair.h"
#include "measure/markers.h"
#include "platform/frontends/headless/headless.h"
#include "platform/key_codes.h"
#include "tests/support/graphics_screen.h"
#include "tests/support/program_fixture.h"

namespace {

class Markers : public ::testing::Test {
 protected:
  void SetUp() override {
    use_test_images();
    std::memset(reference_pixels, 20, sizeof reference_pixels);
    std::memset(source_pixels, 20, sizeof source_pixels);
    std::memcpy(AlignPoints, START_POINTS, sizeof AlignPoints);
    Image = 0;
    cursor_x = 95;
    cursor_y = 82;
  }
  static void expect_points(const std::vector<double>& expected) {
    for (int i = 0; i < 8; i++) EXPECT_DOUBLE_EQ(AlignPoints[i], expected[i]) << "entry " << i;
  }
};

TEST_F(Markers, FlatWindowStoresTheCursorItself) {
  cursor_x = 40;
  cursor_y = 100;
  place_marker('P');
  expect_points({40, 100, 191, 82, 96, 82, 191, 82});
}

TEST_F(Markers, CentroidOfKnownWindows) {
  struct Bright {
    int dx, dy;     // offset from the cursor
    uint8_t value;  // pixel value on the background of 20
  };
  struct Case {
    const char* name;
    std::vector<Bright> pixels;
    double cx, cy;  // centroid relative to the cursor
  };
  const std::vector<Case> cases = {
      {"one bright pixel one column right", {{1, 0, 200}}, 1.0, 0.0},
      {"one bright pixel up and left", {{-3, -2, 120}}, -3.0, -2.0},
      // Weights above the mean only: mean (79 * 20 + 100 + 180) div 81 = 22, weights 78 and 158.
      {"two pixels weighted by brightness", {{-2, 0, 100}, {4, 0, 180}}, (78 * -2 + 158 * 4) / 236.0, 0.0},
      // Pixels outside the window do not count.
      {"bright pixel just outside", {{5, 0, 250}, {0, -5, 250}}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SetUp();
    for (const Bright& b : c.pixels) set_pixel(reference_pixels, cursor_x + b.dx, cursor_y + b.dy, b.value);
    place_marker('A');
    EXPECT_DOUBLE_EQ(ref_angle_x, cursor_x + c.cx) << c.name;
    EXPECT_DOUBLE_EQ(ref_angle_y, cursor_y + c.cy) << c.name;
  }
}

// Each window index is limited to the image on its own: the first and last
// rows and columns repeat, and the offsets keep their places in the sums.
TEST_F(Markers, WindowAtTheImageEdges) {
  struct Case {
    const char* name;
    int cursor_x, cursor_y;
    int bright_x, bright_y;  // the one bright pixel
    double cx, cy;
  };
  const std::vector<Case> cases = {
      {"bottom right corner, pixel up and left", 191, 164, 190, 163, 190, 163},
      {"bottom rows enter the window", 100, 160, 100, 164, 100, 164},
      {"right columns enter the window", 187, 50, 191, 50, 191, 50},
      // Row 0 is read for the offsets -4 ... 0: five samples of the pixel.
      {"top left corner, pixel right", 0, 0, 1, 0, 1, -2},
      // Pixel (0, 0) is read for offsets -4 ... 0 in both directions: 25 samples.
      {"top left corner repeated", 0, 0, 0, 0, -2, -2},
      // Pixel (191, 164) is read for offsets 0 ... 4 in both directions.
      {"bottom right corner repeated", 191, 164, 191, 164, 193, 166},
  };
  for (const Case& c : cases) {
    SetUp();
    cursor_x = c.cursor_x;
    cursor_y = c.cursor_y;
    set_pixel(reference_pixels, c.bright_x, c.bright_y, 240);
    place_marker('P');
    EXPECT_DOUBLE_EQ(ref_pivot_x, c.cx) << c.name;
    EXPECT_DOUBLE_EQ(ref_pivot_y, c.cy) << c.name;
  }
}

TEST_F(Markers, EachImageAndKeyWritesOnlyItsOwnEntries) {
  struct Case {
    int16_t image;
    char key;
    int first;  // index of the x entry in AlignPoints
  };
  const std::vector<Case> cases = {{0, 'P', 0}, {0, 'A', 2}, {1, 'P', 4}, {1, 'A', 6}};
  for (const Case& c : cases) {
    SetUp();
    Image = c.image;
    set_pixel(c.image == 0 ? reference_pixels : source_pixels, 96, 82, 200);
    place_marker(c.key);
    std::vector<double> expected(START_POINTS, START_POINTS + 8);
    expected[c.first] = 96;
    expected[c.first + 1] = 82;
    SCOPED_TRACE(testing::Message() << "Image " << c.image << " key " << c.key);
    expect_points(expected);
  }
}

// The keys of the mode, polled in the program thread as the main loop does.
class MarkerKeys : public Markers {
 protected:
  void SetUp() override {
    Markers::SetUp();
    headless_start();
    start_adapter(1, 0);
  }
  void TearDown() override { headless_stop(); }
};

int16_t last_result;

// Polls marker_keys until Esc; waits in between for further keys.
void poll_until_esc() {
  while (!(last_result = marker_keys())) {
  }
}

TEST_F(MarkerKeys, PlacesMovesBeepsAndLeaves) {
  set_pixel(source_pixels, 101, 82, 200);
  Image = 1;
  // Right by 5 next to the star, then P; lower-case a on the same spot; x beeps.
  headless_keys("6pax");
  ASSERT_TRUE(headless_run(poll_until_esc));
  EXPECT_EQ(cursor_x, 100);
  expect_points({96, 82, 191, 82, 101, 82, 101, 82});
  EXPECT_EQ(headless_beeps(), 1);
  headless_ext(SCAN_UP);
  headless_key(ASCII_ESC);
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(last_result, 1);
  EXPECT_EQ(cursor_y, 81);
}

}  // namespace
