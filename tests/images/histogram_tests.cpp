// Histogram levels of frames whose counts put the 1 %, 20 % and 96 % points
// at known grey levels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/program.h"
#include "images/histogram.h"
#include "tests/support/program_fixture.h"

namespace {

// A frame of `first_count` pixels at `first` and the rest at `rest`.
void fill_frame(uint8_t* frame, int first_count, uint8_t first, uint8_t rest) {
  std::memset(frame, rest, FRAME_PIXELS);
  std::memset(frame, first, first_count);
}

struct HistogramCase {
  const char* name;
  int first_count;  // pixels at `first`, the others at `rest`
  uint8_t first, rest;
  int16_t low, mid, high;
};

TEST(HistogramLevels, LevelsWhereTheRunningTotalPassesItsCount) {
  const std::vector<HistogramCase> cases = {
      {"one value", 0, 0, 77, 77, 77, 77},
      {"all zero", 0, 0, 0, 0, 0, 0},
      {"all 255", 0, 0, 255, 255, 255, 255},
      {"400 dark pixels", 400, 0, 50, 0, 50, 50},
      {"31000 pixels at 10", 31000, 10, 200, 10, 10, 10},
      {"exactly 317 dark pixels", 317, 0, 100, 100, 100, 100},
      {"318 dark pixels", 318, 0, 100, 0, 100, 100},
      {"exactly 6336 dark pixels", 6336, 5, 90, 5, 90, 90},
      {"exactly 30500 dark pixels", 30500, 5, 90, 5, 5, 90},
      {"30501 dark pixels", 30501, 5, 90, 5, 5, 5},
  };
  use_test_images();
  for (const auto& c : cases) {
    fill_frame(reference_pixels, c.first_count, c.first, c.rest);
    histogram_levels(1);
    EXPECT_EQ(level_low, c.low) << c.name;
    EXPECT_EQ(level_mid, c.mid) << c.name;
    EXPECT_EQ(level_high, c.high) << c.name;
  }
}

TEST(HistogramLevels, CountsThePixelRowsOfTheChosenFrameOnly) {
  use_test_images();
  fill_frame(reference_pixels, 0, 0, 20);
  fill_frame(source_pixels, 0, 0, 30);
  // A trailer row full of another level must not be counted.
  std::memset(source_pixels + FRAME_PIXELS, 250, FRAME_BYTES - FRAME_PIXELS);
  histogram_levels(2);
  EXPECT_EQ(histogram[30], FRAME_PIXELS);
  EXPECT_EQ(histogram[250], 0);
  EXPECT_EQ(level_high, 30);
  histogram_levels(7);  // any value but 1 is the Source
  EXPECT_EQ(level_mid, 30);
  histogram_levels(1);
  EXPECT_EQ(histogram[30], 0);
  EXPECT_EQ(histogram[20], FRAME_PIXELS);
  EXPECT_EQ(level_low, 20);
}

TEST(HistogramLevels, SpreadFrameGivesThreeDifferentLevels) {
  use_test_images();
  // Every column holds its own level: 165 pixels per level 0..191.
  for (int i = 0; i < FRAME_PIXELS; ++i) reference_pixels[i] = static_cast<uint8_t>(i % FRAME_COLUMNS);
  histogram_levels(1);
  EXPECT_EQ(level_low, 1);     // 330 > 317
  EXPECT_EQ(level_mid, 38);    // 39 * 165 = 6435 > 6336, 38 * 165 = 6270
  EXPECT_EQ(level_high, 184);  // 185 * 165 = 30525 > 30500
}

TEST(HistogramLevels, CountsEveryLevelOfANoisyFrame) {
  use_test_images();
  uint32_t state = 12345;  // a linear congruential sequence, the same on every host
  int expected[256] = {};
  for (int i = 0; i < FRAME_PIXELS; ++i) {
    state = state * 1664525u + 1013904223u;
    source_pixels[i] = static_cast<uint8_t>(state >> 24);
    ++expected[source_pixels[i]];
  }
  histogram_levels(2);
  for (int level = 0; level < 256; ++level) ASSERT_EQ(histogram[level], expected[level]) << "level " << level;
}

}  // namespace
