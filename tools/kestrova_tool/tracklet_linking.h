// Linking detections of a sequence of frames into tracklets of constant
// motion. Every pair of detections in frames at most two apart in time
// (one frame between them may have lost the object) whose rate is within
// the largest proposes a motion; the other frames are visited from the
// nearest in time outwards, each taking the detection closest to where the
// motion fitted so far puts the object, within the tolerance and what the
// fit's own error adds there. A proposal of detections in at least the
// least number of frames is a candidate; candidates are taken those of
// most frames first, then the strongest (by the sum of their detections'
// squared snr), none taking a detection an earlier one took.
#pragma once
#include <vector>

// One detection.
struct TrackDetection {
  int frame;    // frame of the sequence, in time order from 0
  double x, y;  // first frame's upright pixels from 0
  double snr;   // signal to noise of the detection
};

// One position a motion is fitted to.
struct MotionSample {
  double t_s;       // time from the sequence's first frame, seconds
  double x, y;      // pixels
  double sigma_px;  // error of each coordinate
};

// Constant motion fitted to samples: x(t) = x + vx (t - t_mid_s), and alike for y.
struct MotionFit {
  double t_mid_s = 0;                 // weighted mean time of the samples
  double x = 0, y = 0;                // place at t_mid_s, pixels
  double vx = 0, vy = 0;              // rate, pixels per second
  double x_error = 0, y_error = 0;    // of x and y
  double vx_error = 0, vy_error = 0;  // of vx and vy
  double residual_px = 0;             // root mean square distance of the samples from the fit
  double chi2 = 0;                    // summed squared residuals over the squared errors
  int samples = 0;                    // samples fitted
};

// How detections are linked.
struct LinkOptions {
  double most_rate_px_per_s = 0.1;  // fastest motion linked
  double tolerance_px = 1.5;  // farthest a detection lies from its predicted place beyond the fit's error
  int least_frames = 3;       // fewest frames with a detection a tracklet needs
  double fwhm_px = 3;         // seeing, for the detections' position errors
};

// A linked tracklet.
struct LinkedTracklet {
  std::vector<int> detections;  // indices into the detections, in time order
  MotionFit fit;                // the motion fitted to them
  double score = 0;             // summed squared snr of the detections
};

// The position error of a detection of `snr` for seeing `fwhm_px`.
double detection_sigma_px(double fwhm_px, double snr);
// False when fewer than two samples at two different times.
bool fit_motion(const std::vector<MotionSample>& samples, MotionFit* fit);
// Where the fit puts the object at `t_s`, and the error of that place.
void motion_at(const MotionFit& fit, double t_s, double* x, double* y, double* error_px = nullptr);
// The tracklets of `detections` from frames at `times_s` (from the first, in time order), strongest first.
std::vector<LinkedTracklet> link_tracklets(const std::vector<TrackDetection>& detections,
                                           const std::vector<double>& times_s, const LinkOptions& options);
