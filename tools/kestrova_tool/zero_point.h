// The photometric zero point of a frame: its measured stars matched to
// catalogue stars through the frame's world coordinate system (the nearest
// within a radius, each star once), and the clipped median of catalogue
// minus instrumental magnitude over the matched unsaturated stars, with its
// scatter and standard error. A magnitude is then the zero point less
// 2.5 log10 of a flux measured as the stars' were.
#pragma once
#include <string>
#include <vector>

#include "tools/kestrova_tool/catalogue_stars.h"
#include "tools/kestrova_tool/sky_wcs.h"

// A measured star of the frame.
struct MeasuredStar {
  double x_fits = 0, y_fits = 0;  // FITS pixels, the first pixel's centre is 1 1
  double flux = 0;                // its light; not positive or not finite when not measured
};

// A measured star beside its catalogue star.
struct ZeroPointStar {
  double catalogue_mag = 0;     // the catalogue's magnitude
  double instrumental_mag = 0;  // -2.5 log10 of the measured flux
};

// The fitted zero point.
struct ZeroPoint {
  double mag = 0;             // the catalogue magnitude of a flux of 1
  double scatter_mag = 0;     // spread of the kept stars about it (1.4826 times their median deviation)
  double standard_error = 0;  // of `mag`: 1.2533 scatter / sqrt(stars)
  int stars = 0;              // stars kept
  int clipped = 0;            // stars clipped as outliers
};

// Stars a zero point needs at least, after clipping.
constexpr int LEAST_ZERO_POINT_STARS = 5;
// A star further from the median than this many times the scatter is clipped.
constexpr double ZERO_POINT_CLIP = 3.0;
// The scatter is taken as at least this, magnitudes (so equal stars do not clip every other).
constexpr double LEAST_ZERO_POINT_SCATTER = 0.01;

// Each measured star with a positive flux beside the catalogue star nearest
// it within `radius_px` (each catalogue star once, the nearer pair first).
std::vector<ZeroPointStar> match_catalogue(const SkyWcs& sky, const std::vector<MeasuredStar>& measured,
                                           const std::vector<CatalogueStar>& catalogue, double radius_px);
// The zero point of a frame of `width` x `height` pixels from its measured
// stars and the catalogue stars of the index files in `index_folder` in its
// field; false with the reason (no index files, too few stars matched).
// `notes` gets the index files that could not be read.
bool frame_zero_point(const SkyWcs& sky, int width, int height, const std::vector<MeasuredStar>& measured,
                      double radius_px, const std::string& index_folder, ZeroPoint* zero_point,
                      std::string* notes, std::string* why);
// The clipped median; false with the reason when fewer than
// LEAST_ZERO_POINT_STARS stars are left.
bool fit_zero_point(const std::vector<ZeroPointStar>& stars, ZeroPoint* zero_point, std::string* why);
