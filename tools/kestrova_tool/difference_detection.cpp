#include "tools/kestrova_tool/difference_detection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "tools/kestrova_tool/frame_resampling.h"
#include "tools/kestrova_tool/seeing_blur.h"

namespace {

constexpr int LIGHT_BINS = 16;         // bins of light the noise is fitted over
constexpr size_t BIN_SAMPLES = 20000;  // pixels a bin keeps at most
constexpr double MAD_TO_SIGMA = 1.4826;
constexpr int GRADIENT_BINS = 12;  // bins of the gradient over the noise the filtered noise is fitted over

double median(std::vector<float>* v) {
  if (v->empty()) return 0;
  std::nth_element(v->begin(), v->begin() + static_cast<long>(v->size() / 2), v->end());
  return (*v)[v->size() / 2];
}

double robust_spread(std::vector<float>* v) {
  double m = median(v);
  for (float& x : *v) x = static_cast<float>(std::fabs(x - m));
  return MAD_TO_SIGMA * median(v);
}

// photon and systematic of the noise from the spread of the difference in bins of light.
void fit_light_noise(const CameraImage& diff, const CameraImage& reference, const CameraImage& source,
                     double factor, const BackgroundMap& sky, DifferenceNoise* noise) {
  const int w = diff.width, h = diff.height;
  double low = 3 * sky.global_noise, high = 0;
  for (size_t i = 0; i < diff.pixels.size(); ++i)
    if (std::isfinite(diff.pixels[i]))
      high = std::max<double>(high, difference_light(reference.pixels[i], factor * source.pixels[i]));
  if (!(high > 2 * low) || !(low > 0)) return;
  double step = std::log(high / low) / LIGHT_BINS;
  auto bin_of = [&](double light) {
    return light < low ? -1 : std::min(LIGHT_BINS - 1, static_cast<int>(std::log(light / low) / step));
  };
  std::vector<size_t> counts(LIGHT_BINS, 0);
  for (size_t i = 0; i < diff.pixels.size(); ++i) {
    if (!std::isfinite(diff.pixels[i])) continue;
    int b = bin_of(difference_light(reference.pixels[i], factor * source.pixels[i]));
    if (b >= 0) ++counts[b];
  }
  std::vector<std::vector<float>> values(LIGHT_BINS);
  std::vector<double> light_sum(LIGHT_BINS, 0), sky_sum(LIGHT_BINS, 0);
  std::vector<size_t> seen(LIGHT_BINS, 0);
  std::vector<float> row_noise(w);
  for (int y = 0; y < h; ++y) {
    background_row(sky, y, nullptr, row_noise.data());
    for (int x = 0; x < w; ++x) {
      size_t i = static_cast<size_t>(y) * w + x;
      if (!std::isfinite(diff.pixels[i])) continue;
      double light = difference_light(reference.pixels[i], factor * source.pixels[i]);
      int b = bin_of(light);
      if (b < 0) continue;
      size_t stride = std::max<size_t>(1, counts[b] / BIN_SAMPLES);
      if (seen[b]++ % stride) continue;
      values[b].push_back(diff.pixels[i]);
      light_sum[b] += light;
      sky_sum[b] += static_cast<double>(row_noise[x]) * row_noise[x];
    }
  }
  // Weighted least squares of excess = photon L + s2 L^2, each bin weighed by its relative error.
  double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
  std::vector<double> ls, es;
  for (int b = 0; b < LIGHT_BINS; ++b) {
    if (values[b].size() < 30) continue;
    double n = static_cast<double>(values[b].size());
    double spread = robust_spread(&values[b]);
    double light = light_sum[b] / n, excess = spread * spread - sky_sum[b] / n;
    ls.push_back(light);
    es.push_back(excess);
  }
  for (size_t k = 0; k < ls.size(); ++k) {
    double weight = 1.0 / std::max(1e-9, std::pow(std::max(es[k], ls[k] * 1e-3), 2));
    a11 += weight * ls[k] * ls[k];
    a12 += weight * ls[k] * ls[k] * ls[k];
    a22 += weight * std::pow(ls[k], 4);
    b1 += weight * ls[k] * es[k];
    b2 += weight * ls[k] * ls[k] * es[k];
  }
  double det = a11 * a22 - a12 * a12;
  double photon = det > 0 ? (b1 * a22 - b2 * a12) / det : 0,
         square = det > 0 ? (a11 * b2 - a12 * b1) / det : 0;
  if (photon < 0) {
    photon = 0;
    square = a22 > 0 ? b2 / a22 : 0;
  }
  if (square < 0) {
    square = 0;
    photon = a11 > 0 ? b1 / a11 : 0;
  }
  noise->photon = std::max(0.0, photon);
  noise->systematic = std::sqrt(std::max(0.0, square));
}

// Where the filtered difference spreads wider than its noise says (a galaxy's structure the
// matching leaves, a crowd of stars), the noise is widened to that spread: the clipped spread of
// signal to noise in boxes, median-filtered over 3 x 3 boxes and joined bilinearly, never below 1.
void widen_noise_locally(const CameraImage& filtered, CameraImage* noise, int box_px) {
  const int w = filtered.width, h = filtered.height;
  const int nx = std::max(1, w / box_px), ny = std::max(1, h / box_px);
  std::vector<float> factor(static_cast<size_t>(nx) * ny, 1.0f), values;
  BackgroundOptions clip;
  for (int by = 0; by < ny; ++by)
    for (int bx = 0; bx < nx; ++bx) {
      values.clear();
      for (int y = by * h / ny; y < (by + 1) * h / ny; y += 2)
        for (int x = bx * w / nx; x < (bx + 1) * w / nx; x += 2) {
          size_t i = static_cast<size_t>(y) * w + x;
          float n = noise->pixels[i];
          if (std::isfinite(filtered.pixels[i]) && n > 0) values.push_back(filtered.pixels[i] / n);
        }
      float mode = 0, spread = 0;
      if (values.size() > 100 && clipped_mode(&values, clip, &mode, &spread))
        factor[static_cast<size_t>(by) * nx + bx] = std::max(1.0f, spread);
    }
  std::vector<float> filtered_factor(factor.size()), window;
  for (int by = 0; by < ny; ++by)
    for (int bx = 0; bx < nx; ++bx) {
      window.clear();
      for (int y = std::max(0, by - 1); y <= std::min(ny - 1, by + 1); ++y)
        for (int x = std::max(0, bx - 1); x <= std::min(nx - 1, bx + 1); ++x)
          window.push_back(factor[y * nx + x]);
      std::nth_element(window.begin(), window.begin() + static_cast<long>(window.size() / 2), window.end());
      filtered_factor[static_cast<size_t>(by) * nx + bx] = window[window.size() / 2];
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      noise->pixels[static_cast<size_t>(y) * w + x] *=
          static_cast<float>(grid_at_pixel(filtered_factor, nx, ny, w, h, x, y));
}

// The filtered difference's noise, `noise` (filtered flux), scaled to what the difference shows:
// base^2 + (shift * gradient / noise)^2 for the z of each pixel, with the gradient that of the
// Reference filtered the same way (a registration or seeing mismatch of `shift` px leaves that
// much of it), both fitted on the spread of z in bins of the gradient over the noise.
void scale_noise_by_gradient(const CameraImage& reference, const BlurKernel& kernel, double flux_per_level,
                             const CameraImage& filtered, CameraImage* noise, double* base,
                             double* shift_px) {
  const int w = reference.width, h = reference.height;
  // The size of the gradient of the Reference blurred (its NaN pixels as 0), block by block of columns
  // with no second frame: `use(x, y, gradient)` for each pixel of every `step`-th row and column.
  auto gradients = [&](int step, const std::function<void(int, int, float)>& use) {
    blur_in_blocks(
        reference, kernel, 1,
        [&](int first, int last, int from, int to, const float* block) {
          const int n = to - from;
          auto at = [&](int y, int x) { return block[static_cast<size_t>(y) * n + (x - from)]; };
          for (int y = 0; y < h; y += step) {
            const int above = y > 0 ? y - 1 : y, below = y + 1 < h ? y + 1 : y;
            for (int x = first + (step - first % step) % step; x < last; x += step) {
              double gx = 0.5 * (at(y, std::min(x + 1, w - 1)) - at(y, std::max(x - 1, 0)));
              double gy = 0.5 * (at(below, x) - at(above, x));
              use(x, y, static_cast<float>(std::hypot(gx, gy) * flux_per_level));
            }
          }
        },
        true);
  };
  struct Sample {
    float u, z;  // gradient over noise, signal over noise
  };
  // Every other pixel's gradient, kept in the order of the rows for the fit.
  const int sw = (w + 1) / 2, sh = (h + 1) / 2;
  std::vector<float> sampled(static_cast<size_t>(sw) * sh);
  gradients(2, [&](int x, int y, float g) { sampled[static_cast<size_t>(y / 2) * sw + x / 2] = g; });
  std::vector<Sample> samples;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) {
      size_t i = static_cast<size_t>(y) * w + x;
      float n = noise->pixels[i], f = filtered.pixels[i];
      if (std::isfinite(f) && std::isfinite(n) && n > 0)
        samples.push_back({sampled[static_cast<size_t>(y / 2) * sw + x / 2] / n, f / n});
    }
  sampled = {};
  *base = 1;
  *shift_px = 0;
  if (samples.size() < 20 * GRADIENT_BINS) return;
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.u < b.u; });
  // Weighted least squares of spread^2 = base^2 + shift^2 u^2 over the bins.
  double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
  std::vector<float> zs;
  for (int b = 0; b < GRADIENT_BINS; ++b) {
    size_t from = samples.size() * b / GRADIENT_BINS, to = samples.size() * (b + 1) / GRADIENT_BINS;
    zs.clear();
    double u2 = 0;
    for (size_t k = from; k < to; ++k) {
      zs.push_back(samples[k].z);
      u2 += static_cast<double>(samples[k].u) * samples[k].u;
    }
    u2 /= static_cast<double>(to - from);
    double spread = robust_spread(&zs), v = spread * spread, weight = 1 / std::max(1e-6, v * v);
    a11 += weight;
    a12 += weight * u2;
    a22 += weight * u2 * u2;
    b1 += weight * v;
    b2 += weight * u2 * v;
  }
  double det = a11 * a22 - a12 * a12;
  double c2 = det > 0 ? (b1 * a22 - b2 * a12) / det : b1 / a11,
         k2 = det > 0 ? (a11 * b2 - a12 * b1) / det : 0;
  if (k2 < 0) k2 = 0, c2 = b1 / a11;
  if (c2 < 0.25) {
    c2 = 0.25;
    k2 = a22 > 0 ? std::max(0.0, (b2 - a12 * c2) / a22) : 0;
  }
  c2 = std::min(c2, 16.0);
  *base = std::sqrt(c2);
  *shift_px = std::sqrt(k2);
  gradients(1, [&](int x, int y, float g) {
    float& n = noise->pixels[static_cast<size_t>(y) * w + x];
    if (!std::isfinite(n) || !(n > 0)) return;
    double u = g / n;
    n = static_cast<float>(n * std::sqrt(c2 + k2 * u * u));
  });
}

}  // namespace

