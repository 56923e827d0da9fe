#include "tools/kestrova_tool/registration_refinement.h"

#include <cmath>

namespace {

constexpr int LEAST_PIXELS = 1000;     // fewest pixels a refinement is fitted on
constexpr double MOST_SHIFT_PX = 0.5;  // a refinement moving a corner further is not taken

// Solves the 4 x 4 system a x = b; false when singular.
bool solve4(double a[4][4], double b[4], double x[4]) {
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (std::fabs(a[pivot][c]) < 1e-300) return false;
    for (int k = 0; k < 4; ++k) std::swap(a[c][k], a[pivot][k]);
    std::swap(b[c], b[pivot]);
    for (int r = c + 1; r < 4; ++r) {
      double f = a[r][c] / a[c][c];
      for (int k = c; k < 4; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int c = 3; c >= 0; --c) {
    double s = b[c];
    for (int k = c + 1; k < 4; ++k) s -= a[c][k] * x[k];
    x[c] = s / a[c][c];
  }
  return true;
}

}  // namespace

bool refine_registration(const CameraImage& reference, const CameraImage& source, double factor, double noise,
                         const std::vector<uint8_t>& mask, const RefinementOptions& options,
                         Similarity* mapping) {
  const int w = reference.width, h = reference.height;
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, reach = std::max(cx, cy);
  double a[4][4] = {}, b[4] = {};
  long used = 0;
  for (int y = 1; y < h - 1; y += options.stride)
    for (int x = 1; x < w - 1; x += options.stride) {
      size_t i = static_cast<size_t>(y) * w + x;
      if (!mask.empty() && mask[i]) continue;
      float s = source.pixels[i], r = reference.pixels[i];
      float sl = source.pixels[i - 1], sr = source.pixels[i + 1], su = source.pixels[i - w],
            sd = source.pixels[i + w];
      if (!std::isfinite(s) || !std::isfinite(r) || !std::isfinite(sl) || !std::isfinite(sr) ||
          !std::isfinite(su) || !std::isfinite(sd))
        continue;
      double d = factor * s - r;
      if (std::fabs(d) > options.clip_sigma * noise) continue;
      // The Source taken at x + e(x), e a small similarity about the centre: d + factor grad . e = 0.
      double gx = 0.5 * factor * (sr - sl), gy = 0.5 * factor * (sd - su);
      double u = (x - cx) / reach, v = (y - cy) / reach;
      double j[4] = {gx * u + gy * v, -gx * v + gy * u, gx, gy};
      for (int p = 0; p < 4; ++p) {
        b[p] -= j[p] * d;
        for (int q = 0; q < 4; ++q) a[p][q] += j[p] * j[q];
      }
      ++used;
    }
  double e[4];
  if (used < LEAST_PIXELS || !solve4(a, b, e)) return false;
  // e: scale and turn (per unit of `reach`), and shift, of the Reference's pixels before the mapping.
  double da = e[0] / reach, db = e[1] / reach;
  if (std::hypot(e[0], e[1]) + std::hypot(e[2], e[3]) > MOST_SHIFT_PX) return false;
  // x' = (1 + da)(x - c) - db (y - c) + c + e2, y' = db (x - c) + (1 + da)(y - c) + c + e3, then the mapping.
  Similarity inner;
  inner.a = 1 + da;
  inner.b = db;
  inner.shift_x = cx + e[2] - (1 + da) * cx + db * cy;
  inner.shift_y = cy + e[3] - db * cx - (1 + da) * cy;
  const Similarity& m = *mapping;
  Similarity out;
  out.a = m.a * inner.a - m.b * inner.b;
  out.b = m.b * inner.a + m.a * inner.b;
  out.shift_x = m.a * inner.shift_x - m.b * inner.shift_y + m.shift_x;
  out.shift_y = m.b * inner.shift_x + m.a * inner.shift_y + m.shift_y;
  *mapping = out;
  return true;
}
