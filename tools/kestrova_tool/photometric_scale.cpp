#include "tools/kestrova_tool/photometric_scale.h"

#include <algorithm>
#include <cmath>

namespace {

double median(std::vector<double> v) {
  if (v.empty()) return std::nan("");
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

double aperture_light(const CameraImage& image, double x, double y, double radius, double inner, double outer,
                      double* annulus) {
  int half = static_cast<int>(std::ceil(outer));
  int x0 = static_cast<int>(std::lround(x)), y0 = static_cast<int>(std::lround(y));
  if (x0 - half < 0 || y0 - half < 0 || x0 + half >= image.width || y0 + half >= image.height)
    return std::nan("");
  double sum = 0;
  int count = 0;
  std::vector<double> ring;
  for (int py = y0 - half; py <= y0 + half; ++py)
    for (int px = x0 - half; px <= x0 + half; ++px) {
      double r = std::hypot(px - x, py - y);
      float v = image.pixels[static_cast<size_t>(py) * image.width + px];
      if (r <= radius) {
        if (!std::isfinite(v)) return std::nan("");
        sum += v;
        ++count;
      } else if (r >= inner && r <= outer && std::isfinite(v)) {
        ring.push_back(v);
      }
    }
  double sky = ring.size() >= 8 ? median(ring) : 0.0;
  if (annulus) *annulus = sky;
  return sum - sky * count;
}

bool measure_photometric_scale(const CameraImage& reference, const CameraImage& source,
                               const std::vector<std::pair<double, double>>& stars, double fwhm_px,
                               const PhotometricOptions& options, PhotometricScale* scale) {
  struct Light {
    double ref, src;          // aperture light
    double ref_sky, src_sky;  // annulus medians
  };
  std::vector<Light> lights;
  for (auto [x, y] : stars) {
    Light l{};
    l.ref = aperture_light(reference, x, y, options.aperture_fwhm * fwhm_px, options.inner_fwhm * fwhm_px,
                           options.outer_fwhm * fwhm_px, &l.ref_sky);
    l.src = aperture_light(source, x, y, options.aperture_fwhm * fwhm_px, options.inner_fwhm * fwhm_px,
                           options.outer_fwhm * fwhm_px, &l.src_sky);
    if (std::isfinite(l.ref) && std::isfinite(l.src) && l.ref > 0 && l.src > 0) lights.push_back(l);
  }
  if (lights.size() < 3) return false;
  std::sort(lights.begin(), lights.end(), [](const Light& a, const Light& b) { return a.ref > b.ref; });
  if (lights.size() > static_cast<size_t>(options.most_stars)) lights.resize(options.most_stars);
  size_t used = std::max<size_t>(3, lights.size() / 2);
  std::vector<double> ratios;
  for (size_t i = 0; i < used; ++i) ratios.push_back(lights[i].ref / lights[i].src);
  scale->factor = median(ratios);
  std::vector<double> spread, offsets;
  for (double r : ratios) spread.push_back(std::fabs(r / scale->factor - 1));
  for (const Light& l : lights) offsets.push_back(l.ref_sky - scale->factor * l.src_sky);
  scale->scatter = 1.4826 * median(spread);
  scale->offset = median(offsets);
  scale->stars = static_cast<int>(used);
  return true;
}
