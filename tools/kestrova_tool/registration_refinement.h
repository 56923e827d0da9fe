// The registration refined on the frames themselves: where the stars' centres
// leave a small error (a field of few stars on a galaxy's light), the
// difference of the Reference and the registered Source shows it as the
// gradient of the light times the error. One Gauss-Newton step fits the small
// turn, scale and shift of the Reference's pixels that takes it away, over
// every other pixel, pixels far off the fit (changes, saturated stars) left out.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/kestrova_tool/camera_image.h"
#include "tools/kestrova_tool/frame_registration.h"

// How the refinement weighs the pixels.
struct RefinementOptions {
  int stride = 2;           // every stride-th pixel along rows and columns is used
  double clip_sigma = 5.0;  // pixels whose difference exceeds this many noises are left out
};

// The correction to `mapping` (Reference -> Source) from `reference` and
// `source` (the Source resampled by `mapping` onto the Reference's pixels,
// both with their seeing matched, the Source times `factor`), pixels of noise
// `noise`; pixels set in `mask` are left out. False (and `mapping` as it was)
// when the fit has too few pixels.
bool refine_registration(const CameraImage& reference, const CameraImage& source, double factor, double noise,
                         const std::vector<uint8_t>& mask, const RefinementOptions& options,
                         Similarity* mapping);
