// Rotating and shifting the Source onto the Reference, with bilinear
// resampling in fixed point.
#pragma once
#include <cstdint>

extern double AlignPoints[8];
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

void align_source();
