#include "tools/kestrova_tool/static_sky.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

constexpr double MAD_TO_SIGMA = 1.4826;

float median_of_sorted(const float* v, size_t n) {
  return n % 2 ? v[n / 2] : 0.5f * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

float clipped_median(std::vector<float>* values, double floor, double clip_sigma) {
  std::vector<float>& v = *values;
  const size_t n = v.size();
  if (n == 0) return std::nanf("");
  // A few values a pixel: sorted by insertion, the clipped ones are a run about the middle.
  for (size_t i = 1; i < n; ++i)
    for (size_t j = i; j > 0 && v[j] < v[j - 1]; --j) std::swap(v[j], v[j - 1]);
  float m = median_of_sorted(v.data(), n);
  if (n < 3) return m;
  // The deviations from the median rise both ways from it: their middle by merging the two runs.
  size_t right = static_cast<size_t>(std::lower_bound(v.begin(), v.end(), m) - v.begin()), left = right;
  float below = 0, middle = 0;
  for (size_t taken = 0; taken <= n / 2; ++taken) {
    below = middle;
    const bool from_left = left > 0 && (right >= n || std::fabs(v[left - 1] - m) <= std::fabs(v[right] - m));
    middle = from_left ? std::fabs(v[--left] - m) : std::fabs(v[right++] - m);
  }
  const float deviation = n % 2 ? middle : 0.5f * (below + middle);
  double sigma = std::max(floor, MAD_TO_SIGMA * deviation);
  float limit = static_cast<float>(clip_sigma * sigma);
  size_t first = 0, last = n;
  while (first < n && m - v[first] > limit) ++first;
  while (last > first && v[last - 1] - m > limit) --last;
  return last > first ? median_of_sorted(v.data() + first, last - first) : m;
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
