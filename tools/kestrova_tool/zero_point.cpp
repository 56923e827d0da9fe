// Matching goes by pixels: each catalogue star is put on the frame by the
// system, and pairs are taken nearest first. The fit clips about the
// median until no star changes side.
#include "tools/kestrova_tool/zero_point.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

constexpr int MOST_CLIP_ROUNDS = 20;  // rounds of clipping at most

double median_of(std::vector<double> values) {
  size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(middle), values.end());
  double upper = values[middle];
  if (values.size() % 2) return upper;
  return (upper + *std::max_element(values.begin(), values.begin() + static_cast<long>(middle))) / 2;
}

}  // namespace

std::vector<ZeroPointStar> match_catalogue(const SkyWcs& sky, const std::vector<MeasuredStar>& measured,
                                           const std::vector<CatalogueStar>& catalogue, double radius_px) {
  std::vector<std::tuple<double, size_t, size_t>> pairs;  // distance, measured, catalogue
  for (size_t c = 0; c < catalogue.size(); ++c) {
    double x = 0, y = 0;
    if (!sky_to_pixel(sky, catalogue[c].ra_deg, catalogue[c].dec_deg, &x, &y)) continue;
    for (size_t m = 0; m < measured.size(); ++m) {
      double d = std::hypot(measured[m].x_fits - x, measured[m].y_fits - y);
      if (d <= radius_px && measured[m].flux > 0 && std::isfinite(measured[m].flux))
        pairs.push_back({d, m, c});
    }
  }
  std::sort(pairs.begin(), pairs.end());
  std::vector<bool> measured_used(measured.size()), catalogue_used(catalogue.size());
  std::vector<ZeroPointStar> matched;
  for (const auto& [d, m, c] : pairs) {
    if (measured_used[m] || catalogue_used[c]) continue;
    measured_used[m] = catalogue_used[c] = true;
    matched.push_back({catalogue[c].mag, -2.5 * std::log10(measured[m].flux)});
  }
  return matched;
}

bool fit_zero_point(const std::vector<ZeroPointStar>& stars, ZeroPoint* zero_point, std::string* why) {
  std::vector<double> all, kept;
  for (const ZeroPointStar& s : stars)
    if (std::isfinite(s.catalogue_mag) && std::isfinite(s.instrumental_mag))
      all.push_back(s.catalogue_mag - s.instrumental_mag);
  kept = all;
  double middle = 0, scatter = 0;
  for (int round = 0; round < MOST_CLIP_ROUNDS && kept.size() >= static_cast<size_t>(LEAST_ZERO_POINT_STARS);
       ++round) {
    middle = median_of(kept);
    std::vector<double> deviations;
    for (double d : kept) deviations.push_back(std::fabs(d - middle));
    scatter = std::max(LEAST_ZERO_POINT_SCATTER, 1.4826 * median_of(deviations));
    std::vector<double> inside;
    for (double d : all)
      if (std::fabs(d - middle) <= ZERO_POINT_CLIP * scatter) inside.push_back(d);
    if (inside.size() == kept.size()) break;
    kept = inside;
  }
  if (kept.size() < static_cast<size_t>(LEAST_ZERO_POINT_STARS)) {
    *why = std::to_string(kept.size()) + " of the frame's unsaturated stars matched catalogue stars; " +
           std::to_string(LEAST_ZERO_POINT_STARS) + " are needed";
    return false;
  }
  zero_point->mag = median_of(kept);
  zero_point->scatter_mag = scatter;
  zero_point->standard_error = 1.2533 * scatter / std::sqrt(static_cast<double>(kept.size()));
  zero_point->stars = static_cast<int>(kept.size());
  zero_point->clipped = static_cast<int>(all.size() - kept.size());
  return true;
}

bool frame_zero_point(const SkyWcs& sky, int width, int height, const std::vector<MeasuredStar>& measured,
                      double radius_px, const std::string& index_folder, ZeroPoint* zero_point,
                      std::string* notes, std::string* why) {
  SkyCircle field;
  if (!frame_circle(sky, width, height, &field)) {
    *why = "the frame's system gives no sky at its corners";
    return false;
  }
  std::vector<CatalogueStar> catalogue;
  if (!catalogue_stars_in(index_folder, field, &catalogue, notes, why)) return false;
  return fit_zero_point(match_catalogue(sky, measured, catalogue, radius_px), zero_point, why);
}
