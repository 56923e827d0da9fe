#include "tools/kestrova_tool/seeing_blur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

// Four floats worked on together (as four lanes of one instruction where the processor has them).
typedef float Lanes __attribute__((vector_size(16)));
#if defined(__x86_64__) && defined(__GNUC__)
// Eight floats worked on together, in the 256-bit registers of hosts that have them.
typedef float WideLanes __attribute__((vector_size(32)));
// Functions that use the 256-bit instructions, run only where the host has them.
#define WIDE_LOOP __attribute__((target("avx2")))
#endif

constexpr int WORKERS = 2;        // threads of a blur
constexpr int COLUMN_BLOCK = 64;  // columns blurred together down the frame
constexpr int SUM_FLOATS = 16;    // pixels whose sums are held in registers together (dividing COLUMN_BLOCK)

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

namespace {

// Rows [first, last) of `pixels` (`w` wide) convolved with the taps; NaN pixels count as 0 and stay
// NaN. Each pixel's sum is taken tap by tap in order, SUM_FLOATS pixels together in vectors of type V
// (each lane the same sum a single float would take).
template <typename V>
inline __attribute__((always_inline)) void blur_rows_by(float* pixels, int w, int first, int last,
                                                        const BlurKernel& kernel) {
  constexpr int FLOATS = sizeof(V) / sizeof(float), VECTORS = SUM_FLOATS / FLOATS;
  const int half = static_cast<int>(kernel.taps.size() / 2);
  const float* taps = kernel.taps.data();
  const int whole = (w + SUM_FLOATS - 1) / SUM_FLOATS * SUM_FLOATS;
  std::vector<float> padded(whole + 2 * half, 0.0f);
  for (int y = first; y < last; ++y) {
    float* row = pixels + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) padded[x + half] = std::isfinite(row[x]) ? row[x] : 0.0f;
    for (int x0 = 0; x0 < w; x0 += SUM_FLOATS) {
      V sums[VECTORS] = {};
      for (int k = 0; k <= 2 * half; ++k) {
        const V tap = V{} + taps[k];
        for (int v = 0; v < VECTORS; ++v) {
          V from;
          std::memcpy(&from, &padded[x0 + k + v * FLOATS], sizeof from);
          sums[v] += tap * from;
        }
      }
      float out[SUM_FLOATS];
      std::memcpy(out, sums, sizeof out);
      const int n = std::min(SUM_FLOATS, w - x0);
      for (int i = 0; i < n; ++i)
        if (std::isfinite(row[x0 + i])) row[x0 + i] = out[i];
    }
  }
}

// Blocks [first, last) of COLUMN_BLOCK columns of `pixels` (`w` x `h`) convolved down the columns, as
// blur_rows_by does along the rows.
template <typename V>
inline __attribute__((always_inline)) void blur_columns_by(float* pixels, int w, int h, int first, int last,
                                                           const BlurKernel& kernel) {
  constexpr int FLOATS = sizeof(V) / sizeof(float), VECTORS = SUM_FLOATS / FLOATS;
  const int half = static_cast<int>(kernel.taps.size() / 2);
  const float* taps = kernel.taps.data();
  std::vector<float> column((h + 2 * half) * COLUMN_BLOCK, 0.0f);
  for (int b = first; b < last; ++b) {
    int x0 = b * COLUMN_BLOCK, n = std::min(COLUMN_BLOCK, w - x0);
    for (int y = 0; y < h; ++y) {
      const float* row = pixels + static_cast<size_t>(y) * w + x0;
      float* into = &column[(y + half) * COLUMN_BLOCK];
      for (int i = 0; i < n; ++i) into[i] = std::isfinite(row[i]) ? row[i] : 0.0f;
    }
    for (int y = 0; y < h; ++y) {
      float* row = pixels + static_cast<size_t>(y) * w + x0;
      for (int c = 0; c < n; c += SUM_FLOATS) {
        V sums[VECTORS] = {};
        for (int k = 0; k <= 2 * half; ++k) {
          const V tap = V{} + taps[k];
          for (int v = 0; v < VECTORS; ++v) {
            V from;
            std::memcpy(&from, &column[(y + k) * COLUMN_BLOCK + c + v * FLOATS], sizeof from);
            sums[v] += tap * from;
          }
        }
        float out[SUM_FLOATS];
        std::memcpy(out, sums, sizeof out);
        for (int i = 0; i < std::min(SUM_FLOATS, n - c); ++i)
          if (std::isfinite(row[c + i])) row[c + i] = out[i];
      }
    }
  }
}

