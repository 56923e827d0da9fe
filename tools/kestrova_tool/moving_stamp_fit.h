// A slow mover measured together with the sky it moves over. On the pixels
// near its path, each registered frame is modelled as a static sky (one
// value a pixel, the same in every frame), a level of its own (the sky
// changing from frame to frame) and the mover: a Gaussian of the seeing, of
// one flux, at the place its constant motion gives at the frame's time. The
// static sky and the levels are solved exactly (each pixel's mean over the
// frames and each frame's mean over the pixels taken off the frames and the
// model alike), so the mover's own light, which a median of the frames keeps
// in part when the mover moves by about its width, pulls nothing; the flux
// and the motion are fitted by Gauss-Newton. Values far off the model (a
// hit, a neighbour's residual) are clipped to it once. The errors come from
// the fits with each frame left out in turn (a jackknife): they count the
// noise the resampling and blurring made alike in neighbouring pixels, and
// what the registration of each frame missed.
#pragma once
#include <functional>
#include <vector>

#include "tools/kestrova_tool/tracklet_linking.h"

// The frames fitted, registered onto one another and blurred alike.
struct StampFrames {
  int count = 0;                                    // frames
  int width = 0, height = 0;                        // of each, pixels
  std::function<float(int k, int x, int y)> pixel;  // frame k's value at (x, y); NaN where it has none
};

// How a stamp is fitted.
struct StampFitOptions {
  double fwhm_px = 3;         // seeing of the frames (all blurred to it)
  double reach_fwhm = 2.0;    // pixels this many FWHM about the path are fitted
  int most_rounds = 15;       // Gauss-Newton rounds of one fit
  double most_residual = 0;   // a fit leaving more than this (when set) is not taken on to its errors
  double most_motion_px = 0;  // ... nor one moving further than this over the frames
};

// The fitted mover.
struct StampFit {
  MotionFit motion;                // place at motion.t_mid_s, rate and their errors (from the jackknife)
  double flux = 0;                 // of the mover, the frames' levels
  double flux_error = 0;           // of `flux`
  std::vector<double> frame_flux;  // the mover's flux in each frame at its fitted place
  double frame_flux_error = 0;     // of each of `frame_flux`
  int pixels = 0;                  // pixels of each frame fitted
  double residual = 0;             // root mean square of the values about the model within a FWHM of the path
  double outer_residual = 0;       // ... and further from it
  bool errors = false;             // the errors and each frame's flux were measured (within the limits)
};

// Fits the mover that `start` roughly gives to `frames` (at `times_s`); false when the path leaves
// the frames, the fit does not settle, or fewer than four frames.
bool fit_moving_stamp(const StampFrames& frames, const std::vector<double>& times_s, const MotionFit& start,
                      const StampFitOptions& options, StampFit* fit);
