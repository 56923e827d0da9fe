// The alignment of the Source written the plain way, one pixel after the
// other with every product formed afresh: set-up in real arithmetic, then
// per pixel the four mapping products, the bounds test, the row conversion
// and the three interpolation steps. The program's own loop must give the
// same bytes; tests compare the two and benchmarks time them side by side.
#pragma once
#include <cmath>
#include <cstdint>

#include "core/state.h"
#include "images/alignment.h"

namespace alignment_reference {

// The mapping in fixed point, as set up once per alignment.
struct Mapping {
  int16_t c, s;      // cos and sin of the rotation, 14 fraction bits
  int32_t px, py;    // Source pivot: column, and row in column widths, 21 fraction bits
  int32_t rpx, rpy;  // Reference pivot column and row, 7 fraction bits
  uint8_t fill;      // value of the pixels that fall off the Source
};

inline double direction_angle(double dy, double dx) {
  return dy == 0.0 && dx == 0.0 ? 0.0 : std::atan2(dy, dx);
}

inline int32_t fix_round(double value, double scale) {
  return static_cast<int32_t>(value * scale + 0.5);
}

inline Mapping set_up(const double (&points)[8], uint8_t fill) {
  double theta = direction_angle(points[7] - points[5], points[6] - points[4]) -
                 direction_angle(points[3] - points[1], points[2] - points[0]);
  Mapping m;
  m.c = static_cast<int16_t>(static_cast<int32_t>(std::cos(theta) * ANGLE_SCALE));
  m.s = static_cast<int16_t>(static_cast<int32_t>(std::sin(theta) * ANGLE_SCALE));
  m.px = fix_round(points[4], X_FIX_SCALE);
  m.py = fix_round(points[5], Y_FIX_SCALE);
  m.rpy = fix_round(points[1], PIVOT_SCALE);
  m.rpx = fix_round(points[0], PIVOT_SCALE);
  m.fill = fill;
  return m;
}

// The darkest 1 %: the first grey level at which the running count of the
// frame's pixels passes 317.
inline uint8_t fill_level(const uint8_t* frame) {
  int counts[256] = {};
  for (int i = 0; i < FRAME_PIXELS; ++i) ++counts[frame[i]];
  int total = 0;
  for (int level = 0; level < 256; ++level)
    if ((total += counts[level]) > 317) return static_cast<uint8_t>(level);
  return 255;
}

inline int32_t lerp14(int32_t p, int32_t q, int32_t f) {
  return p + ((f * (q - p) + 8192) >> 14);
}

inline uint8_t sample(const uint8_t* copy, int32_t x, int32_t y_rows) {
  int32_t ix = x >> 21, fx = (x >> 7) & 0x3FFF;
  int32_t iy = y_rows >> 21, fy = (y_rows >> 7) & 0x3FFF;
  const uint8_t* upper = copy + iy * FRAME_COLUMNS + ix;
  const uint8_t* lower = upper + FRAME_COLUMNS;
  int32_t top = upper[0], bottom = lower[0];
  if (fx != 0) {
    top = lerp14(top, upper[1], fx);
    bottom = lerp14(bottom, lower[1], fx);
  }
  return static_cast<uint8_t>(lerp14(top, bottom, fy));
}

// The Source position of output pixel (col, r) as the loop forms it: x in
// column widths and y_rows in rows, both with 21 fraction bits; false when
// the pixel falls off the Source.
inline bool position(const Mapping& m, int16_t col, int16_t r, int32_t* x, int32_t* y_rows) {
  int32_t v32 = (192 * (r * 128 - m.rpy)) / 165;
  int16_t v = static_cast<int16_t>(v32);
  int16_t u = static_cast<int16_t>(col * 128 - static_cast<int16_t>(m.rpx));
  uint32_t x_sum = static_cast<uint32_t>(int32_t{u} * m.c) - static_cast<uint32_t>(int32_t{v} * m.s) +
                   static_cast<uint32_t>(m.px);
  uint32_t y_sum = static_cast<uint32_t>(int32_t{u} * m.s) + static_cast<uint32_t>(int32_t{v} * m.c) +
                   static_cast<uint32_t>(m.py);
  *x = static_cast<int32_t>(x_sum);
  int32_t y = static_cast<int32_t>(y_sum);
  if (*x < 0 || y < 0 || *x > X_LIMIT || y > Y_LIMIT) return false;
  *y_rows = static_cast<int32_t>(static_cast<uint32_t>((y + 32) >> 6) * 55u);
  return true;
}

inline void resample_row(const Mapping& m, const uint8_t* copy, uint8_t* out, int16_t r) {
  for (int16_t col = 0; col < FRAME_COLUMNS; ++col) {
    int32_t x, y_rows;
    out[col] = position(m, col, r, &x, &y_rows) ? sample(copy, x, y_rows) : m.fill;
  }
}

// The aligned pixels of `before` (FRAME_PIXELS of them) into `after`.
inline void align(const double (&points)[8], const uint8_t* before, uint8_t* after) {
  Mapping m = set_up(points, fill_level(before));
  for (int16_t r = 0; r < FRAME_ROWS; ++r) resample_row(m, before, after + r * FRAME_COLUMNS, r);
}

}  // namespace alignment_reference
