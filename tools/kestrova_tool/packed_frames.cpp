#include "tools/kestrova_tool/packed_frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double LARGEST_PACKED = 32768;  // the largest value over the scale, well below the 16-bit largest

uint32_t bits_of(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float float_of_bits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

uint16_t half_of(float value) {
  constexpr uint32_t INFINITE = 255u << 23, TOO_LARGE = (127u + 16) << 23, SMALLEST_NORMAL = 113u << 23;
  // Adding this float shifts a value below the smallest normal one into place, rounded by the addition.
  constexpr uint32_t SUBNORMAL_SHIFT = ((127u - 15) + (23 - 10) + 1) << 23;
  uint32_t f = bits_of(value);
  const uint32_t sign = f & 0x80000000u;
  f ^= sign;
  uint16_t half;
  if (f >= TOO_LARGE) {
    half = f > INFINITE ? 0x7e00 : 0x7c00;
  } else if (f < SMALLEST_NORMAL) {
    half =
        static_cast<uint16_t>(bits_of(float_of_bits(f) + float_of_bits(SUBNORMAL_SHIFT)) - SUBNORMAL_SHIFT);
  } else {
    const uint32_t odd = (f >> 13) & 1;
    f += ((15u - 127u) << 23) + 0xfff + odd;
    half = static_cast<uint16_t>(f >> 13);
  }
  return static_cast<uint16_t>(half | (sign >> 16));
}

float float_of_half(uint16_t half) {
  constexpr uint32_t EXPONENT = 0x7c00u << 13;
  const float subnormal_base = float_of_bits(113u << 23);
  uint32_t f = (half & 0x7fffu) << 13;
  const uint32_t exponent = f & EXPONENT;
  f += (127u - 15) << 23;
  if (exponent == EXPONENT) {
    f += (128u - 16) << 23;  // infinity or NaN
  } else if (exponent == 0) {
    f += 1u << 23;  // zero or subnormal
    f = bits_of(float_of_bits(f) - subnormal_base);
  }
  return float_of_bits(f | (static_cast<uint32_t>(half & 0x8000u) << 16));
}

PackedFrame pack_frame(const CameraImage& image) {
  PackedFrame frame;
  frame.width = image.width;
  frame.height = image.height;
  float largest = 0;
  for (float v : image.pixels)
    if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  int exponent = 0;
  if (largest > 0) std::frexp(largest / LARGEST_PACKED, &exponent);
  frame.scale = std::ldexp(1.0, exponent);
  const float inverse = static_cast<float>(1 / frame.scale);
  frame.values.resize(image.pixels.size());
  for (size_t i = 0; i < image.pixels.size(); ++i) frame.values[i] = half_of(image.pixels[i] * inverse);
  return frame;
}

void unpack_rows(const PackedFrame& frame, int first_row, int rows, float* out) {
  const float scale = static_cast<float>(frame.scale);
  const size_t start = static_cast<size_t>(first_row) * frame.width,
               count = static_cast<size_t>(rows) * frame.width;
  for (size_t i = 0; i < count; ++i) out[i] = float_of_half(frame.values[start + i]) * scale;
}

CameraImage unpack_frame(const PackedFrame& frame) {
  CameraImage image;
  image.width = frame.width;
  image.height = frame.height;
  image.pixels.resize(frame.values.size());
  unpack_rows(frame, 0, frame.height, image.pixels.data());
  return image;
}

float packed_value(const PackedFrame& frame, size_t index) {
  return float_of_half(frame.values[index]) * static_cast<float>(frame.scale);
}

void set_packed_value(PackedFrame* frame, size_t index, float value) {
  frame->values[index] = half_of(value * static_cast<float>(1 / frame->scale));
}

std::vector<bool> pack_mask(const std::vector<uint8_t>& mask) {
  std::vector<bool> bits(mask.size());
  for (size_t i = 0; i < mask.size(); ++i) bits[i] = mask[i] != 0;
  return bits;
}

std::vector<uint8_t> unpack_mask(const std::vector<bool>& bits) {
  std::vector<uint8_t> mask(bits.size());
  for (size_t i = 0; i < bits.size(); ++i) mask[i] = bits[i];
  return mask;
}