#if defined(WIDE_LOOP)
WIDE_LOOP void blur_rows_wide(float* pixels, int w, int first, int last, const BlurKernel& kernel) {
  blur_rows_by<WideLanes>(pixels, w, first, last, kernel);
}

WIDE_LOOP void blur_columns_wide(float* pixels, int w, int h, int first, int last, const BlurKernel& kernel) {
  blur_columns_by<WideLanes>(pixels, w, h, first, last, kernel);
}

// Whether the host runs the 256-bit instructions.
bool wide_available() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
}
#endif

void blur_rows(float* pixels, int w, int first, int last, const BlurKernel& kernel) {
#if defined(WIDE_LOOP)
  if (wide_available()) return blur_rows_wide(pixels, w, first, last, kernel);
#endif
  blur_rows_by<Lanes>(pixels, w, first, last, kernel);
}

void blur_columns(float* pixels, int w, int h, int first, int last, const BlurKernel& kernel) {
#if defined(WIDE_LOOP)
  if (wide_available()) return blur_columns_wide(pixels, w, h, first, last, kernel);
#endif
  blur_columns_by<Lanes>(pixels, w, h, first, last, kernel);
}

int column_blocks(int w) {
  return (w + COLUMN_BLOCK - 1) / COLUMN_BLOCK;
}

// The blur on one thread, for small images.
void blur_separable_here(CameraImage* image, const BlurKernel& kernel) {
  blur_rows(image->pixels.data(), image->width, 0, image->height, kernel);
  blur_columns(image->pixels.data(), image->width, image->height, 0, column_blocks(image->width), kernel);
}

}  // namespace

void blur_separable(CameraImage* image, const BlurKernel& kernel) {
  const int w = image->width, h = image->height;
  float* pixels = image->pixels.data();
  in_parts(h, [&](int first, int last) { blur_rows(pixels, w, first, last, kernel); });
  in_parts(column_blocks(w), [&](int first, int last) { blur_columns(pixels, w, h, first, last, kernel); });
}

void blur_in_blocks(const CameraImage& image, const BlurKernel& kernel, int margin,
                    const std::function<void(int first, int last, int from, int to, const float* block)>& use,
                    bool nan_as_zero) {
  const int w = image.width, h = image.height, half = static_cast<int>(kernel.taps.size() / 2);
  const float* taps = kernel.taps.data();
  const float* pixels = image.pixels.data();
  int blocks = (w + COLUMN_BLOCK - 1) / COLUMN_BLOCK;
  in_parts(blocks, [&](int first_block, int last_block) {
    const int most = COLUMN_BLOCK + 2 * margin;
    std::vector<float> padded(most + 2 * half), column((h + 2 * half) * most, 0.0f), sums(most),
        block(static_cast<size_t>(h) * most);
    std::vector<uint8_t> valid(static_cast<size_t>(h) * most);
    for (int b = first_block; b < last_block; ++b) {
      const int first = b * COLUMN_BLOCK, last = std::min(w, first + COLUMN_BLOCK);
      const int from = std::max(0, first - margin), to = std::min(w, last + margin), n = to - from;
      // Along the rows, each sum in the order of the whole frame's pass.
      for (int y = 0; y < h; ++y) {
        const float* row = pixels + static_cast<size_t>(y) * w;
        for (int i = 0; i < n + 2 * half; ++i) {
          int x = from - half + i;
          padded[i] = x >= 0 && x < w && std::isfinite(row[x]) ? row[x] : 0.0f;
        }
        float* into = &column[(y + half) * most];
        for (int i = 0; i < n; ++i) {
          bool finite = nan_as_zero || std::isfinite(row[from + i]);
          valid[static_cast<size_t>(y) * most + i] = finite;
          float sum = 0;
          if (finite)
            for (int k = 0; k <= 2 * half; ++k) sum += taps[k] * padded[i + k];
          into[i] = finite ? sum : 0.0f;
        }
      }
      // Down the columns.
      for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.begin() + n, 0.0f);
        for (int k = 0; k <= 2 * half; ++k) {
          const float* rows = &column[(y + k) * most];
          for (int i = 0; i < n; ++i) sums[i] += taps[k] * rows[i];
        }
        float* out = &block[static_cast<size_t>(y) * n];
        for (int i = 0; i < n; ++i)
          out[i] = valid[static_cast<size_t>(y) * most + i] ? sums[i] : std::nanf("");
      }
      use(first, last, from, to, block.data());
    }
  });
}

