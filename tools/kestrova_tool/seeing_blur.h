// Blurring a frame by a round Gaussian, as separable passes along the rows
// and down the columns on two threads: the detection filters, and the
// matching of the seeing of two frames (the sharper blurred by the
// Gaussian that widens its stars to the broader seeing).
#pragma once
#include <functional>
#include <utility>
#include <vector>

#include "tools/kestrova_tool/camera_image.h"

constexpr double FWHM_PER_SIGMA = 2.3548200450309493;  // 2 sqrt(2 ln 2)

// A one-dimensional kernel.
struct BlurKernel {
  std::vector<float> taps;  // odd count, centred
};

// The sampled Gaussian of deviation `sigma_px` out to 3.5 deviations, its
// taps summing to 1 (`squared`: the squares of those taps, for blurring a
// variance by the square of the filter).
BlurKernel gaussian_kernel(double sigma_px, bool squared = false);
// Convolves `image` in place with `kernel` along rows and then down
// columns; NaN pixels count as 0 and stay NaN.
void blur_separable(CameraImage* image, const BlurKernel& kernel);
// What `blur_separable` makes of `image`, to the same bits, handed on a
// block of columns at a time instead of as a second frame: `use(first,
// last, from, to, block)` receives the blurred columns [from, to) (the
// block's own columns [first, last) and up to `margin` more on each side
// inside the frame), row after row (`block[y * (to - from) + x - from]`).
// The blocks are handed on two threads, each block's own columns to one.
// `nan_as_zero`: NaN pixels count as 0 and are blurred like the rest.
void blur_in_blocks(const CameraImage& image, const BlurKernel& kernel, int margin,
                    const std::function<void(int first, int last, int from, int to, const float* block)>& use,
                    bool nan_as_zero = false);
// The blur of `sharp` that makes its stars at `places` most like those of
// `broad`: for deviations from 0 to `most_sigma_px` each star's stamp
// (`reach_px` about it) is blurred and fitted to the other's by a scale and
// an offset, and the deviation of the least summed misfit (each star's
// misfit over its own light) is refined by a parabola; `misfit` receives it.
double fit_matching_sigma(const CameraImage& sharp, const CameraImage& broad,
                          const std::vector<std::pair<double, double>>& places, double reach_px,
                          double most_sigma_px, double* misfit);
// The blur's deviation that widens a Gaussian star of FWHM `sharp_fwhm_px`
// to `broad_fwhm_px`; 0 when it is already as broad.
double matching_sigma(double sharp_fwhm_px, double broad_fwhm_px);
