// Cosmic-ray hits and hot pixels: a pixel well above the sky is not light
// from the sky when its eight neighbours are, by their median, far darker
// than those of the sharpest star the seeing allows (a Gaussian of the
// measured FWHM falling anywhere within the pixel), or when the darkest
// pair of opposite neighbours, averaged, is far darker than a star's
// darkest pair (a hit on a star).
// It takes the median of its neighbours that are not themselves sharp,
// before any blur spreads it into something star-like.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tools/kestrova_tool/camera_image.h"
#include "tools/kestrova_tool/sky_background.h"

// How sharp pixels are judged.
struct SharpPixelOptions {
  double least_sigma = 6.0;  // height above the sky, in its noise, below which no pixel is judged
  double star_part = 0.4;    // a pixel is sharp when its neighbours' median is below this part of a star's
  double star_pair_part = 0.45;  // ... or its darkest opposite pair's mean below this part of a star's
  double least_pair_sigma = 10;  // ... the pixel and its excess over a star's this far above the noise
  double measured_ratio = 1;     // least neighbour ratio of the frame's own stars (1: none measured)
  double measured_pair = 1;      // least opposite-pair ratio of the frame's own stars (1: none measured)
  int rounds = 2;                // passes (a hit of a few pixels gives up its brightest first)
};

// The least median of the eight neighbours over the peak that a star of
// FWHM `fwhm_px` gives, however it falls within its brightest pixel
// (`opposite`: the least of the darkest mean of two opposite neighbours).
double star_neighbour_ratio(double fwhm_px, bool opposite = false);
// The least ratios (10th percentile) of the neighbours' median and of the
// darkest opposite pair over the pixel at the brightest pixels near
// `places` (the frame's own bright stars); 1 when there are none.
void measure_neighbour_ratios(const CameraImage& sky_subtracted,
                              const std::vector<std::pair<double, double>>& places, double* ratio,
                              double* pair);
// Finds the sharp pixels of `sky_subtracted` (of sky noise `sky`), replaces
// them, and sets them in `mask` (sized to the frame); pixels set in
// `saturated` are never judged. `replaced`, when given, receives each
// replaced pixel's index and value before, in the order replaced. Returns
// how many were replaced.
int remove_sharp_pixels(CameraImage* sky_subtracted, const BackgroundMap& sky, double fwhm_px,
                        const std::vector<uint8_t>& saturated, const SharpPixelOptions& options,
                        std::vector<uint8_t>* mask,
                        std::vector<std::pair<size_t, float>>* replaced = nullptr);
// A pixel sharp in one frame stands at the same detector place in the other
// at `least_sigma` above its neighbours' median, which is below
// `sharp_ratio` of it above the sky (the frames hold their sky less its
// median): a hot pixel of the camera, replaced and set in both masks.
// Returns how many such places.
int remove_common_hot_pixels(CameraImage* first, const BackgroundMap& first_sky,
                             std::vector<uint8_t>* first_mask, CameraImage* second,
                             const BackgroundMap& second_sky, std::vector<uint8_t>* second_mask,
                             double sharp_ratio, double least_sigma = 3.0);
