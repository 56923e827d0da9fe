// Alignment of the Source onto the Reference by rotation and shift. The
// output is laid out like the Reference; for each output pixel the matching
// position in the unaligned Source is found by inverse mapping and sampled
// bilinearly. Rows are 64/55 column widths high, so the rotation runs in
// column widths and the result is turned back into rows before sampling.
// The set-up is real arithmetic done once; every pixel is 16- and 32-bit
// fixed point: C and S carry 14 fraction bits, U and V 7, X and Y 21.
// U x C and U x S are formed once per column and V x S and V x C once per
// row, so a pixel costs two additions before its bounds test. The same
// arithmetic runs in three loops: one pixel at a time, eight at a time in
// 128-bit registers, and eight at a time in 256-bit registers with gathered
// loads where the host has them.
#include "images/alignment.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Functions that use the 256-bit instructions, run only where the host has them.
#define WIDE_LOOP __attribute__((target("avx2")))
#endif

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

// The mapping of the eight points in the order of AlignPoints: the
// Reference's pivot and angle reference, then the Source's.
static AlignMapping set_up_mapping(const double points[8], uint8_t fill) {
  AlignMapping m;
  double theta_ref = direction_angle(points[3] - points[1], points[2] - points[0]);
  double theta_src = direction_angle(points[7] - points[5], points[6] - points[4]);
  double theta = theta_src - theta_ref;
  m.c = static_cast<int16_t>(static_cast<int32_t>(std::cos(theta) * ANGLE_SCALE));
  m.s = static_cast<int16_t>(static_cast<int32_t>(std::sin(theta) * ANGLE_SCALE));
  m.px = fix_round(points[4], X_FIX_SCALE);
  m.py = fix_round(points[5], Y_FIX_SCALE);
  m.rpy = fix_round(points[1], PIVOT_SCALE);
  m.rpx = fix_round(points[0], PIVOT_SCALE);
  m.fill = fill;
  return m;
}

// The terms of X and Y that depend on the output column only: U x C and
// U x S of every column, formed once per alignment.
struct ColumnTerms {
  alignas(32) int32_t uc[FRAME_COLUMNS];  // U x C of each column
  alignas(32) int32_t us[FRAME_COLUMNS];  // U x S of each column
};

static void set_up_columns(const AlignMapping& m, ColumnTerms& t) {
  int16_t rpx = static_cast<int16_t>(m.rpx);
  for (int16_t col = 0; col < FRAME_COLUMNS; ++col) {
    int16_t u = static_cast<int16_t>(col * 128 - rpx);
    t.uc[col] = int32_t{u} * m.c;
    t.us[col] = int32_t{u} * m.s;
  }
}

// The terms of X and Y that stay the same along output row r: PX - V x S and
// PY + V x C. Unsigned sums wrap like the 32-bit registers.
struct RowTerms {
  uint32_t x;  // PX - V x S
  uint32_t y;  // PY + V x C
};

static RowTerms row_terms(const AlignMapping& m, int16_t r) {
  int32_t v32 = (192 * (r * 128 - m.rpy)) / 165;
  int16_t v = static_cast<int16_t>(v32);
  return {static_cast<uint32_t>(m.px) - static_cast<uint32_t>(int32_t{v} * m.s),
          static_cast<uint32_t>(m.py) + static_cast<uint32_t>(int32_t{v} * m.c)};
}

// Every loop interpolates by weighted sums: p + ((f x (q - p) + 8192) >> 14)
// equals ((16384 - f) x p + f x q + 8192) >> 14 exactly, p being a whole
// number. X at X_LIMIT (column 191, fraction 0) is taken as column 190 with
// the whole weight, 16384, on column 191: the same value, and no sample is
// read from beyond the copy's last pixel.

static inline int32_t weigh(int32_t p, int32_t q, int32_t f) {
  return ((16384 - f) * p + f * q + 8192) >> 14;
}

