// Frames held in half the bytes while a sequence is tracked: each value a
// 16-bit float (10 bits of fraction, rounded to the nearest) of the value
// over a power of two chosen for the frame, so the largest value fits and a
// value keeps its part in 2048 whatever its size (sky, star or NaN). Masks
// of the same frames are held as one bit a pixel.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/kestrova_tool/camera_image.h"

// A frame of 16-bit floats.
struct PackedFrame {
  int width = 0, height = 0;     // pixels
  double scale = 1;              // power of two the values are held over
  std::vector<uint16_t> values;  // row-major, 16-bit floats
};

// The 16-bit float nearest `value` (ties to even); beyond the largest, infinity.
uint16_t half_of(float value);
// The value of a 16-bit float.
float float_of_half(uint16_t half);
// `image` packed; its largest finite value (in size) sets the scale.
PackedFrame pack_frame(const CameraImage& image);
// The whole frame as reals again.
CameraImage unpack_frame(const PackedFrame& frame);
// Rows [first_row, first_row + rows) as reals into `out` (rows * width values).
void unpack_rows(const PackedFrame& frame, int first_row, int rows, float* out);
// One value as a real.
float packed_value(const PackedFrame& frame, size_t index);
// One value set (beyond the largest the scale holds, infinity).
void set_packed_value(PackedFrame* frame, size_t index, float value);
// A mask as bits, and back.
std::vector<bool> pack_mask(const std::vector<uint8_t>& mask);
std::vector<uint8_t> unpack_mask(const std::vector<bool>& bits);
