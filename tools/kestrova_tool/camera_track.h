// Tracking movers over a sequence of camera frames of one field: each frame
// measured as find measures one (sky, sharp pixels, seeing, stars) and
// registered onto the earliest by its stars, resampled onto its pixels,
// blurred to the broadest seeing of the sequence and scaled to its
// brightness; a static sky (the clipped median of all frames, which passes
// over a mover) taken off each; detections on each difference filtered for
// stars, with its own noise (its spread in bins of the static sky's light);
// the detections linked into tracklets of constant motion; each tracklet
// measured in every frame at the place its motion gives, the motion fitted
// again to all frames where it shows, and kept only when it moves on the
// sky, does not stay on one detector pixel, and stands out in sum. A slow
// tracklet (one the static sky keeps part of) is measured instead on the
// registered frames about its path, together with the sky it moves over.
// Frames are read, measured and registered two at a time; the registered
// frames and their filtered differences are held packed (packed_frames), so
// a night costs about one frame of reals a frame beside the work of the two
// in hand.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "tools/kestrova_tool/camera_find.h"
#include "tools/kestrova_tool/camera_image.h"
#include "tools/kestrova_tool/frame_registration.h"
#include "tools/kestrova_tool/packed_frames.h"
#include "tools/kestrova_tool/pictures.h"
#include "tools/kestrova_tool/tracklet_linking.h"

// How a sequence is tracked.
struct TrackOptions {
  double min_snr = 10;                 // least summed signal to noise of a listed tracklet
  double detect_snr = 4;               // least signal to noise of a detection in one frame
  double most_rate_px_per_frame = 30;  // fastest motion sought, pixels per median interval
  bool keep_frames = false;            // keep the registered frames (for cut-outs and pictures)
};

// Reads frame `index` of the sequence (in time order); false with a message.
using FrameLoader =
    std::function<bool(int index, CameraImage* image, HeaderValues* header, std::string* error)>;

// What became of one frame.
struct TrackFrame {
  double time_s = 0;          // mid-exposure, seconds from 1970
  bool used = false;          // registered and tracked
  std::string skipped;        // why it was left out, when it was
  FrameReport report;         // what was measured on it
  Registration registration;  // onto the earliest used frame
  double seeing_px = 0;       // FWHM of its stars on the earliest frame's pixels
  double scale_factor = 1;    // earliest frame's light over this frame's
  int detections = 0;         // detections on its difference
  double saturation = 0;      // level of a saturated pixel
};

// A tracklet measured in one frame.
struct TrackPoint {
  int frame;          // index into the used frames, in time order
  double x, y;        // fitted place, the earliest frame's upright pixels from 0
  double flux;        // forced measurement at that place on the difference, earliest frame's levels
  double flux_noise;  // of `flux`
  bool detected;      // a detection of that frame was linked
  bool measured;      // its place was measured there (a peak by the predicted place)
};

// One tracklet.
struct Track {
  std::vector<TrackPoint> points;     // one per used frame where the place lies in the frame
  MotionFit fit;                      // times from the earliest used frame
  double snr = 0;                     // of the flux averaged over all its points
  int detected_frames = 0;            // frames with a linked detection
  int first_seen = 0, last_seen = 0;  // used frames of its first and last detection
  bool on_stamps = false;             // slow: measured on stamps together with the sky it moves over
};

// Everything the tracking found.
struct TrackRun {
  std::vector<TrackFrame> frames;       // one per input, in time order
  std::vector<int> used;                // inputs tracked, in time order
  std::vector<double> times_s;          // of the used frames, from the first of them
  int width = 0, height = 0;            // of the earliest used frame
  double fwhm_px = 0;                   // broadest seeing, all frames blurred to it
  double star_flux = 0;                 // light of the median star of the earliest frame (magnitude 0)
  double sky_noise = 0;                 // median noise of the filtered differences on the sky, as flux
  CameraImage static_sky;               // the clipped median of the registered frames
  int candidates = 0;                   // tracklets linked before the checks
  int still = 0;                        // left out: no motion on the sky (a variable, a star's residual)
  int fixed = 0;                        // left out: fixed on the detector (a hot pixel or a defect)
  int weak = 0;                         // left out: too faint in sum, or off a straight line
  std::vector<Track> tracks;            // strongest first
  std::vector<PackedFrame> registered;  // the used frames on the earliest one's pixels, packed (keep_frames)
  HeaderValues first_header;            // of the earliest used frame
  std::vector<CameraStar> first_stars;  // the earliest used frame's stars, brightest first (a plate solve's)
  std::vector<double> star_lights;      // each one's light as star_flux is measured; NaN when saturated
};

// Tracks `count` frames at `times_s` (in time order); false with a message
// when fewer than three frames can be tracked.
bool track_frames(int count, const std::vector<double>& times_s, const FrameLoader& load,
                  const TrackOptions& options, TrackRun* run, std::string* error);
// Magnitude of `flux` against the run's median star; NaN when not positive.
double track_magnitude(const TrackRun& run, double flux);
// The summary for standard error.
std::string track_summary(const TrackRun& run, const std::vector<std::string>& names);
