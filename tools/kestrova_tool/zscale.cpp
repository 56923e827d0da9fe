// The zscale rule: a line fitted to the sorted sample has the slope of the
// values near the median (the sky in a star field), so dividing it by the
// contrast spreads the sky and what rises a little above it over most of
// the levels, whatever the brightest stars reach.
#include "tools/kestrova_tool/zscale.h"

#include <algorithm>
#include <cmath>

namespace {

// Every stride-th known value, at most ZSCALE_SAMPLES of them, sorted.
std::vector<double> sorted_sample(const std::vector<double>& values) {
  std::vector<double> known;
  known.reserve(values.size());
  for (double v : values)
    if (!std::isnan(v)) known.push_back(v);
  size_t stride = std::max<size_t>(1, known.size() / ZSCALE_SAMPLES);
  std::vector<double> sample;
  for (size_t i = 0; i < known.size() && sample.size() < ZSCALE_SAMPLES; i += stride)
    sample.push_back(known[i]);
  std::sort(sample.begin(), sample.end());
  return sample;
}

// A straight line value = offset + slope * index.
struct Line {
  double offset, slope;  // value at index 0, change per index
};

// Least squares through the samples not rejected; false when fewer than two are left.
bool fit_line(const std::vector<double>& sample, const std::vector<char>& rejected, Line* line) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < sample.size(); ++i) {
    if (rejected[i]) continue;
    double x = static_cast<double>(i);
    n += 1;
    sx += x;
    sy += sample[i];
    sxx += x * x;
    sxy += x * sample[i];
  }
  double det = n * sxx - sx * sx;
  if (n < 2 || det <= 0) return false;
  line->slope = (n * sxy - sx * sy) / det;
  line->offset = (sy - line->slope * sx) / n;
  return true;
}

// Rejects the samples further than the limit from the line, then widens
// every rejected run (those of earlier rounds too) to a window of `grow`
// samples, from (grow - 1) / 2 before to the rest after; the count of
// samples still kept.
size_t reject_outliers(const std::vector<double>& sample, const Line& line, int grow,
                       std::vector<char>* rejected) {
  double sum = 0, sum2 = 0, n = 0;
  for (size_t i = 0; i < sample.size(); ++i) {
    if ((*rejected)[i]) continue;
    double r = sample[i] - (line.offset + line.slope * static_cast<double>(i));
    sum += r;
    sum2 += r * r;
    n += 1;
  }
  double mean = sum / n, sigma = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
  double limit = ZSCALE_REJECT_SIGMA * sigma;
  long last = static_cast<long>(sample.size()) - 1;
  std::vector<char> next(sample.size(), 0);
  for (long i = 0; i <= last; ++i) {
    double r = sample[i] - (line.offset + line.slope * static_cast<double>(i));
    if (!(*rejected)[i] && std::fabs(r) <= limit) continue;
    for (long j = std::max(0L, i - (grow - 1) / 2); j <= std::min(last, i + grow / 2); ++j) next[j] = 1;
  }
  rejected->swap(next);
  return static_cast<size_t>(std::count(rejected->begin(), rejected->end(), 0));
}

double median_of_sorted(const std::vector<double>& sorted) {
  size_t n = sorted.size();
  return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

}  // namespace

StretchLevels zscale_levels(const std::vector<double>& values, double contrast) {
  std::vector<double> sample = sorted_sample(values);
  if (sample.empty()) return {std::nan(""), std::nan("")};
  size_t count = sample.size();
  StretchLevels levels{sample.front(), sample.back()};
  size_t least_kept = std::max<size_t>(ZSCALE_MIN_VALUES, static_cast<size_t>(count * ZSCALE_MAX_REJECT));
  int grow = std::max(1, static_cast<int>(count * 0.01));
  std::vector<char> rejected(count, 0);
  size_t kept = count, kept_before = count + 1;
  Line line{};
  bool fitted = false;
  for (int round = 0; round < ZSCALE_ITERATIONS && kept < kept_before && kept >= least_kept; ++round) {
    fitted = fit_line(sample, rejected, &line);
    if (!fitted) break;
    kept_before = kept;
    kept = reject_outliers(sample, line, grow, &rejected);
  }
  if (fitted && kept >= least_kept) {
    double slope = contrast > 0 ? line.slope / contrast : line.slope;
    double centre = static_cast<double>((count - 1) / 2), median = median_of_sorted(sample);
    levels.black = std::max(levels.black, median - (centre - 1) * slope);
    levels.white = std::min(levels.white, median + (static_cast<double>(count) - centre) * slope);
  }
  return levels;
}

StretchLevels choose_levels(StretchKind kind, const Picture& picture, const FitGeometry& geometry,
                            const std::vector<double>& values, const ImportOptions& options) {
  if (kind == StretchKind::Full) return stretch_levels(picture, geometry, values, options);
  StretchLevels found = zscale_levels(values);
  StretchLevels levels{options.black.value_or(found.black), options.white.value_or(found.white)};
  // A flat picture, or a given black above the found white: one level of range above black.
  if (!options.white && !(levels.white > levels.black)) levels.white = white_above(levels.black);
  return levels;
}

StretchLevels choose_levels(StretchKind kind, const Picture& picture, const FitGeometry& geometry,
                            const FrameBins& bins, const ImportOptions& options) {
  if (kind == StretchKind::Full) return stretch_levels(picture, geometry, bins, options);
  return choose_levels(kind, picture, geometry, bins.values, options);
}

bool levels_need_peaks(StretchKind kind, const ImportOptions& options) {
  return kind == StretchKind::Full && !options.white;
}

bool stretch_kind_from_name(const std::string& name, StretchKind* kind) {
  if (name == "zscale")
    *kind = StretchKind::Zscale;
  else if (name == "full")
    *kind = StretchKind::Full;
  else
    return false;
  return true;
}