static inline uint8_t sample_plain(const uint8_t* copy, int32_t x, int32_t y) {
  int32_t y_rows = static_cast<int32_t>(static_cast<uint32_t>((y + 32) >> 6) * 55u);
  int32_t ix = x >> 21, fx = (x >> 7) & 0x3FFF;
  if (x == X_LIMIT) ix = 190, fx = 16384;
  int32_t iy = y_rows >> 21, fy = (y_rows >> 7) & 0x3FFF;
  const uint8_t* upper = copy + iy * FRAME_COLUMNS + ix;
  const uint8_t* lower = upper + FRAME_COLUMNS;
  return static_cast<uint8_t>(weigh(weigh(upper[0], upper[1], fx), weigh(lower[0], lower[1], fx), fy));
}

static void resample_plain(const AlignMapping& m, const ColumnTerms& t, const uint8_t* copy, uint8_t* out) {
  for (int16_t r = 0; r < FRAME_ROWS; ++r, out += FRAME_COLUMNS) {
    RowTerms b = row_terms(m, r);
    for (int col = 0; col < FRAME_COLUMNS; ++col) {
      int32_t x = static_cast<int32_t>(static_cast<uint32_t>(t.uc[col]) + b.x);
      int32_t y = static_cast<int32_t>(static_cast<uint32_t>(t.us[col]) + b.y);
      bool outside = x < 0 || y < 0 || x > X_LIMIT || y > Y_LIMIT;
      out[col] = outside ? m.fill : sample_plain(copy, x, y);
    }
  }
}

#if defined(__SSE2__)

// The 32-bit comparison is signed; with the top bit flipped it orders like
// unsigned numbers, so one test per direction catches both a negative and a
// too large position. X is carried with its top bit flipped throughout: the
// fraction bits are the same, and the column comes out 1024 too large.
constexpr int32_t TOP_BIT = INT32_MIN;
constexpr int16_t COLUMN_BIAS = 1024;

// Eight output pixels with their fields in 16-bit lanes.
struct PixelOctet16 {
  __m128i outside;  // all ones where the pixel takes the fill value
  __m128i offset;   // iy x 192 + ix, 0 outside
  __m128i fx, fy;   // weights of column ix + 1 and of row iy + 1, 0 ... 16384
};

// Fraction and whole part of four positions: bits 7 to 20 and 21 up.
static inline void split_quad(__m128i v, __m128i& whole, __m128i& fraction) {
  whole = _mm_srli_epi32(v, 21);
  fraction = _mm_and_si128(_mm_srli_epi32(v, 7), _mm_set1_epi32(0x3FFF));
}

// Y' = ((Y + 32) >> 6) x 55 of four positions, the product as shifts.
static inline __m128i rows_quad(__m128i y) {
  __m128i t = _mm_srli_epi32(_mm_add_epi32(y, _mm_set1_epi32(32)), 6);
  return _mm_sub_epi32(_mm_sub_epi32(_mm_slli_epi32(t, 6), _mm_slli_epi32(t, 3)), t);
}

static inline __m128i outside_quad(__m128i x_flipped, __m128i y) {
  const __m128i top_bit = _mm_set1_epi32(TOP_BIT);
  return _mm_or_si128(_mm_cmpgt_epi32(x_flipped, _mm_set1_epi32(X_LIMIT ^ TOP_BIT)),
                      _mm_cmpgt_epi32(_mm_xor_si128(y, top_bit), _mm_set1_epi32(Y_LIMIT ^ TOP_BIT)));
}

static inline PixelOctet16 map_octet16(const __m128i (&x_flipped)[2], const __m128i (&y)[2]) {
  __m128i ix[2], fx[2], iy[2], fy[2];
  for (int k = 0; k < 2; ++k) {
    split_quad(x_flipped[k], ix[k], fx[k]);
    split_quad(rows_quad(y[k]), iy[k], fy[k]);
  }
  PixelOctet16 o;
  o.outside = _mm_packs_epi32(outside_quad(x_flipped[0], y[0]), outside_quad(x_flipped[1], y[1]));
  __m128i column = _mm_packs_epi32(ix[0], ix[1]);
  __m128i edge = _mm_cmpeq_epi16(column, _mm_set1_epi16(COLUMN_BIAS + FRAME_COLUMNS - 1));
  column = _mm_sub_epi16(_mm_add_epi16(column, edge), _mm_set1_epi16(COLUMN_BIAS));
  o.fx = _mm_or_si128(_mm_packs_epi32(fx[0], fx[1]), _mm_and_si128(edge, _mm_set1_epi16(16384)));
  o.fy = _mm_packs_epi32(fy[0], fy[1]);
  __m128i offset =
      _mm_add_epi16(_mm_mullo_epi16(_mm_packs_epi32(iy[0], iy[1]), _mm_set1_epi16(FRAME_COLUMNS)), column);
  o.offset = _mm_andnot_si128(o.outside, offset);
  return o;
}

