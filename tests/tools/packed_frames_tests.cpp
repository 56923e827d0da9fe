// Tests of the packed frames track holds a sequence in: the 16-bit floats
// (rounding, the ends of their range, NaN and infinity) and whole frames of
// sky, stars and holes packed and unpacked.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tools/kestrova_tool/packed_frames.h"

namespace {

TEST(PackedFrames, HalfFloatsRoundToTheNearestAndKeepTheirEnds) {
  // Given values at the edges of the 16-bit floats' range and halfway between two of them, When
  // packed and unpacked, Then each is the nearest (a tie to the even one), beyond the largest is
  // infinity, and NaN and infinity stay.
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value, expected;
  };
  const Case cases[] = {
      {0.0f, 0.0f},
      {1.0f, 1.0f},
      {-2.5f, -2.5f},
      {1.0f + 1.0f / 2048, 1.0f},                // halfway: down to the even one
      {1.0f + 3.0f / 2048, 1.0f + 4.0f / 2048},  // halfway: up to the even one
      {1.0f + 1.2f / 2048, 1.0f + 2.0f / 2048},  // nearer the one above
      {65504.0f, 65504.0f},                      // the largest
      {65519.0f, 65504.0f},                      // still nearer the largest
      {65520.0f, inf},                           // beyond it
      {-1e9f, -inf},
      {std::ldexp(1.0f, -24), std::ldexp(1.0f, -24)},  // the smallest above zero
      {std::ldexp(1.0f, -25), 0.0f},                   // halfway to it: to zero, the even one
      {std::ldexp(3.0f, -25), std::ldexp(2.0f, -24)},  // halfway between subnormals: up to the even one
      {inf, inf},
  };
  for (const Case& c : cases) EXPECT_EQ(float_of_half(half_of(c.value)), c.expected) << c.value;
  EXPECT_TRUE(std::signbit(float_of_half(half_of(-0.0f))));
  EXPECT_TRUE(std::isnan(float_of_half(half_of(std::nanf("")))));
  // Every 16-bit float but NaN comes back as itself.
  for (unsigned h = 0; h < 65536; ++h) {
    float v = float_of_half(static_cast<uint16_t>(h));
    if (std::isnan(v)) continue;
    ASSERT_EQ(half_of(v), h) << h;
  }
}

TEST(PackedFrames, AFrameKeepsEachValueToAPartIn2048) {
  // Given a frame of sky about zero, stars far brighter than the 16-bit floats reach, negative
  // values and holes, When packed, Then it takes two bytes a pixel, each value comes back within
  // a part in 2048 of itself, the holes stay, and rows and single values unpack alike.
  CameraImage image;
  image.width = 64;
  image.height = 48;
  image.pixels.resize(64 * 48);
  std::mt19937 random(5);
  std::normal_distribution<float> sky(0, 12);
  for (float& v : image.pixels) v = sky(random);
  image.pixels[100] = 2.5e6f;
  image.pixels[101] = -3e5f;
  image.pixels[200] = std::nanf("");
  image.pixels[201] = 1e-30f;
  PackedFrame frame = pack_frame(image);
  EXPECT_EQ(frame.values.size() * sizeof(frame.values[0]), image.pixels.size() * 2);
  int exponent = 0;
  EXPECT_EQ(std::frexp(frame.scale, &exponent), 0.5);  // a power of two
  CameraImage back = unpack_frame(frame);
  ASSERT_EQ(back.width, 64);
  ASSERT_EQ(back.height, 48);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    float v = image.pixels[i];
    if (std::isnan(v)) {
      EXPECT_TRUE(std::isnan(back.pixels[i]));
      continue;
    }
    // Far below the sky's noise the 16-bit floats keep a fixed step instead.
    EXPECT_NEAR(back.pixels[i], v, std::fabs(v) / 2048 + 1e-3) << i;
    EXPECT_EQ(packed_value(frame, i), back.pixels[i]);
  }
  std::vector<float> rows(3 * 64);
  unpack_rows(frame, 20, 3, rows.data());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], back.pixels[20 * 64 + i]);
  CameraImage empty;
  EXPECT_TRUE(unpack_frame(pack_frame(empty)).pixels.empty());
}

TEST(PackedFrames, AMaskComesBackAsItWas) {
  std::vector<uint8_t> mask = {0, 1, 1, 0, 0, 0, 1, 0, 1};
  EXPECT_EQ(unpack_mask(pack_mask(mask)), mask);
}

}  // namespace
