#include "tools/kestrova_tool/static_sky.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <utility>

#include "tools/kestrova_tool/sky_background.h"

namespace {

constexpr double MAD_TO_SIGMA = 1.4826;
constexpr size_t BAND_VALUES = 1 << 19;  // values of the frames' rows a thread holds at most
constexpr int MOST_NETWORK = 64;         // most values a pixel sorted by a network

// The exchanges of Batcher's odd-even merge sort of `count` values (a power of two).
std::vector<std::pair<int, int>> merge_network(int count) {
  std::vector<std::pair<int, int>> pairs;
  for (int p = 1; p < count; p <<= 1)
    for (int k = p; k >= 1; k >>= 1)
      for (int j = k % p; j + k < count; j += 2 * k)
        for (int i = 0; i < std::min(k, count - j - k); ++i)
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p)) pairs.push_back({i + j, i + j + k});
  return pairs;
}

// Sorts a pixel's values (finite): up to MOST_NETWORK of them by a network without branches, the
// places beyond them held by infinities, more by std::sort.
void sort_few(std::vector<float>* values) {
  static const std::vector<std::pair<int, int>> NETWORKS[] = {merge_network(2),  merge_network(4),
                                                              merge_network(8),  merge_network(16),
                                                              merge_network(32), merge_network(MOST_NETWORK)};
  const size_t n = values->size();
  if (n > static_cast<size_t>(MOST_NETWORK)) {
    std::sort(values->begin(), values->end());
    return;
  }
  int size = 2, which = 0;
  while (static_cast<size_t>(size) < n) size <<= 1, ++which;
  float v[MOST_NETWORK];
  std::copy(values->begin(), values->end(), v);
  std::fill(v + n, v + size, std::numeric_limits<float>::infinity());
  for (auto [a, b] : NETWORKS[which]) {
    float low = std::min(v[a], v[b]), high = std::max(v[a], v[b]);
    v[a] = low;
    v[b] = high;
  }
  std::copy(v, v + n, values->begin());
}

}  // namespace

float clipped_median(std::vector<float>* values, double floor, double clip_sigma) {
  std::vector<float>& v = *values;
  const size_t n = v.size();
  if (n == 0) return std::nanf("");
  // A few values a pixel, sorted: the clipped ones are a run about the middle.
  sort_few(&v);
  float m = median_of_sorted(v.data(), n);
  if (n < 3) return m;
  const float deviation = median_distance(v.data(), n, m);
  double sigma = std::max(floor, MAD_TO_SIGMA * deviation);
  float limit = static_cast<float>(clip_sigma * sigma);
  size_t first = 0, last = n;
  while (first < n && m - v[first] > limit) ++first;
  while (last > first && v[last - 1] - m > limit) --last;
  return last > first ? median_of_sorted(v.data() + first, last - first) : m;
}

namespace {

// The clipped median of `count` frames of `w` x `h`, `rows_of(frame, first_row, rows, out)` giving
// rows of one frame as reals: each thread takes a band of rows of every frame at a time.
CameraImage static_sky_of(int count, int w, int h, const std::function<void(int, int, int, float*)>& rows_of,
                          const std::vector<double>& noise, const StaticSkyOptions& options) {
  CameraImage sky;
  sky.width = w;
  sky.height = h;
  sky.pixels.assign(static_cast<size_t>(w) * h, std::nanf(""));
  double floor = 0;
  for (double n : noise) floor += n;
  if (!noise.empty()) floor /= static_cast<double>(noise.size());
  const size_t row_values = static_cast<size_t>(w) * count;
  const int band = std::max(
      1, std::min(options.band_rows, static_cast<int>(BAND_VALUES / std::max<size_t>(1, row_values))));
  std::atomic<int> next_band{0};
  auto work = [&] {
    std::vector<float> values, rows(row_values * band);
    for (int first = next_band++ * band; first < h; first = next_band++ * band) {
      const int n = std::min(h, first + band) - first;
      for (int k = 0; k < count; ++k) rows_of(k, first, n, &rows[static_cast<size_t>(k) * n * w]);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < w; ++x) {
          values.clear();
          for (int k = 0; k < count; ++k) {
            float v = rows[(static_cast<size_t>(k) * n + y) * w + x];
            if (std::isfinite(v)) values.push_back(v);
          }
          sky.pixels[static_cast<size_t>(first + y) * w + x] =
              clipped_median(&values, floor, options.clip_sigma);
        }
    }
  };
  std::thread other(work);
  work();
  other.join();
  return sky;
}

}  // namespace

CameraImage make_static_sky(const std::vector<const CameraImage*>& frames, const std::vector<double>& noise,
                            const StaticSkyOptions& options) {
  if (frames.empty()) return CameraImage{};
  const int w = frames[0]->width;
  return static_sky_of(
      static_cast<int>(frames.size()), w, frames[0]->height,
      [&](int k, int first_row, int rows, float* out) {
        const float* from = &frames[k]->pixels[static_cast<size_t>(first_row) * w];
        std::copy(from, from + static_cast<size_t>(rows) * w, out);
      },
      noise, options);
}

CameraImage make_static_sky(const std::vector<const PackedFrame*>& frames, const std::vector<double>& noise,
                            const StaticSkyOptions& options) {
  if (frames.empty()) return CameraImage{};
  return static_sky_of(
      static_cast<int>(frames.size()), frames[0]->width, frames[0]->height,
      [&](int k, int first_row, int rows, float* out) { unpack_rows(*frames[k], first_row, rows, out); },
      noise, options);
}
