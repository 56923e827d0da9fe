// The stretch levels of an import: the sky-showing default from the zscale
// rule, or the full range kept for photometry, and the given levels that
// override either.
#pragma once
#include <string>
#include <vector>

#include "tools/kestrova_tool/import.h"

// How black and white are found.
enum class StretchKind {
  Zscale,  // from a line fitted to the sorted sample of the frame values
  Full,    // the 1st percentile to the brightest value once spikes are left out
};

// Parameters of the zscale rule.
constexpr int ZSCALE_SAMPLES = 1000;         // values taken at an even stride
constexpr double ZSCALE_CONTRAST = 0.25;     // the fitted slope is divided by this
constexpr double ZSCALE_REJECT_SIGMA = 2.5;  // residuals beyond this many sigma are rejected
constexpr double ZSCALE_MAX_REJECT = 0.5;    // the fit gives up once more than this part is rejected
constexpr int ZSCALE_MIN_VALUES = 5;         // nor with fewer values left than this
constexpr int ZSCALE_ITERATIONS = 5;         // rounds of fitting and rejection at most

// Black and white of the zscale rule on the values that are not NaN: a
// regular sample is sorted, a straight line is fitted to it by rounds of
// least squares that reject outlying samples (and their neighbours), and
// the levels lie where the line, made steeper by the contrast, leaves the
// median: median - (centre - 1) slope and median + (count - centre) slope,
// kept within the sample's smallest and largest values. Without enough
// samples left for the line, the smallest and largest value. NaN levels
// when no value is known.
StretchLevels zscale_levels(const std::vector<double>& values, double contrast = ZSCALE_CONTRAST);

// The levels of `kind`, with --black and --white of the options in force.
StretchLevels choose_levels(StretchKind kind, const Picture& picture, const FitGeometry& geometry,
                            const std::vector<double>& values, const ImportOptions& options);
// The same from bin_picture's result, whose peaks spare the full stretch another pass over the picture.
StretchLevels choose_levels(StretchKind kind, const Picture& picture, const FitGeometry& geometry,
                            const FrameBins& bins, const ImportOptions& options);

// True when choose_levels looks at the bins' peaks: the full stretch
// without a given white. bin_picture takes them only then.
bool levels_need_peaks(StretchKind kind, const ImportOptions& options);

// "zscale" or "full" into a kind; false for any other word.
bool stretch_kind_from_name(const std::string& name, StretchKind* kind);