double difference_variance(const DifferenceNoise& noise, double sky_noise, double light) {
  double s = noise.systematic * light;
  return (sky_noise * sky_noise + noise.photon * light + s * s) * noise.correction * noise.correction;
}

DifferenceImage make_difference(const CameraImage& reference, const CameraImage& source, double factor,
                                const DifferenceOptions& options) {
  DifferenceImage d;
  const int w = reference.width, h = reference.height;
  d.pixels.width = w;
  d.pixels.height = h;
  d.pixels.pixels.resize(reference.pixels.size());
  for (size_t i = 0; i < reference.pixels.size(); ++i)
    d.pixels.pixels[i] = static_cast<float>(factor * source.pixels[i]) - reference.pixels[i];
  BackgroundOptions sky_options;
  sky_options.box_px = options.box_px;
  d.sky = measure_background(d.pixels, sky_options);
  subtract_background(d.sky, &d.pixels);
  d.noise.sky_noise = d.sky.global_noise;
  fit_light_noise(d.pixels, reference, source, factor, d.sky, &d.noise);
  const double sigma = options.fwhm_px / FWHM_PER_SIGMA;
  BlurKernel kernel = gaussian_kernel(sigma), squared = gaussian_kernel(sigma, true);
  double sum1 = 0;
  for (float t : kernel.taps) sum1 += t * t;
  d.filter_sum_square = sum1 * sum1;
  d.filtered = d.pixels;
  blur_separable(&d.filtered, kernel);
  d.filtered_noise = d.pixels;
  std::vector<float> row_noise(w);
  for (int y = 0; y < h; ++y) {
    background_row(d.sky, y, nullptr, row_noise.data());
    for (int x = 0; x < w; ++x) {
      size_t i = static_cast<size_t>(y) * w + x;
      if (!std::isfinite(d.pixels.pixels[i])) continue;
      double light = difference_light(reference.pixels[i], static_cast<float>(factor * source.pixels[i]));
      d.filtered_noise.pixels[i] = static_cast<float>(difference_variance(d.noise, row_noise[x], light));
    }
  }
  blur_separable(&d.filtered_noise, squared);
  // As a flux: a star of flux F filtered gives F times the sum of the squared taps at its peak.
  for (size_t i = 0; i < d.filtered.pixels.size(); ++i) {
    float& f = d.filtered.pixels[i];
    float& n = d.filtered_noise.pixels[i];
    if (!std::isfinite(f)) continue;
    n = static_cast<float>(std::sqrt(std::max(0.0f, n)) / d.filter_sum_square);
    f = static_cast<float>(f / d.filter_sum_square);
  }
  double shift_px = 0;
  scale_noise_by_gradient(reference, kernel, 1.0 / d.filter_sum_square, d.filtered, &d.filtered_noise,
                          &d.noise.correction, &shift_px);
  widen_noise_locally(d.filtered, &d.filtered_noise, options.local_box_px);
  return d;
}

