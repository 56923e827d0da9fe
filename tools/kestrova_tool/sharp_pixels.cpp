#include "tools/kestrova_tool/sharp_pixels.h"

#include <algorithm>
#include <cmath>

#include "tools/kestrova_tool/seeing_blur.h"

namespace {

// Light of a Gaussian of deviation s centred at offset c falling in the pixel [i - 0.5, i + 0.5].
double pixel_share(double c, int i, double s) {
  double k = 1.0 / (std::sqrt(2.0) * s);
  return 0.5 * (std::erf((i + 0.5 - c) * k) - std::erf((i - 0.5 - c) * k));
}

double median8(float v[8]) {
  std::sort(v, v + 8);
  return 0.5 * (v[3] + v[4]);
}

// The darkest mean of two opposite neighbours of pixel (x, y); NaN at the frame's edge.
float opposite_mean(const CameraImage& image, int x, int y) {
  if (x < 1 || y < 1 || x + 1 >= image.width || y + 1 >= image.height) return std::nanf("");
  const float* p = &image.pixels[static_cast<size_t>(y) * image.width + x];
  const long w = image.width;
  float best =
      std::min(std::min(p[-1] + p[1], p[-w] + p[w]), std::min(p[-w - 1] + p[w + 1], p[-w + 1] + p[w - 1]));
  return 0.5f * best;
}

// Sorts eight values by a network of 19 exchanges, without branches (a pixel inside the frame has eight
// neighbours).
void sort8(float v[8]) {
  static constexpr int PAIRS[19][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6},
                                       {3, 7}, {0, 1}, {2, 3}, {4, 5}, {6, 7}, {2, 4}, {3, 5},
                                       {1, 4}, {3, 6}, {1, 2}, {3, 4}, {5, 6}};
  for (const auto& p : PAIRS) {
    float a = v[p[0]], b = v[p[1]];
    v[p[0]] = std::min(a, b);
    v[p[1]] = std::max(a, b);
  }
}

// Median of the neighbours of pixel (x, y) that are not set in `mask`, NaN when none.
float neighbour_median(const CameraImage& image, int x, int y, const std::vector<uint8_t>* mask) {
  float v[8];
  int n = 0;
  if (x >= 1 && y >= 1 && x + 1 < image.width && y + 1 < image.height) {
    // Inside the frame: the eight neighbours, row by row, at fixed offsets.
    const long w = image.width;
    const long offsets[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
    const size_t i = static_cast<size_t>(y) * image.width + x;
    const float* p = &image.pixels[i];
    const uint8_t* m = mask ? mask->data() + i : nullptr;
    for (long o : offsets)
      if (std::isfinite(p[o]) && !(m && m[o])) v[n++] = p[o];
  } else {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        int px = x + dx, py = y + dy;
        if ((dx == 0 && dy == 0) || px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
        size_t i = static_cast<size_t>(py) * image.width + px;
        float value = image.pixels[i];
        if (!std::isfinite(value) || (mask && (*mask)[i])) continue;
        v[n++] = value;
      }
  }
  if (n == 0) return std::nanf("");
  if (n == 8)
    sort8(v);
  else
    std::sort(v, v + n);
  return n % 2 ? v[n / 2] : 0.5f * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

double star_neighbour_ratio(double fwhm_px, bool opposite) {
  double s = std::max(0.3, fwhm_px / FWHM_PER_SIGMA), least = 1.0;
  constexpr int STEPS = 6;
  for (int a = 0; a <= STEPS; ++a)
    for (int b = 0; b <= a; ++b) {
      double cx = 0.5 * a / STEPS, cy = 0.5 * b / STEPS;
      double peak = pixel_share(cx, 0, s) * pixel_share(cy, 0, s);
      float v[8];
      int n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dx || dy) v[n++] = static_cast<float>(pixel_share(cx, dx, s) * pixel_share(cy, dy, s));
      // v holds the neighbours row by row: v[k] and v[7 - k] are opposite.
      double pair = 1e300;
      for (int k = 0; k < 4; ++k) pair = std::min(pair, 0.5 * (v[k] + v[7 - k]));
      least = std::min(least, (opposite ? pair : median8(v)) / peak);
    }
  return least;
}

void measure_neighbour_ratios(const CameraImage& image, const std::vector<std::pair<double, double>>& places,
                              double* ratio, double* pair) {
  std::vector<double> ratios, pairs;
  for (auto [x, y] : places) {
    int bx = -1, by = -1;
    float best = -1;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        int px = static_cast<int>(std::lround(x)) + dx, py = static_cast<int>(std::lround(y)) + dy;
        if (px < 1 || py < 1 || px + 1 >= image.width || py + 1 >= image.height) continue;
        float v = image.pixels[static_cast<size_t>(py) * image.width + px];
        if (v > best) best = v, bx = px, by = py;
      }
    if (bx < 0 || !(best > 0)) continue;
    ratios.push_back(neighbour_median(image, bx, by, nullptr) / best);
    pairs.push_back(opposite_mean(image, bx, by) / best);
  }
  *ratio = *pair = 1;
  if (ratios.size() < 5) return;
  size_t k = ratios.size() / 10;
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(k), ratios.end());
  std::nth_element(pairs.begin(), pairs.begin() + static_cast<long>(k), pairs.end());
  *ratio = ratios[k];
  *pair = pairs[k];
}