// Two neighbouring pixels of the copy as one little-endian 16-bit value.
static inline int16_t pixel_pair(const uint8_t* p) {
  uint16_t pair;
  std::memcpy(&pair, p, sizeof pair);
  return static_cast<int16_t>(pair);
}

// The eight upper (or lower) sample pairs at the given offsets.
static inline __m128i gather_pairs(const uint8_t* copy, const uint16_t* offsets) {
  return _mm_setr_epi16(pixel_pair(copy + offsets[0]), pixel_pair(copy + offsets[1]),
                        pixel_pair(copy + offsets[2]), pixel_pair(copy + offsets[3]),
                        pixel_pair(copy + offsets[4]), pixel_pair(copy + offsets[5]),
                        pixel_pair(copy + offsets[6]), pixel_pair(copy + offsets[7]));
}

// Weighted sums of 16-bit pairs, rounded: (w0 x p + w1 x q + 8192) >> 14.
static inline __m128i weigh_pairs(__m128i pairs, __m128i weights) {
  return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), _mm_set1_epi32(8192)), 14);
}

// Four interpolated values from their sample pairs and weight pairs.
static inline __m128i interpolate_quad(__m128i upper, __m128i lower, __m128i wx, __m128i wy) {
  __m128i top = weigh_pairs(upper, wx), bottom = weigh_pairs(lower, wx);
  return weigh_pairs(_mm_or_si128(top, _mm_slli_epi32(bottom, 16)), wy);
}

// Eight output pixels from column col on.
static inline void resample_octet(const ColumnTerms& t, __m128i xb_flipped, __m128i yb, const uint8_t* copy,
                                  uint8_t* out, int col, __m128i fill) {
  const __m128i* uc = reinterpret_cast<const __m128i*>(t.uc + col);
  const __m128i* us = reinterpret_cast<const __m128i*>(t.us + col);
  const __m128i x[2] = {_mm_add_epi32(_mm_load_si128(uc), xb_flipped),
                        _mm_add_epi32(_mm_load_si128(uc + 1), xb_flipped)};
  const __m128i y[2] = {_mm_add_epi32(_mm_load_si128(us), yb), _mm_add_epi32(_mm_load_si128(us + 1), yb)};
  PixelOctet16 o = map_octet16(x, y);
  alignas(16) uint16_t offsets[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(offsets), o.offset);
  const __m128i zero = _mm_setzero_si128(), whole = _mm_set1_epi16(16384);
  __m128i upper = gather_pairs(copy, offsets), lower = gather_pairs(copy + FRAME_COLUMNS, offsets);
  __m128i rest_x = _mm_sub_epi16(whole, o.fx), rest_y = _mm_sub_epi16(whole, o.fy);
  __m128i value_lo = interpolate_quad(_mm_unpacklo_epi8(upper, zero), _mm_unpacklo_epi8(lower, zero),
                                      _mm_unpacklo_epi16(rest_x, o.fx), _mm_unpacklo_epi16(rest_y, o.fy));
  __m128i value_hi = interpolate_quad(_mm_unpackhi_epi8(upper, zero), _mm_unpackhi_epi8(lower, zero),
                                      _mm_unpackhi_epi16(rest_x, o.fx), _mm_unpackhi_epi16(rest_y, o.fy));
  __m128i value = _mm_packs_epi32(value_lo, value_hi);
  value = _mm_or_si128(_mm_andnot_si128(o.outside, value), _mm_and_si128(o.outside, fill));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + col), _mm_packus_epi16(value, value));
}

