// What each candidate of the difference is. A peak and a trough close
// together are one object that moved when the Reference shows a star by
// the trough and the Source one of like light by the peak (and, lying clear
// of each other, neither lobe is narrower than a star): each place is
// that star's centroid in its own frame (not the lobes of the difference,
// which overlap and push apart for a slow mover). The rest are judged by
// the light of a point source of the seeing fitted at their place over a
// sloping plane (a galaxy's smooth light is the plane, not a star), or
// over a curved surface where a galaxy's arm curves under it (clear of a
// bright star's wing): a peak over a star of the Reference (one its star
// finder found there, no wider than its seeing, so a galaxy's core is no
// star, nor a fitted one whose light is far wider than a star) is that
// star brighter, else new; a trough over a star of the
// Source is that star fainter, else gone; a lone change much narrower than
// a star is a cosmic-ray hit that lay on one and is left out. A gone and a
// new object of like flux within the largest move are one object that
// moved, and so are a gone object and a star brighter by as much (the
// mover came to lie on a star), a star fainter and a new object, or two
// such ends whose stars stand only out of a galaxy's structure.
#pragma once
#include <vector>

#include "tools/kestrova_tool/camera_image.h"
#include "tools/kestrova_tool/camera_stars.h"
#include "tools/kestrova_tool/difference_detection.h"
#include "tools/kestrova_tool/find_changes.h"

// How candidates are judged.
struct ClassifyOptions {
  double fwhm_px = 3;              // seeing of both frames after matching
  double min_snr = 5;              // least signal to noise of a listed change
  double max_move_px = 60;         // farthest apart the two places of a moving object lie
  double least_move_px = 0.75;     // closest a fitted mover's places lie (less is a star's own residual)
  double dipole_reach_fwhm = 2.5;  // peak and trough closer than this many FWHM are fitted as one mover
  double star_part = 0.3;          // a point source under a change carries at least this part of the change
  double star_snr = 5;             // ... and a fitted one stands this far above its noise
  double reference_fwhm_px = 3;    // seeing of the Reference as its stars were found
  double source_fwhm_px = 3;       // the same of the Source, on the Reference's pixels
  double least_flux_ratio =
      1.0 / 3;                 // gone and new objects paired into a mover differ by this factor at most
  double flux_scatter = 0.02;  // a star's light is known to this part of itself at best (photometric scale)
  double most_star_width =
      1.5;                    // a point source under a change is no wider than this many FWHM (else a galaxy)
  double least_width_px = 2;  // a change narrower than this (FWHM) is a cosmic-ray hit left over
};

// What the classification set aside.
struct ClassifyCounts {
  int small_dipoles = 0;  // peak-trough pairs of a star moved by less than the least move
  int sharp = 0;          // changes sharper than a star: cosmic-ray hits on a star, left over
};

// The listed changes, strongest first; `reference` and `source` are the
// frames the difference was made of (sky taken off, seeing matched, the
// Source on the Reference's pixels and multiplied by `factor` in the
// difference), and the stars each frame's star finder found (the Source's
// placed on the Reference's pixels).
std::vector<Change> classify_changes(const std::vector<DifferencePeak>& peaks,
                                     const DifferenceImage& difference, const CameraImage& reference,
                                     const CameraImage& source, double factor,
                                     const std::vector<CameraStar>& reference_stars,
                                     const std::vector<CameraStar>& source_stars,
                                     const ClassifyOptions& options, ClassifyCounts* counts);
// What a point source's light is fitted over.
enum class PointBackground {
  None,   // nothing: all the light there, a galaxy's too
  Plane,  // a sloping plane
  Curved  // a surface curved in both directions (a galaxy's arm), fitted farther out
};
// Light of a point source of the seeing at (x, y) fitted with `background`
// under it, and its noise for a sky of `sky_noise` per pixel, from the
// pixels inside the frame; NaN when they hold less than three quarters of
// the star's light.
double point_light(const CameraImage& image, double x, double y, double fwhm_px, double sky_noise,
                   double* noise, PointBackground background = PointBackground::Plane);
