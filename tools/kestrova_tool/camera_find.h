// find on camera frames at their own resolution: each frame's sky and
// noise, its sharp pixels taken out against its seeing, its stars; the
// Source registered onto the Reference by their stars (refined on their
// light) and resampled onto its pixels; the seeing of the two matched, the Source scaled to the
// Reference's brightness; the difference filtered for stars of the seeing
// and its peaks and troughs judged.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/kestrova_tool/camera_image.h"
#include "tools/kestrova_tool/camera_stars.h"
#include "tools/kestrova_tool/change_classes.h"
#include "tools/kestrova_tool/frame_registration.h"
#include "tools/kestrova_tool/pictures.h"
#include "tools/kestrova_tool/sky_background.h"

// How find judges camera frames.
struct CameraFindOptions {
  double min_snr = 5;        // least signal to noise of a listed change
  double max_move_px = 0;    // farthest apart a mover's places lie; 0: from the frame size
  bool keep_frames = false;  // keep the Reference and the matched Source for cut-outs
};

// What was measured on one frame.
struct FrameReport {
  int width = 0, height = 0;      // pixels
  int stars = 0;                  // stars found
  int saturated_stars = 0;        // of those, saturated
  double seeing_fwhm_px = 0;      // median FWHM of its stars, its own pixels
  double sky = 0, noise = 0;      // median sky level and noise per pixel
  double saturation = 0;          // level of a saturated pixel; infinity when none is known
  bool saturation_given = false;  // from the SATURATE keyword rather than the data
  int sharp_pixels = 0;           // cosmic-ray hits and hot pixels taken out
};

// Everything find found on a camera pair.
struct CameraFind {
  FrameReport frames[2];        // Reference, Source
  Registration registration;    // Source on Reference
  bool registered = false;      // the stars matched
  int hot_pixels = 0;           // detector places sharp in both frames
  double matched_fwhm_px = 0;   // seeing of both after matching
  double scale_factor = 1;      // Reference light over Source light
  double sky_offset = 0;        // about the stars, after the skies are taken off
  int scale_stars = 0;          // stars the scale comes from
  double faintest_change = 0;   // flux of a change at snr 5 on the sky, Reference levels
  double faintest_mag = 0;      // ... in magnitudes below the median matched unsaturated star
  int masked_saturated = 0;     // candidates left out on saturated stars
  ClassifyCounts counts;        // what the classification set aside
  double max_move_px = 0;       // the largest move used
  std::vector<Change> changes;  // upright Reference pixels from 0, strongest first
  CameraImage reference;        // the Reference as read (kept_frames only)
  CameraImage matched_source;   // the Source on the Reference's pixels, on its brightness scale (the same)

  // The Reference's stars, upright pixels from 0, brightest first (a plate is solved from them).
  std::vector<CameraStar> reference_stars;
};

// One frame prepared: sky off, sharp pixels out, stars found.
struct PreparedFrame {
  CameraImage image;               // sky taken off
  BackgroundMap sky;               // its sky
  std::vector<uint8_t> saturated;  // pixels at the saturation level
  std::vector<uint8_t> sharp;      // pixels taken out
  std::vector<CameraStar> stars;   // brightest first
  FrameReport report;              // what was measured
};

// Whole frame as reals, upright.
CameraImage camera_image_of(const Picture& picture);
// The level at which the frame saturates: SATURATE when given, else its
// highest value when several pixels reach it, else infinity.
double saturation_level(const CameraImage& image, const HeaderValues& header, bool* given);
// False with a message when the frames cannot be compared (their stars do not match).
bool find_camera_changes(CameraImage reference, const HeaderValues& reference_header, CameraImage source,
                         const HeaderValues& source_header, const CameraFindOptions& options,
                         CameraFind* found, std::string* error);
// The summary for standard error.
std::string camera_find_summary(const CameraFind& found);
// Measures a frame as find does before comparing: its saturation, sky and
// noise, seeing, sharp pixels (taken out) and stars; the frame keeps the sky's variations. The
// seeing is measured in rounds from `seeing_guess_px` (0: a broad first guess), so a frame of a
// sequence whose seeing is known from another settles in fewer of them.
void prepare_camera_frame(CameraImage image, const HeaderValues& header, PreparedFrame* out,
                          double seeing_guess_px = 0);
// Sets every pixel within `reach_px` of a set pixel (a square about it).
void dilate_mask(std::vector<uint8_t>* mask, int width, int height, int reach_px);
// Median width at half maximum of the stars at `places` in `image` (sky off); 0 when none is measured.
double matched_stars_seeing(const CameraImage& image, const std::vector<std::pair<double, double>>& places,
                            double fwhm_px);