static void resample_sse2(const AlignMapping& m, const ColumnTerms& t, const uint8_t* copy, uint8_t* out) {
  const __m128i fill = _mm_set1_epi16(m.fill);
  for (int16_t r = 0; r < FRAME_ROWS; ++r, out += FRAME_COLUMNS) {
    RowTerms b = row_terms(m, r);
    __m128i xb_flipped = _mm_set1_epi32(static_cast<int32_t>(b.x ^ static_cast<uint32_t>(TOP_BIT)));
    __m128i yb = _mm_set1_epi32(static_cast<int32_t>(b.y));
    for (int col = 0; col < FRAME_COLUMNS; col += 8) resample_octet(t, xb_flipped, yb, copy, out, col, fill);
  }
}

#endif

#if defined(WIDE_LOOP)

// Eight output pixels in 256-bit registers: the fill mask, the weight pairs,
// and the upper and lower sample pairs gathered from the copy.
struct PixelOctet {
  __m256i outside;  // all ones where the pixel takes the fill value
  __m256i wx;       // 16384 - fx in the low half, fx in the high half
  __m256i wy;       // the same for fy
  __m256i upper;    // pixels (ix, iy) and (ix + 1, iy) in the low and high half
  __m256i lower;    // the same one row below
};

// The 32-bit comparison is signed; flipping the top bit makes it unsigned, so
// one test per direction catches both negative and too large positions.
WIDE_LOOP static inline __m256i outside_wide(__m256i x, __m256i y) {
  const __m256i top_bit = _mm256_set1_epi32(INT32_MIN);
  return _mm256_or_si256(
      _mm256_cmpgt_epi32(_mm256_xor_si256(x, top_bit), _mm256_set1_epi32(X_LIMIT ^ INT32_MIN)),
      _mm256_cmpgt_epi32(_mm256_xor_si256(y, top_bit), _mm256_set1_epi32(Y_LIMIT ^ INT32_MIN)));
}

WIDE_LOOP static inline __m256i weight_pairs_wide(__m256i f) {
  return _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(16384), f), _mm256_slli_epi32(f, 16));
}

// The pairs start at the offsets (upper) and 192 past them (lower). Each
// gather reads four bytes: the upper ones from the offset on, the lower ones
// from two before their pair, so that both stay inside the copy.
WIDE_LOOP static inline void gather_wide(const uint8_t* copy, __m256i offset, PixelOctet& o) {
  const __m256i first_two = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1,  //
                                             0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
  const __m256i last_two = _mm256_setr_epi8(2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1,  //
                                            2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1);
  const int* upper = reinterpret_cast<const int*>(copy);
  const int* lower = reinterpret_cast<const int*>(copy + FRAME_COLUMNS - 2);
  o.upper = _mm256_shuffle_epi8(_mm256_i32gather_epi32(upper, offset, 1), first_two);
  o.lower = _mm256_shuffle_epi8(_mm256_i32gather_epi32(lower, offset, 1), last_two);
}

WIDE_LOOP static inline PixelOctet map_octet(const uint8_t* copy, __m256i x, __m256i y) {
  const __m256i x_limit = _mm256_set1_epi32(X_LIMIT), fraction = _mm256_set1_epi32(0x3FFF);
  PixelOctet o;
  o.outside = outside_wide(x, y);
  __m256i t = _mm256_srli_epi32(_mm256_add_epi32(y, _mm256_set1_epi32(32)), 6);
  __m256i y_rows = _mm256_mullo_epi32(t, _mm256_set1_epi32(55));
  __m256i edge = _mm256_cmpeq_epi32(x, x_limit);
  __m256i ix = _mm256_add_epi32(_mm256_srai_epi32(x, 21), edge);
  __m256i fx = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(x, 7), fraction),
                               _mm256_and_si256(edge, _mm256_set1_epi32(16384)));
  __m256i iy = _mm256_srli_epi32(y_rows, 21);
  __m256i fy = _mm256_and_si256(_mm256_srli_epi32(y_rows, 7), fraction);
  __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(iy, _mm256_set1_epi32(FRAME_COLUMNS)), ix);
  gather_wide(copy, _mm256_andnot_si256(o.outside, offset), o);
  o.wx = weight_pairs_wide(fx);
  o.wy = weight_pairs_wide(fy);
  return o;
}