std::vector<DifferencePeak> find_difference_peaks(const DifferenceImage& d, const std::vector<uint8_t>& mask,
                                                  const DifferenceOptions& options, int* masked) {
  const int w = d.pixels.width, h = d.pixels.height;
  const int gap = std::max(1, static_cast<int>(std::lround(options.fwhm_px)));
  const float* f = d.filtered.pixels.data();
  const float* n = d.filtered_noise.pixels.data();
  auto z = [&](int x, int y) {
    size_t i = static_cast<size_t>(y) * w + x;
    return n[i] > 0 ? f[i] / n[i] : std::nanf("");
  };
  std::vector<DifferencePeak> peaks;
  *masked = 0;
  for (int y = gap; y < h - gap; ++y)
    for (int x = gap; x < w - gap; ++x) {
      float v = z(x, y);
      if (!(std::fabs(v) >= options.detect_sigma)) continue;
      float sign = v > 0 ? 1.0f : -1.0f;
      bool extreme = true;
      for (int dy = -gap; dy <= gap && extreme; ++dy)
        for (int dx = -gap; dx <= gap; ++dx) {
          float o = sign * z(x + dx, y + dy);
          if (!std::isfinite(o)) {
            extreme = false;
            break;
          }
          if (o > sign * v || (o == sign * v && (dy < 0 || (dy == 0 && dx < 0)))) {
            extreme = false;
            break;
          }
        }
      if (!extreme) continue;
      size_t i = static_cast<size_t>(y) * w + x;
      if (!mask.empty() && mask[i]) {
        ++*masked;
        continue;
      }
      // A parabola through the peak and its neighbours places it within the pixel.
      auto offset = [](double a, double b, double c) {
        double den = a - 2 * b + c;
        return den != 0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
      };
      // The place is the filtered flux's own top near the peak of signal to noise: a noise that
      // grows across the object (a bright star's side) would move the latter.
      int cx = x, cy = y;
      for (int step = 0; options.place_at_flux_top && step < gap; ++step) {
        int bx = cx, by = cy;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            int qx = cx + dx, qy = cy + dy;
            if (qx < 1 || qy < 1 || qx >= w - 1 || qy >= h - 1) continue;
            float o = f[static_cast<size_t>(qy) * w + qx];
            if (std::isfinite(o) && sign * o > sign * f[static_cast<size_t>(by) * w + bx]) bx = qx, by = qy;
          }
        if (bx == cx && by == cy) break;
        cx = bx, cy = by;
      }
      auto flux = [&](int qx, int qy) { return sign * f[static_cast<size_t>(qy) * w + qx]; };
      DifferencePeak p{};
      if (options.place_at_flux_top) {
        p.x = cx + offset(flux(cx - 1, cy), flux(cx, cy), flux(cx + 1, cy));
        p.y = cy + offset(flux(cx, cy - 1), flux(cx, cy), flux(cx, cy + 1));
      } else {
        p.x = x + offset(z(x - 1, y), v, z(x + 1, y));
        p.y = y + offset(z(x, y - 1), v, z(x, y + 1));
      }
      p.flux = f[i];
      p.flux_noise = n[i];
      peaks.push_back(p);
    }
  return peaks;
}
