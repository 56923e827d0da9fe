// The photometric scale of the Source to the Reference: the light of the
// matched unsaturated stars in an aperture of both frames (on the
// Reference's pixels, after their seeing is matched), each above the median
// of an annulus about it; the scale is the median of the flux ratios of the
// brighter half, the offset the median difference of the annuli.
#pragma once
#include <utility>
#include <vector>

#include "tools/kestrova_tool/camera_image.h"

// How the scale is measured.
struct PhotometricOptions {
  double aperture_fwhm = 1.5;  // aperture radius, in FWHM
  double inner_fwhm = 2.5;     // annulus radii, in FWHM
  double outer_fwhm = 4.0;
  int most_stars = 200;  // brightest stars used
};

// What the scale is.
struct PhotometricScale {
  double factor = 1;   // Reference light over Source light
  double offset = 0;   // Reference sky minus scaled Source sky about the stars, levels
  int stars = 0;       // stars used
  double scatter = 0;  // robust spread of the ratios over their median
};

// Light above the annulus median within `radius` of (x, y); NaN when a pixel is missing.
double aperture_light(const CameraImage& image, double x, double y, double radius, double inner, double outer,
                      double* annulus = nullptr);
// False when fewer than three stars have light in both frames.
bool measure_photometric_scale(const CameraImage& reference, const CameraImage& source,
                               const std::vector<std::pair<double, double>>& stars, double fwhm_px,
                               const PhotometricOptions& options, PhotometricScale* scale);
