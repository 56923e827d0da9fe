// The difference of a registered pair and what stands out in it. The
// Source, on the Reference's pixels, scaled to its brightness and with its
// seeing matched, minus the Reference, less what stays smooth in that
// difference (a mesh sky of its own), is filtered by the Gaussian of the
// seeing; each pixel's noise is the difference's own sky noise plus what
// the light of the frames adds, fitted to the difference itself: a part
// growing with the light (photon noise) and one with its square (what the
// matching of seeing and resampling leave of a star). The filtered noise is
// the variance blurred by the square of the filter, scaled to the spread
// the filtered difference shows (the resampling and the blur make
// neighbouring pixels alike) with a part growing with the gradient of the
// Reference there (a registration or seeing mismatch leaves a galaxy's
// steep light), both fitted on the difference, and, box by box, widened to
// the spread the filtered difference still shows there. Peaks and troughs
// of signal to noise are the candidates, each placed at its flux's top
// when asked.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/kestrova_tool/camera_image.h"
#include "tools/kestrova_tool/sky_background.h"

// How the difference is judged.
struct DifferenceOptions {
  double fwhm_px = 3;              // seeing of both frames after matching
  double detect_sigma = 3.5;       // least signal to noise of a peak kept
  int box_px = 64;                 // mesh of the difference's own sky
  int local_box_px = 128;          // boxes over which the filtered noise is checked against the spread
  bool place_at_flux_top = false;  // a peak is placed at its filtered flux's top, not its signal to noise's
};

// The noise of a difference pixel: sky(x, y)^2 + photon * light + (systematic * light)^2, times correction^2.
struct DifferenceNoise {
  double photon = 0;      // variance per level of light
  double systematic = 0;  // part of the light
  double correction = 1;  // filtered spread where the light is flat over the predicted one
  double sky_noise = 0;   // median noise of a difference pixel on the sky
};

// A peak (the Source brighter) or trough (the Reference brighter).
struct DifferencePeak {
  double x, y;        // sub-pixel place, Reference pixels from 0
  double flux;        // Source minus Reference, levels of the Reference
  double flux_noise;  // of `flux`
};

// The difference and its noise.
struct DifferenceImage {
  CameraImage pixels;            // Source minus Reference, its smooth part taken off
  CameraImage filtered;          // `pixels` blurred by the filter, as the flux of a star there
  CameraImage filtered_noise;    // the noise of `filtered`
  BackgroundMap sky;             // the smooth part and its noise
  DifferenceNoise noise;         // the fitted noise
  double filter_sum_square = 0;  // sum of the squared taps of the normalised 2-D filter
};

// `reference` and `source` are on the same pixels with their skies taken
// off; the Source is multiplied by `factor` first.
DifferenceImage make_difference(const CameraImage& reference, const CameraImage& source, double factor,
                                const DifferenceOptions& options);
// The light a pixel's noise grows with.
inline float difference_light(float reference, float scaled_source) {
  return 0.5f * ((reference > 0 ? reference : 0.0f) + (scaled_source > 0 ? scaled_source : 0.0f));
}
// Variance of a difference pixel of that light and sky noise.
double difference_variance(const DifferenceNoise& noise, double sky_noise, double light);
// Peaks and troughs of the filtered difference above `detect_sigma`, none
// at a pixel set in `mask`; `masked` receives how many fell on one.
std::vector<DifferencePeak> find_difference_peaks(const DifferenceImage& difference,
                                                  const std::vector<uint8_t>& mask,
                                                  const DifferenceOptions& options, int* masked);
