// Rotating and shifting the Source onto the Reference, with bilinear
// resampling in fixed point.
#pragma once
#include <cstdint>

extern double AlignPoints[8];  // the Align form and the markers: the eight points, 0-based pixels
// Names of the eight entries.
extern double& ref_pivot_x;
extern double& ref_pivot_y;
extern double& ref_angle_x;
extern double& ref_angle_y;
extern double& src_pivot_x;
extern double& src_pivot_y;
extern double& src_angle_x;
extern double& src_angle_y;

constexpr double ANGLE_SCALE = 16384.0;
constexpr double X_FIX_SCALE = 2097152.0;
constexpr double Y_FIX_SCALE = 2440322.327;
constexpr double PIVOT_SCALE = 128.0;
constexpr int32_t X_LIMIT = 400556032;
constexpr int32_t Y_LIMIT = 400212672;

// The loops that resample the Source, all with the same arithmetic and the
// same result: one pixel at a time, and eight at a time in 128-bit or, where
// the host has them, 256-bit registers.
enum AlignLoop : uint8_t { ALIGN_LOOP_PLAIN, ALIGN_LOOP_SSE2, ALIGN_LOOP_AVX2 };
// The loop align_source runs: at start the widest the host can run; tests
// choose the others in turn.
extern AlignLoop align_loop;
// Whether this build and host can run the loop.
bool align_loop_available(AlignLoop loop);

// The FRAME_PIXELS pixels of `before` turned and shifted by the eight points
// (in the order of AlignPoints, 0-based) into `after`, a buffer of its own;
// pixels that fall off `before` take the value `fill`.
void align_pixels(const double points[8], uint8_t fill, const uint8_t* before, uint8_t* after);
// The Source aligned in place through WorkBuffer by AlignPoints, the fill
// its darkest 1 % (level_low); the messages and the data panel follow.
void align_source();