WIDE_LOOP static inline __m256i weigh_pairs_wide(__m256i pairs, __m256i weights) {
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, weights), _mm256_set1_epi32(8192)), 14);
}

// The eight values, the fill where they fall off, as bytes in the low 64 bits.
WIDE_LOOP static inline __m128i interpolate_wide(const PixelOctet& o, __m256i fill) {
  const __m256i low_bytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                             0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  __m256i top = weigh_pairs_wide(o.upper, o.wx), bottom = weigh_pairs_wide(o.lower, o.wx);
  __m256i value = weigh_pairs_wide(_mm256_or_si256(top, _mm256_slli_epi32(bottom, 16)), o.wy);
  value = _mm256_shuffle_epi8(_mm256_blendv_epi8(value, fill, o.outside), low_bytes);
  return _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(value, _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1)));
}

WIDE_LOOP static void resample_avx2(const AlignMapping& m, const ColumnTerms& t, const uint8_t* copy,
                                    uint8_t* out) {
  const __m256i fill = _mm256_set1_epi32(m.fill);
  for (int16_t r = 0; r < FRAME_ROWS; ++r, out += FRAME_COLUMNS) {
    RowTerms b = row_terms(m, r);
    const __m256i xb = _mm256_set1_epi32(static_cast<int32_t>(b.x));
    const __m256i yb = _mm256_set1_epi32(static_cast<int32_t>(b.y));
    for (int col = 0; col < FRAME_COLUMNS; col += 8) {
      __m256i x = _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(t.uc + col)), xb);
      __m256i y = _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(t.us + col)), yb);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + col), interpolate_wide(map_octet(copy, x, y), fill));
    }
  }
}

#endif

static AlignLoop widest_align_loop() {
  if (align_loop_available(ALIGN_LOOP_AVX2)) return ALIGN_LOOP_AVX2;
  if (align_loop_available(ALIGN_LOOP_SSE2)) return ALIGN_LOOP_SSE2;
  return ALIGN_LOOP_PLAIN;
}

AlignLoop align_loop = widest_align_loop();

bool align_loop_available(AlignLoop loop) {
  switch (loop) {
    case ALIGN_LOOP_PLAIN:
      return true;
#if defined(__SSE2__)
    case ALIGN_LOOP_SSE2:
      return true;
#endif
#if defined(WIDE_LOOP)
    case ALIGN_LOOP_AVX2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

// The copy resampled into out by the chosen loop, or by the plain one where
// the host cannot run it.
static void resample(const AlignMapping& m, const ColumnTerms& t, const uint8_t* copy, uint8_t* out) {
  switch (align_loop_available(align_loop) ? align_loop : ALIGN_LOOP_PLAIN) {
#if defined(WIDE_LOOP)
    case ALIGN_LOOP_AVX2:
      return resample_avx2(m, t, copy, out);
#endif
#if defined(__SSE2__)
    case ALIGN_LOOP_SSE2:
      return resample_sse2(m, t, copy, out);
#endif
    default:
      return resample_plain(m, t, copy, out);
  }
}

void align_pixels(const double points[8], uint8_t fill, const uint8_t* before, uint8_t* after) {
  AlignMapping m = set_up_mapping(points, fill);
  ColumnTerms columns;
  set_up_columns(m, columns);
  resample(m, columns, before, after);
}

void align_source() {
  post_message("Aligning Image...");
  if (WorkBuffer == nullptr) {
    show_alert("Insufficient memory to align the image.");
    return;
  }
  histogram_levels(2);
  std::memcpy(WorkBuffer, source_frame, FRAME_PIXELS);
  align_pixels(AlignPoints, static_cast<uint8_t>(level_low), WorkBuffer, source_frame);
  source_unsaved = 1;
  post_message("Image Align Completed.");
  show_data_buffers();
}
