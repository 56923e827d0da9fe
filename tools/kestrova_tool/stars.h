// Stars of an image file: the sky under them, the noise of the frame, and
// each star found as a local maximum above the noise and placed by the
// program's own marker centroid.
#pragma once
#include <vector>

#include "tools/kestrova_tool/host_files.h"

// Rows are this many column widths high: 192 / 165.
constexpr double ROW_HEIGHT = 192.0 / 165.0;

// How stars are found.
constexpr double STAR_DETECT_SIGMA = 5.0;  // peak of the smoothed frame above the sky, in its noise
constexpr double STAR_APERTURE = 3.0;      // radius of the flux aperture, pixels
constexpr int SKY_CELL = 16;               // side of a cell of the sky map, pixels
constexpr int SATURATED_LEVEL = 250;       // a star with a pixel this high is saturated
constexpr double STAR_SAME_PLACE = 1.5;    // centroids closer than this, pixels, are one star
constexpr double SHARP_CONCENTRATION =
    0.8;  // flux part in the brightest 2 x 2 above which a peak is a single pixel

// The sky of a frame and its noise.
struct Sky {
  std::vector<float> level;  // smooth sky under each of the 31680 pixels
  double noise;              // standard deviation of a pixel about the sky (robust), levels
  std::vector<char> masked;  // pixels left out (the fill off the Source after alignment)
};

// One star found.
struct Star {
  double x, y;         // marker centroid, pixels from 0 at the top left
  int peak_x, peak_y;  // the local maximum it was found at
  double flux;         // sum above the sky within STAR_APERTURE, levels
  double flux_noise;   // standard deviation of that sum from the sky noise, levels
  double peak;         // highest smoothed level above the sky
  bool saturated;      // a pixel near the centre at SATURATED_LEVEL or above
  bool sharp;          // its light sits in one pixel or a 2 x 2 block: a cosmic-ray hit or hot pixel
};

// The sky map (median of cells, smoothed, interpolated) and the noise from
// the median absolute deviation, of the pixels not `masked` (none when not given).
Sky measure_sky(const Bytes& frame, const std::vector<char>* masked = nullptr);
// Stars above `sigma` times the noise of the smoothed frame, brightest
// (largest flux) first; none in masked areas.
std::vector<Star> find_stars(const Bytes& frame, const Sky& sky, double sigma = STAR_DETECT_SIGMA);
// Flux above the sky within STAR_APERTURE of (x, y), and its noise.
double aperture_flux(const Bytes& frame, const Sky& sky, double x, double y, double* noise = nullptr);
