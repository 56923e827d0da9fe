#include "tools/kestrova_tool/seeing_blur.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

constexpr int WORKERS = 2;        // threads of a blur
constexpr int COLUMN_BLOCK = 64;  // columns blurred together down the frame

// Calls work(first, last) on WORKERS parts of [0, count).
template <typename Work>
void in_parts(int count, Work work) {
  std::vector<std::thread> threads;
  for (int part = 0; part < WORKERS; ++part) {
    int first = count * part / WORKERS, last = count * (part + 1) / WORKERS;
    threads.emplace_back([=] { work(first, last); });
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace

BlurKernel gaussian_kernel(double sigma_px, bool squared) {
  BlurKernel kernel;
  int half = std::max(1, static_cast<int>(std::ceil(3.5 * sigma_px)));
  double sum = 0;
  for (int i = -half; i <= half; ++i) {
    double v = std::exp(-0.5 * i * i / (sigma_px * sigma_px));
    kernel.taps.push_back(static_cast<float>(v));
    sum += v;
  }
  for (float& t : kernel.taps) t = static_cast<float>(squared ? (t / sum) * (t / sum) : t / sum);
  return kernel;
}

void blur_separable(CameraImage* image, const BlurKernel& kernel) {
  const int w = image->width, h = image->height, half = static_cast<int>(kernel.taps.size() / 2);
  const float* taps = kernel.taps.data();
  float* pixels = image->pixels.data();
  in_parts(h, [&](int first, int last) {
    std::vector<float> padded(w + 2 * half, 0.0f);
    for (int y = first; y < last; ++y) {
      float* row = pixels + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) padded[x + half] = std::isfinite(row[x]) ? row[x] : 0.0f;
      for (int x = 0; x < w; ++x) {
        if (!std::isfinite(row[x])) continue;
        const float* p = &padded[x];
        float sum = 0;
        for (int k = 0; k <= 2 * half; ++k) sum += taps[k] * p[k];
        row[x] = sum;
      }
    }
  });
  int blocks = (w + COLUMN_BLOCK - 1) / COLUMN_BLOCK;
  in_parts(blocks, [&](int first, int last) {
    std::vector<float> column((h + 2 * half) * COLUMN_BLOCK, 0.0f), sums(COLUMN_BLOCK);
    for (int b = first; b < last; ++b) {
      int x0 = b * COLUMN_BLOCK, n = std::min(COLUMN_BLOCK, w - x0);
      for (int y = 0; y < h; ++y) {
        const float* row = pixels + static_cast<size_t>(y) * w + x0;
        float* into = &column[(y + half) * COLUMN_BLOCK];
        for (int i = 0; i < n; ++i) into[i] = std::isfinite(row[i]) ? row[i] : 0.0f;
      }
      for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (int k = 0; k <= 2 * half; ++k) {
          const float* from = &column[(y + k) * COLUMN_BLOCK];
          for (int i = 0; i < n; ++i) sums[i] += taps[k] * from[i];
        }
        float* row = pixels + static_cast<size_t>(y) * w + x0;
        for (int i = 0; i < n; ++i)
          if (std::isfinite(row[i])) row[i] = sums[i];
      }
    }
  });
}

double matching_sigma(double sharp_fwhm_px, double broad_fwhm_px) {
  double d = broad_fwhm_px * broad_fwhm_px - sharp_fwhm_px * sharp_fwhm_px;
  return d > 0 ? std::sqrt(d) / FWHM_PER_SIGMA : 0.0;
}
