// The registration refined on the frames themselves: where the stars' centres
// leave a small error (a field of few stars on a galaxy's light), the
// difference of the Reference and the registered Source shows it as the
// gradient of the light times the error. One Gauss-Newton step fits the small
// turn, scale and shift of the Reference's pixels that takes it away, over
// every other pixel, pixels far off the fit (changes, saturated stars) left out.
// What else makes a galaxy's light differ (a brightness scaled a little off, a
// seeing matched a little off, a sloping sky) is fitted with it: left out, a
// centred galaxy's residual passes for a small scale of the frame.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/kestrova_tool/camera_image.h"
#include "tools/kestrova_tool/frame_registration.h"

// How the refinement weighs the pixels.
struct RefinementOptions {
  int stride = 2;              // every stride-th pixel along rows and columns is used
  double clip_sigma = 5.0;     // pixels whose difference exceeds this many noises are left out
  double most_shift_px = 0.5;  // a refinement moving a corner further is not taken
};

// The correction to `mapping` (Reference -> Source) from `reference` and
// `source` (the Source resampled by `mapping` onto the Reference's pixels,
// both with their seeing matched, the Source times `factor`), pixels of noise
// `noise`; pixels set in `mask` are left out. `misfit` receives the mean
// square difference the frames leave at `mapping` as it was, their
// brightness, sky and seeing fitted (left as it was when the fit has too
// few pixels). False (and `mapping` as it was) when the fit has too few
// pixels or its step is larger than `most_shift_px`.
bool refine_registration(const CameraImage& reference, const CameraImage& source, double factor, double noise,
                         const std::vector<uint8_t>& mask, const RefinementOptions& options,
                         Similarity* mapping, double* misfit);
