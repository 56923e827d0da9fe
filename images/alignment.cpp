// Alignment of the Source onto the Reference by rotation and shift. The
// output is laid out like the Reference; for each output pixel the matching
// position in the unaligned Source is found by inverse mapping and sampled
// bilinearly. Rows are 64/55 column widths high, so the rotation runs in
// column widths and the result is turned back into rows before sampling.
// The set-up is real arithmetic done once; every pixel is 16- and 32-bit
// fixed point: C and S carry 14 fraction bits, U and V 7, X and Y 21.
#include "images/alignment.h"

#include <cmath>
#include <cstring>

#include "core/state.h"
#include "images/histogram.h"
#include "images/image_files.h"
#include "tui/alert.h"
#include "tui/main_screen.h"

double AlignPoints[8];
double& ref_pivot_x = AlignPoints[0];
double& ref_pivot_y = AlignPoints[1];
double& ref_angle_x = AlignPoints[2];
double& ref_angle_y = AlignPoints[3];
double& src_pivot_x = AlignPoints[4];
double& src_pivot_y = AlignPoints[5];
double& src_angle_x = AlignPoints[6];
double& src_angle_y = AlignPoints[7];

// The mapping from output pixels to Source positions, in fixed point.
struct AlignMapping {
  int16_t c, s;      // cos and sin of the rotation, 14 fraction bits
  int32_t px, py;    // Source pivot: column, and row in column widths, 21 fraction bits
  int32_t rpx, rpy;  // Reference pivot column and row, 7 fraction bits
  uint8_t fill;      // value of the pixels that fall off the Source
};

// Direction from a pivot to its angle reference; a point on its own pivot
// has no direction and counts as angle 0.
static double direction_angle(double dy, double dx) {
  if (dy == 0.0 && dx == 0.0) return 0.0;
  return std::atan2(dy, dx);
}

static int32_t fix_round(double value, double scale) {
  return static_cast<int32_t>(value * scale + 0.5);
}

static AlignMapping set_up_mapping() {
  AlignMapping m;
  double theta_ref = direction_angle(ref_angle_y - ref_pivot_y, ref_angle_x - ref_pivot_x);
  double theta_src = direction_angle(src_angle_y - src_pivot_y, src_angle_x - src_pivot_x);
  double theta = theta_src - theta_ref;
  m.c = static_cast<int16_t>(static_cast<int32_t>(std::cos(theta) * ANGLE_SCALE));
  m.s = static_cast<int16_t>(static_cast<int32_t>(std::sin(theta) * ANGLE_SCALE));
  m.px = fix_round(src_pivot_x, X_FIX_SCALE);
  m.py = fix_round(src_pivot_y, Y_FIX_SCALE);
  m.rpy = fix_round(ref_pivot_y, PIVOT_SCALE);
  m.rpx = fix_round(ref_pivot_x, PIVOT_SCALE);
  m.fill = static_cast<uint8_t>(level_low);
  return m;
}

// One weighted step of the interpolation: from p toward q by f / 16384,
// rounded to nearest with halves upward.
static inline int32_t lerp14(int32_t p, int32_t q, int32_t f) {
  return p + ((f * (q - p) + 8192) >> 14);
}

// Bilinear sample of the copy at X (column) and Y' (row), 21 fraction bits each.
static inline uint8_t sample(const uint8_t* copy, int32_t x, int32_t y_rows) {
  int32_t ix = x >> 21, fx = (x >> 7) & 0x3FFF;
  int32_t iy = y_rows >> 21, fy = (y_rows >> 7) & 0x3FFF;
  const uint8_t* upper = copy + iy * FRAME_COLUMNS + ix;
  const uint8_t* lower = upper + FRAME_COLUMNS;
  int32_t top = upper[0], bottom = lower[0];
  if (fx != 0) {  // column ix + 1 only matters when fx is not 0 (never for ix 191)
    top = lerp14(top, upper[1], fx);
    bottom = lerp14(bottom, lower[1], fx);
  }
  return static_cast<uint8_t>(lerp14(top, bottom, fy));
}

static void resample_row(const AlignMapping& m, const uint8_t* copy, uint8_t* out, int16_t r) {
  int32_t v32 = (192 * (r * 128 - m.rpy)) / 165;
  int16_t v = static_cast<int16_t>(v32);
  int16_t rpx = static_cast<int16_t>(m.rpx);
  // The parts of X and Y that stay the same along the row; unsigned sums wrap like the 32-bit registers.
  uint32_t x_base = static_cast<uint32_t>(m.px) - static_cast<uint32_t>(int32_t{v} * m.s);
  uint32_t y_base = static_cast<uint32_t>(m.py) + static_cast<uint32_t>(int32_t{v} * m.c);
  for (int16_t col = 0; col < FRAME_COLUMNS; ++col) {
    int16_t u = static_cast<int16_t>(col * 128 - rpx);
    int32_t x = static_cast<int32_t>(static_cast<uint32_t>(int32_t{u} * m.c) + x_base);
    int32_t y = static_cast<int32_t>(static_cast<uint32_t>(int32_t{u} * m.s) + y_base);
    if (x < 0 || y < 0 || x > X_LIMIT || y > Y_LIMIT) {
      out[col] = m.fill;
      continue;
    }
    int32_t y_rows = static_cast<int32_t>(static_cast<uint32_t>((y + 32) >> 6) * 55u);
    out[col] = sample(copy, x, y_rows);
  }
}

void align_source() {
  post_message("Aligning Image...");
  if (WorkBuffer == nullptr) {
    show_alert("Insufficient memory to align the image.");
    return;
  }
  histogram_levels(2);
  AlignMapping m = set_up_mapping();
  std::memcpy(WorkBuffer, source_frame, FRAME_PIXELS);
  for (int16_t r = 0; r < FRAME_ROWS; ++r) resample_row(m, WorkBuffer, source_frame + r * FRAME_COLUMNS, r);
  source_unsaved = 1;
  post_message("Image Align Completed.");
  show_data_buffers();
}
