// A plate solved when a frame's header has no world coordinate system: the
// frame's stars go to astrometry.net's solve-field (Debian's astrometry.net,
// found on the PATH when it runs) as a star list, with a hint of the pixel
// scale where the header gives one and a time limit, in a private temporary
// folder that is removed afterwards; the solution is read as a header's
// would be. Nothing is downloaded: the solver uses the index files installed
// (Debian's astrometry-data-tycho2-* packages), and where it or an index that
// covers the field is missing, the message names the package to install.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include "tools/kestrova_tool/sky_wcs.h"

// A star of the frame, for the solver.
struct SolveStar {
  double x_fits = 0, y_fits = 0;  // FITS pixels, the first pixel's centre is 1 1
  double flux = 0;                // brighter first
};

// What the solver is given.
struct SolveRequest {
  std::vector<SolveStar> stars;                  // the frame's stars, any order
  int width = 0, height = 0;                     // the frame, pixels
  double scale_arcsec = 0;                       // pixel scale hint, arc-seconds a pixel; 0 when unknown
  double hint_ra_deg = NAN, hint_dec_deg = NAN;  // where the frame points, ICRS degrees; NaN when unknown
  double hint_radius_deg = 5;                    // how far from there the solver looks, degrees
  int time_limit_s = 60;                         // the solver's CPU limit; it is killed at twice this
  std::string solver = "solve-field";            // program name (searched on the PATH) or path
  std::string index_folder = "/usr/share/astrometry";  // where Debian's index packages put their files
};

// Most stars handed to the solver (the brightest).
constexpr size_t MAX_SOLVE_STARS = 300;
// The scale hint is taken as right within this factor either way.
constexpr double SCALE_HINT_MARGIN = 1.25;

// The pixel scale from a header's FOCALLEN (mm) and XPIXSZ (micrometres,
// binning included), arc-seconds a pixel; 0 when either is missing or no
// positive number.
double scale_hint_arcsec(const std::string& header_cards);
// Where a header says the frame points: RA and DEC in degrees, or OBJCTRA
// ("hh mm ss.s") and OBJCTDEC ("+dd mm ss"); false when it does not say.
bool pointing_hint(const std::string& header_cards, double* ra_deg, double* dec_deg);
// The Debian index packages that cover a field `width_arcmin` wide, best
// first (quads nearest half its width), and which of them lack files in
// `index_folder`: "astrometry-data-tycho2-09 (44'-60')".
std::vector<std::string> index_packages_for(double width_arcmin, const std::string& index_folder,
                                            std::vector<std::string>* missing);
// Runs the solver; false with a message saying why there is no solution
// (no solver, no index, too few stars, out of time, no match).
bool solve_plate(const SolveRequest& request, SkyWcs* sky, std::string* error);
