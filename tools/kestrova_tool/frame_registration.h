// Registering the Source onto the Reference by their stars: triangles of
// the brightest stars of each frame are compared by the ratios of their
// sides, which neither a turn, a shift nor a change of scale alters; each
// pair of like triangles of the same orientation and nearly the same size
// proposes a mapping, which gets a vote for every bright Reference star it
// puts on a Source star. The best is refined by least squares on all the
// compact stars it pairs (a galaxy's centre moves with the seeing), the
// pairs far off the fit (by the median distance) left out round by round.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tools/kestrova_tool/camera_stars.h"

// Source = scale R(angle) Reference + shift: sx = a x - b y + shift_x, sy = b x + a y + shift_y.
struct Similarity {
  double a = 1, b = 0;              // scale cos(angle), scale sin(angle)
  double shift_x = 0, shift_y = 0;  // pixels
};

// How stars are matched.
struct RegistrationOptions {
  int triangle_stars = 20;        // brightest stars of each frame that build triangles
  int voting_stars = 80;          // brightest stars a proposal is checked against
  double ratio_tolerance = 0.01;  // largest difference of the side ratios of two triangles
  double least_scale = 0.9;       // scales a mapping may have, Source over Reference
  double most_scale = 1.1;
  double match_radius_px = 3.0;  // farthest a mapped star lies from its partner
  int least_pairs = 6;           // fewest matched stars a mapping needs
  double least_part = 0.3;  // ... and this part of the brightest Reference stars it maps among the Source's
  int most_proposals = 40000;         // triangle pairs tried at most
  double reference_most_fwhm_px = 0;  // stars wider than this (galaxies) do not shape the fit; 0: all do
  double source_most_fwhm_px = 0;     // the same in the Source
};

// What the registration found.
struct Registration {
  Similarity mapping;                      // Reference pixel -> Source pixel
  std::vector<std::pair<int, int>> pairs;  // matched (Reference, Source) star indices
  double residual_px = 0;                  // root mean square distance of the pairs after the fit
};

void map_similarity(const Similarity& m, double x, double y, double* sx, double* sy);
// The pixel nearest to where `m` maps pixel (x, y).
void map_to_nearest_pixel(const Similarity& m, int x, int y, int* ix, int* iy);
double similarity_scale(const Similarity& m);
double similarity_angle_deg(const Similarity& m);
// The least-squares similarity taking `from` onto `to`, each pair counting with its weight (all alike when
// none).
Similarity fit_similarity(const std::vector<std::pair<double, double>>& from,
                          const std::vector<std::pair<double, double>>& to,
                          const std::vector<double>& weights = {});
// False when no mapping matches enough stars.
bool register_frames(const std::vector<CameraStar>& reference, const std::vector<CameraStar>& source,
                     const RegistrationOptions& options, Registration* found);
// What was found and what to try when the stars of two frames (camera
// frames, or `image_files` of the program) do not match.
std::string registration_advice(int reference_stars, int source_stars, int matched, bool image_files);