double matching_sigma(double sharp_fwhm_px, double broad_fwhm_px) {
  double d = broad_fwhm_px * broad_fwhm_px - sharp_fwhm_px * sharp_fwhm_px;
  return d > 0 ? std::sqrt(d) / FWHM_PER_SIGMA : 0.0;
}

namespace {

constexpr int SIGMA_STEPS = 24;  // deviations tried between 0 and the most

// A square stamp of an image.
struct Stamp {
  int side;                   // pixels
  std::vector<float> pixels;  // row-major
};

bool cut_stamp(const CameraImage& image, double x, double y, int half, Stamp* stamp) {
  int x0 = static_cast<int>(std::lround(x)) - half, y0 = static_cast<int>(std::lround(y)) - half;
  stamp->side = 2 * half + 1;
  if (x0 < 0 || y0 < 0 || x0 + stamp->side > image.width || y0 + stamp->side > image.height) return false;
  stamp->pixels.resize(static_cast<size_t>(stamp->side) * stamp->side);
  for (int j = 0; j < stamp->side; ++j)
    for (int i = 0; i < stamp->side; ++i) {
      float v = image.pixels[static_cast<size_t>(y0 + j) * image.width + x0 + i];
      if (!std::isfinite(v)) return false;
      stamp->pixels[static_cast<size_t>(j) * stamp->side + i] = v;
    }
  return true;
}

// Misfit of `broad` by a * blurred + b over the inner part of the stamps, over the light of `broad`.
double stamp_misfit(const Stamp& sharp, const Stamp& broad, double sigma, const BlurKernel& kernel,
                    int inner) {
  CameraImage blurred{sharp.side, sharp.side, sharp.pixels};
  if (sigma > 0.05) blur_separable_here(&blurred, kernel);
  int start = (sharp.side - inner) / 2;
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  for (int j = start; j < start + inner; ++j)
    for (int i = start; i < start + inner; ++i) {
      double u = blurred.pixels[static_cast<size_t>(j) * sharp.side + i],
             v = broad.pixels[static_cast<size_t>(j) * sharp.side + i];
      n += 1;
      sx += u;
      sy += v;
      sxx += u * u;
      sxy += u * v;
      syy += v * v;
    }
  double cxx = sxx - sx * sx / n, cxy = sxy - sx * sy / n, cyy = syy - sy * sy / n;
  if (!(cxx > 0) || !(cyy > 0)) return 1.0;
  return (cyy - cxy * cxy / cxx) / cyy;
}

}  // namespace

double fit_matching_sigma(const CameraImage& sharp, const CameraImage& broad,
                          const std::vector<std::pair<double, double>>& places, double reach_px,
                          double most_sigma_px, double* misfit) {
  int inner = 2 * static_cast<int>(std::ceil(reach_px)) + 1;
  int half = static_cast<int>(std::ceil(reach_px + 3.5 * most_sigma_px));
  std::vector<std::pair<Stamp, Stamp>> stamps;
  for (auto [x, y] : places) {
    Stamp a, b;
    if (cut_stamp(sharp, x, y, half, &a) && cut_stamp(broad, x, y, half, &b)) stamps.push_back({a, b});
  }
  *misfit = 1.0;
  if (stamps.empty()) return 0;
  std::vector<double> totals(SIGMA_STEPS + 1, 0);
  for (int k = 0; k <= SIGMA_STEPS; ++k) {
    const double sigma = most_sigma_px * k / SIGMA_STEPS;
    const BlurKernel kernel = sigma > 0.05 ? gaussian_kernel(sigma) : BlurKernel{};
    for (const auto& [a, b] : stamps) totals[k] += stamp_misfit(a, b, sigma, kernel, inner);
  }
  int best = static_cast<int>(std::min_element(totals.begin(), totals.end()) - totals.begin());
  double step = most_sigma_px / SIGMA_STEPS, sigma = best * step;
  if (best > 0 && best < SIGMA_STEPS) {
    double l = totals[best - 1], c = totals[best], r = totals[best + 1], den = l - 2 * c + r;
    if (den > 0) sigma += step * std::clamp(0.5 * (l - r) / den, -0.5, 0.5);
  }
  *misfit = totals[best] / static_cast<double>(stamps.size());
  return sigma;
}
