// Stars of a camera frame at its own resolution: peaks of the frame blurred
// by a Gaussian of the seeing (the filter matched to a star) above the
// sky's noise, each placed by Gaussian-weighted moments (the weight the
// seeing's Gaussian) and sized by its width at half maximum, which the
// wings of a real star do not widen; the seeing of the frame is the width
// of its narrowest bright sources.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/kestrova_tool/camera_image.h"
#include "tools/kestrova_tool/sky_background.h"

// How stars are found.
struct CameraStarOptions {
  double detect_sigma = 5.0;  // peak of the filtered frame above its noise
  double fwhm_px = 3.0;       // seeing the filter and the weights are made for, pixels
  int most_stars = 600;       // brightest stars kept
  double least_gap_px = 0;    // peaks closer than this are one star (0: the FWHM)
};

// One star.
struct CameraStar {
  double x, y;        // weighted centroid, upright pixels from 0
  double flux;        // light above the sky, frame levels
  double flux_noise;  // of `flux`, from the sky's noise
  double fwhm_px;     // width at half maximum; 0 when it could not be measured
  bool saturated;     // a saturated pixel lies within two pixels of its peak
};

// Stars of `sky_subtracted` (the sky of `sky` taken off), brightest first;
// `saturated` marks the frame's saturated pixels (or is empty).
std::vector<CameraStar> find_camera_stars(const CameraImage& sky_subtracted, const BackgroundMap& sky,
                                          const std::vector<uint8_t>& saturated,
                                          const CameraStarOptions& options);
// Centroid and width of the light of `sky_subtracted` about (x, y) by
// Gaussian-weighted moments of deviation `weight_sigma_px`; false when the light there is too faint.
bool star_moments(const CameraImage& sky_subtracted, double weight_sigma_px, double* x, double* y,
                  double* fwhm_px);
// Width at half maximum of the light about (x, y) above the median of a
// ring `reach_px` out: twice the radius of a disc of the area above half
// the peak; 0 when it cannot be measured.
double half_light_width(const CameraImage& sky_subtracted, double x, double y, double reach_px);
// Width (FWHM) of the source at (x, y) of `image` times `sign`, a Gaussian
// over a level (`over_plane`: a sloping plane) fitted within twice `fwhm_px`
// (the guess) for widths of 0.1 to 3 times it; 0 when none fits with light
// above the level. With `noise` (each pixel's noise) the pixels are weighed
// by it, so a faint source's width is not pulled narrow by its own light's
// noise at its centre.
double fitted_width(const CameraImage& image, double x, double y, double sign, double fwhm_px,
                    bool over_plane = false, const CameraImage* noise = nullptr);
// The seeing from the widths of the bright sources that are not saturated,
// wider than a cosmic-ray hit, of signal-to-noise ratio at least
// `least_snr` (all such sources when fewer than five) and no wider than
// `most_fwhm_px`: a low percentile of them, or the middle of their
// narrowest tenth where that is far narrower (a galaxy's knots outnumber
// the stars); 0 when none.
double measure_seeing(const std::vector<CameraStar>& stars, double least_snr = 20.0,
                      double most_fwhm_px = 1e9);
