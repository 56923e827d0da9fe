// Turning a picture into an image of the program: fitting it into 192 x 165
// pixels by an integer binning and a centred crop, the linear stretch to 8
// bits, and the trailer values from the picture's header.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "images/image_files.h"
#include "tools/kestrova_tool/pictures.h"

// Part of a picture, in pixels of the upright picture from its top left.
struct Region {
  int x, y;           // top left pixel, 0-based
  int width, height;  // size in pixels
};

// The shape of the picture area behind one frame pixel.
enum class PixelShape {
  Program,  // bin columns by bin x 192/165 rows: the program's pixel, a row 192/165 of a column high
  Square,   // bin columns by bin rows, for pictures already in the program's shape
};

// Picture rows behind one frame row, in picture columns behind one frame column.
constexpr double PROGRAM_ROW_HEIGHT = 192.0 / 165.0;

// Where the frame's pixels come from in the picture.
struct FitGeometry {
  Region region;    // the part of the picture used
  int bin;          // picture columns behind each frame column
  double bin_rows;  // picture rows behind each frame row: bin, or bin x 192/165, cut at fractions
  int left, top;  // picture pixel under the top left corner of frame pixel (0, 0), may lie outside the region
};

// The stretch: black maps to 0, white to 255.
struct StretchLevels {
  double black, white;  // in the picture's units
};

// Given parts of the import; an unset one is found from the picture.
struct ImportOptions {
  std::optional<Region> region;            // part of the picture to use
  std::optional<int> bin;                  // binning factor
  PixelShape shape = PixelShape::Program;  // the shape of a frame pixel's picture area
  std::optional<double> black, white;      // stretch levels
  std::optional<double> factor1, factor2;  // photometric factors
};

constexpr double BLACK_PERCENTILE = 1.0;

// The binning that covers the frame (the largest that still leaves at least
// 192 x 165 binned pixels, at least 1) and the centred window; false when
// the region leaves the picture. In the program's shape the window is
// 192 bin x 192 bin picture pixels, in the square one 192 bin x 165 bin.
bool fit_geometry(const Picture& picture, const ImportOptions& options, FitGeometry* geometry,
                  std::string* error);
// The frame values with the brightest picture pixel of each bin.
struct FrameBins {
  std::vector<double> values;  // the 31680 frame values
  std::vector<float> peaks;  // brightest pixel with a value in each bin, NaN where none; empty when not taken
};

// The 31680 frame values: the mean of each bin, a picture row cut by the
// bin's top or bottom edge weighted by the part of it inside, NaN where no
// picture pixel with a value falls; with `spike_floor`, picture pixels that stand more
// than twice as high above it as each of their four neighbours (hot pixels,
// cosmic-ray hits) are left out.
std::vector<double> frame_values(const Picture& picture, const FitGeometry& geometry,
                                 std::optional<double> spike_floor = std::nullopt);
// The frame values of frame_values with `spike_floor`, in one pass down the picture.
std::vector<double> spike_free_means(const Picture& picture, const FitGeometry& geometry, double spike_floor);
// The frame values and, with `peaks`, the peaks of the bins (else none), in
// one pass over the picture's rows.
FrameBins bin_picture(const Picture& picture, const FitGeometry& geometry, bool peaks = true);
// Nearest-rank percentile of the values that are not NaN; NaN when there are none.
double percentile(const std::vector<double>& values, double percent);
// Black at the low percentile of the frame values; white at the brightest
// frame value once spikes above black are left out, so that stars stay
// unclipped. Given levels are kept.
StretchLevels stretch_levels(const Picture& picture, const FitGeometry& geometry,
                             const std::vector<double>& values, const ImportOptions& options);
// The same from bin_picture's result: the peaks spare the spike test on
// every bin that cannot be the brightest (taken here when it has none).
StretchLevels stretch_levels(const Picture& picture, const FitGeometry& geometry, const FrameBins& bins,
                             const ImportOptions& options);
// The white of a flat picture: one level above black, or more where black
// is so large that one level would not change it.
double white_above(double black);
// The sky of a frame: the median of its values that are not NaN, which
// stars, hot pixels and a galaxy's core leave where the sky is; NaN when
// none has a value.
double frame_sky(const std::vector<double>& values);
// Levels with the range of `reference` (white - black) and black moved by
// the difference of the skies, so that the sky of a frame whose sky is
// `sky` comes out at the level the Reference's sky has.
StretchLevels levels_on_sky(StretchLevels reference, double reference_sky, double sky);
// Linear from black (0) to white (255), rounded and clipped; NaN gives 0.
void stretch_frame_values(const std::vector<double>& values, StretchLevels levels, uint8_t* pixels);

// The trailer values from the header: the note from NOTE or from OBJECT and
// DATE-OBS, exposure from EXPTIME (seconds), focal length from FOCALLEN
// (millimetres), the factors from the options, ZPFACT1/ZPFACT2 or their
// defaults. Values outside the program's ranges are clamped, with a warning.
ImageInfo info_from_header(const HeaderValues& header, const ImportOptions& options,
                           std::vector<std::string>* warnings);
// "program" or "square" into a shape; false for any other word.
bool pixel_shape_from_name(const std::string& name, PixelShape* shape);
