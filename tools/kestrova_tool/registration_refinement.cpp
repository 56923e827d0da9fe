#include "tools/kestrova_tool/registration_refinement.h"

#include <cmath>

namespace {

constexpr int LEAST_PIXELS = 1000;  // fewest pixels a refinement is fitted on
constexpr int TERMS = 9;            // turn and scale, shift (2), and what the frames differ in besides: their
                                    // brightness, a sloping sky (3) and their seeing

// Solves the n x n system a x = b (n at most TERMS) by elimination with pivoting; false when singular.
bool solve(double a[TERMS][TERMS], double b[TERMS], double x[TERMS], int n) {
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (std::fabs(a[pivot][c]) < 1e-300) return false;
    for (int k = 0; k < n; ++k) std::swap(a[c][k], a[pivot][k]);
    std::swap(b[c], b[pivot]);
    for (int r = c + 1; r < n; ++r) {
      double f = a[r][c] / a[c][c];
      for (int k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int c = n - 1; c >= 0; --c) {
    double s = b[c];
    for (int k = c + 1; k < n; ++k) s -= a[c][k] * x[k];
    x[c] = s / a[c][c];
  }
  return true;
}

}  // namespace

bool refine_registration(const CameraImage& reference, const CameraImage& source, double factor, double noise,
                         const std::vector<uint8_t>& mask, const RefinementOptions& options,
                         Similarity* mapping, double* misfit) {
  const int w = reference.width, h = reference.height;
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, reach = std::max(cx, cy);
  double a[TERMS][TERMS] = {}, b[TERMS] = {}, square = 0;
  const double cap = options.clip_sigma * options.clip_sigma * noise * noise;
  long used = 0, clipped = 0;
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
      if (std::fabs(d) > options.clip_sigma * noise) {
        ++clipped;
        continue;
      }
      // The Source taken at x + e(x), e a small similarity about the centre: d + factor grad . e = 0.
      // A galaxy's light scaled a little wrong, or blurred a little more in one frame, also looks like a
      // small scale of the frame about its centre: its brightness and seeing are fitted with it (the
      // light itself and its Laplacian), and so is a sloping sky.
      double gx = 0.5 * factor * (sr - sl), gy = 0.5 * factor * (sd - su);
      double u = (x - cx) / reach, v = (y - cy) / reach;
      double j[TERMS] = {gx * u + gy * v,
                         -gx * v + gy * u,
                         gx,
                         gy,
                         factor * s,
                         1,
                         u,
                         v,
                         factor * (sl + sr + su + sd - 4.0 * s)};
      for (int p = 0; p < TERMS; ++p) {
        b[p] -= j[p] * d;
        for (int q = 0; q < TERMS; ++q) a[p][q] += j[p] * j[q];
      }
      square += d * d;
      ++used;
    }
  if (used < LEAST_PIXELS) return false;
  // What is left at this mapping once only brightness, sky and seeing are fitted, each pixel left out
  // counted at the clip.
  constexpr int MOVES = 4;
  double an[TERMS][TERMS] = {}, bn[TERMS] = {}, xn[TERMS] = {};
  for (int p = 0; p < TERMS - MOVES; ++p) {
    bn[p] = b[p + MOVES];
    for (int q = 0; q < TERMS - MOVES; ++q) an[p][q] = a[p + MOVES][q + MOVES];
  }
  if (!solve(an, bn, xn, TERMS - MOVES)) return false;
  double explained = 0;
  for (int p = 0; p < TERMS - MOVES; ++p) explained += b[p + MOVES] * xn[p];
  *misfit = (std::max(0.0, square - explained) + cap * static_cast<double>(clipped)) /
            static_cast<double>(used + clipped);
  double e[TERMS];
  if (!solve(a, b, e, TERMS)) return false;
  // e: scale and turn (per unit of `reach`), and shift, of the Reference's pixels before the mapping.
  double da = e[0] / reach, db = e[1] / reach;
  if (std::hypot(e[0], e[1]) + std::hypot(e[2], e[3]) > options.most_shift_px) return false;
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
