// The Align command through the headless front end: the Image Align form
// shows the points counted from 1, stores them back counted from 0 within
// the image, rounds a field it leaves to two decimals, and aligns only on
// Enter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "commands/align_command.h"
#include "core/program.h"
#include "images/alignment.h"
#include "images/image_files.h"
#include "tests/support/key_script.h"
#include "tests/support/program_fixture.h"

namespace {

class AlignCommand : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    std::memcpy(AlignPoints, START_POINTS, sizeof AlignPoints);
    source_unsaved = 0;
    clear_text_screen();
  }
  // Runs the command on the keys; true while it still waits for more.
  static bool run_command(const std::string& keys) { return run_command_with(align_command, keys); }
};

TEST_F(AlignCommand, ShowsThePointsCountedFromOne) {
  ASSERT_TRUE(run_command(""));
  EXPECT_NE(headless_row(3).find(" Image Align "), std::string::npos);
  // Form rows and columns count from the frame at (20, 3); every value
  // starts in form column 33, screen column 53.
  expect_screen_lines({
      {4, 22, "--- Reference Image ---"},
      {5, 27, "1) Pivot X (1.00-192.00): 97.00 "},
      {6, 27, "2) Pivot Y (1.00-165.00): 83.00 "},
      {7, 23, "3) Angle Ref X (1.00-192.00): 192.00 "},
      {8, 23, "4) Angle Ref Y (1.00-165.00): 83.00 "},
      {10, 22, "--- Source Image ---"},
      {11, 27, "5) Pivot X (1.00-192.00): 97.00 "},
      {14, 23, "8) Angle Ref Y (1.00-165.00): 83.00 "},
  });
  EXPECT_FALSE(more_keys(ENTER));
  EXPECT_EQ(source_unsaved, 1) << "accepting aligns";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(AlignPoints[i], START_POINTS[i]) << i;
}

TEST_F(AlignCommand, EscLeavesThePointsAndDoesNotAlign) {
  source_pixels[100] = 77;
  EXPECT_FALSE(run_command("12" + std::string("\t") + "40" + ESC));
  EXPECT_EQ(source_unsaved, 0);
  EXPECT_EQ(source_pixels[100], 77);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(AlignPoints[i], START_POINTS[i]) << i;
}

TEST_F(AlignCommand, TypedValuesAreStoredCountedFromZeroWithinTheImage) {
  struct Case {
    const char* name;
    std::string keys;  // ending with Enter
    int point;         // AlignPoints entry that changes
    double stored;
  };
  const std::vector<Case> cases = {
      {"above the column maximum", "500\r", 0, 191.0},
      {"below 1", "0\r", 0, 0.0},
      {"negative", "-5\r", 0, 0.0},
      {"a row above the maximum", "\t200\r", 1, 164.0},
      {"Alt+8 jumps to the Source angle reference row", ext(SCAN_ALT_8) + "12.5\r", 7, 11.5},
      {"Alt+5 jumps to the Source pivot column", ext(SCAN_ALT_5) + "150.25\r", 4, 149.25},
      {"Up from the first field reaches the last", UP + "2\r", 7, 1.0},
  };
  for (const auto& c : cases) {
    std::memcpy(AlignPoints, START_POINTS, sizeof AlignPoints);
    EXPECT_FALSE(run_command(c.keys)) << c.name;
    for (int i = 0; i < 8; ++i)
      EXPECT_FLOAT_EQ(AlignPoints[i], i == c.point ? c.stored : START_POINTS[i]) << c.name << ", point " << i;
  }
}

TEST_F(AlignCommand, AFieldLeftIsReadBackFromItsTwoDecimalText) {
  struct Case {
    const char* name;
    std::string keys;
    int rounded_fields;  // the first fields left through their text
  };
  const std::vector<Case> cases = {
      {"Enter at once rounds the first field", ENTER, 1},
      {"Tab through three fields", "\t\t\t\r", 4},
      {"every field", "\t\t\t\t\t\t\t\r", 8},
  };
  const double marker_points[8] = {10.12345, 20.98765, 150.5555, 30.004, 11.2468, 21.1357, 151.9999, 31.0101};
  for (const auto& c : cases) {
    std::memcpy(AlignPoints, marker_points, sizeof AlignPoints);
    EXPECT_FALSE(run_command(c.keys)) << c.name;
    for (int i = 0; i < 8; ++i) {
      double shown = marker_points[i] + 1.0;
      double expected = i < c.rounded_fields ? static_cast<float>(std::round(shown * 100) / 100) - 1.0
                                             : static_cast<float>(shown) - 1.0;
      EXPECT_DOUBLE_EQ(AlignPoints[i], expected) << c.name << ", point " << i;
    }
  }
}

}  // namespace