int remove_sharp_pixels(CameraImage* image, const BackgroundMap& sky, double fwhm_px,
                        const std::vector<uint8_t>& saturated, const SharpPixelOptions& options,
                        std::vector<uint8_t>* mask, std::vector<std::pair<size_t, float>>* replaced) {
  const int w = image->width, h = image->height;
  mask->assign(static_cast<size_t>(w) * h, 0);
  const double ratio = options.star_part * star_neighbour_ratio(fwhm_px);
  const double pair_star = star_neighbour_ratio(fwhm_px, true),
               pair_ratio = options.star_pair_part * pair_star;
  std::vector<float> noise(w);
  std::vector<size_t> found, judged;
  int total = 0;
  for (int round = 0; round < options.rounds; ++round) {
    // After the first pass only a neighbour of a pixel taken out can judge otherwise than before: the
    // others see the same values and mask.
    judged.clear();
    if (round > 0) {
      for (size_t i : found) {
        const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
        for (int py = std::max(0, y - 1); py <= std::min(h - 1, y + 1); ++py)
          for (int px = std::max(0, x - 1); px <= std::min(w - 1, x + 1); ++px)
            judged.push_back(static_cast<size_t>(py) * w + px);
      }
      std::sort(judged.begin(), judged.end());
      judged.erase(std::unique(judged.begin(), judged.end()), judged.end());
    }
    found.clear();
    int noise_row = -1;
    auto judge = [&](size_t i) {
      const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
      if (y != noise_row) {
        background_row(sky, y, nullptr, noise.data());
        noise_row = y;
      }
      float v = image->pixels[i];
      if (!(v > options.least_sigma * noise[x]) || (*mask)[i] || (!saturated.empty() && saturated[i])) return;
      float m = neighbour_median(*image, x, y, mask);
      float pair = opposite_mean(*image, x, y);
      // A hit on a star: the pixel stands out of what its darkest opposite pair allows a star, and by far.
      bool on_star = std::isfinite(pair) && pair < pair_ratio * v &&
                     v > options.least_pair_sigma * noise[x] &&
                     v - pair / pair_star > options.least_pair_sigma * noise[x];
      if ((std::isfinite(m) && m < ratio * v) || on_star) found.push_back(i);
    };
    if (round == 0)
      for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) judge(i);
    else
      for (size_t i : judged) judge(i);
    for (size_t i : found) (*mask)[i] = 1;
    for (size_t i : found) {
      float m = neighbour_median(*image, static_cast<int>(i % w), static_cast<int>(i / w), mask);
      if (replaced) replaced->push_back({i, image->pixels[i]});
      image->pixels[i] = std::isfinite(m) ? m : 0.0f;
    }
    total += static_cast<int>(found.size());
    if (found.empty()) break;
  }
  return total;
}

int remove_common_hot_pixels(CameraImage* first, const BackgroundMap& first_sky,
                             std::vector<uint8_t>* first_mask, CameraImage* second,
                             const BackgroundMap& second_sky, std::vector<uint8_t>* second_mask,
                             double sharp_ratio, double least_sigma) {
  if (first->width != second->width || first->height != second->height) return 0;
  const int w = first->width;
  int count = 0;
  for (int pass = 0; pass < 2; ++pass) {
    CameraImage* other = pass == 0 ? second : first;
    const BackgroundMap& other_sky = pass == 0 ? second_sky : first_sky;
    const std::vector<uint8_t>& mask = pass == 0 ? *first_mask : *second_mask;
    std::vector<uint8_t>* other_mask = pass == 0 ? second_mask : first_mask;
    for (size_t i = 0; i < mask.size(); ++i) {
      if (!mask[i] || (*other_mask)[i]) continue;
      int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
      double level = 0, noise = 0;
      background_at(other_sky, x, y, &level, &noise);
      float m = neighbour_median(*other, x, y, other_mask);
      double sky = level - other_sky.global_level;
      if (!(other->pixels[i] - m > least_sigma * noise) ||
          !(m - sky < sharp_ratio * (other->pixels[i] - sky)))
        continue;
      (*other_mask)[i] = 1;
      other->pixels[i] = std::isfinite(m) ? m : 0.0f;
      ++count;
    }
  }
  return count;
}
