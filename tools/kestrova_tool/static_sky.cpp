#include "tools/kestrova_tool/static_sky.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

constexpr double MAD_TO_SIGMA = 1.4826;

float median_of(std::vector<float>* v) {
  size_t n = v->size(), half = n / 2;
  std::nth_element(v->begin(), v->begin() + static_cast<long>(half), v->end());
  float upper = (*v)[half];
  if (n % 2) return upper;
  float lower = *std::max_element(v->begin(), v->begin() + static_cast<long>(half));
  return 0.5f * (lower + upper);
}

}  // namespace

float clipped_median(std::vector<float>* values, double floor, double clip_sigma) {
  if (values->empty()) return std::nanf("");
  float m = median_of(values);
  if (values->size() < 3) return m;
  std::vector<float> deviations(values->size());
  for (size_t i = 0; i < values->size(); ++i) deviations[i] = std::fabs((*values)[i] - m);
  double sigma = std::max(floor, MAD_TO_SIGMA * median_of(&deviations));
  float limit = static_cast<float>(clip_sigma * sigma);
  auto end =
      std::remove_if(values->begin(), values->end(), [&](float v) { return std::fabs(v - m) > limit; });
  values->erase(end, values->end());
  return values->empty() ? m : median_of(values);
}

CameraImage make_static_sky(const std::vector<const CameraImage*>& frames, const std::vector<double>& noise,
                            const StaticSkyOptions& options) {
  CameraImage sky;
  if (frames.empty()) return sky;
  const int w = frames[0]->width, h = frames[0]->height;
  sky.width = w;
  sky.height = h;
  sky.pixels.assign(static_cast<size_t>(w) * h, std::nanf(""));
  double floor = 0;
  for (double n : noise) floor += n;
  if (!noise.empty()) floor /= static_cast<double>(noise.size());
  const int band = std::max(1, options.band_rows);
  std::atomic<int> next_band{0};
  auto work = [&] {
    std::vector<float> values;
    for (int first = next_band++ * band; first < h; first = next_band++ * band)
      for (int y = first; y < std::min(h, first + band); ++y)
        for (int x = 0; x < w; ++x) {
          size_t i = static_cast<size_t>(y) * w + x;
          values.clear();
          for (const CameraImage* f : frames)
            if (std::isfinite(f->pixels[i])) values.push_back(f->pixels[i]);
          sky.pixels[i] = clipped_median(&values, floor, options.clip_sigma);
        }
  };
  std::thread other(work);
  work();
  other.join();
  return sky;
}
