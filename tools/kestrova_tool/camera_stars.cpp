#include "tools/kestrova_tool/camera_stars.h"

#include <algorithm>
#include <cmath>

#include "tools/kestrova_tool/seeing_blur.h"

namespace {

constexpr double WIDTH_REACH_FWHM = 2.0;  // a width is fitted this far about the source
constexpr int WIDTH_STEPS = 30;           // widths tried ...
constexpr double FIRST_WIDTH_PART = 0.1;  // ... from this part of the guess
constexpr double WIDTH_STEP_PART = 0.1;   // ... in steps of this part

constexpr double PI = 3.14159265358979323846;
constexpr int MOMENT_ROUNDS = 4;     // rounds of re-centring the weight
constexpr double NARROW_PART = 0.1;  // the narrowest part of the bright sources the seeing comes from
constexpr double WIDE_PART = 2.5;    // the wide blur that takes off what is broader than a star, in seeings
constexpr double HIT_PART = 0.4;     // sources narrower than this part of the middle width are hits
constexpr size_t LEAST_NARROW = 5;   // ... and at least this many of them
constexpr double STAR_PERCENTILE =
    0.2;                               // the widths' percentile that is the stars' when they are most sources
constexpr double MOSTLY_STARS = 0.85;  // the narrowest are this much narrower only when stars are few
constexpr double LEAST_STAR_FWHM_PX = 1.2;  // narrower peaks are cosmic-ray hits, not stars
constexpr int RING_PX = 3;                  // width of the ring about the moments' window
constexpr double HALF_REACH_FWHM = 1.5;     // a star's half-maximum area is counted this many FWHM about it

// A local maximum of the filtered frame.
struct Peak {
  int x, y;      // pixel
  float height;  // filtered value
  float noise;   // of the filtered value
};

}  // namespace

bool star_moments(const CameraImage& image, double weight_sigma_px, double* x, double* y, double* fwhm_px) {
  const int half = static_cast<int>(std::ceil(3 * weight_sigma_px));
  double cx = *x, cy = *y, moment = 0;
  std::vector<float> ring;
  for (int round = 0; round < MOMENT_ROUNDS; ++round) {
    int x0 = static_cast<int>(std::lround(cx)), y0 = static_cast<int>(std::lround(cy));
    // The light about the window (a galaxy's, a neighbour's wings) is taken off as the median of a ring.
    ring.clear();
    for (int py = y0 - half - RING_PX; py <= y0 + half + RING_PX; ++py)
      for (int px = x0 - half - RING_PX; px <= x0 + half + RING_PX; ++px) {
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
        // Whole pixels from the window's centre: the squared distance is exact.
        const int r2 = (px - x0) * (px - x0) + (py - y0) * (py - y0);
        float v = image.pixels[static_cast<size_t>(py) * image.width + px];
        if (r2 > half * half && r2 <= (half + RING_PX) * (half + RING_PX) && std::isfinite(v))
          ring.push_back(v);
      }
    double base = 0;
    if (ring.size() >= 8) {
      std::nth_element(ring.begin(), ring.begin() + static_cast<long>(ring.size() / 2), ring.end());
      base = ring[ring.size() / 2];
    }
    double sum = 0, sx = 0, sy = 0, sr = 0;
    for (int py = std::max(0, y0 - half); py <= std::min(image.height - 1, y0 + half); ++py)
      for (int px = std::max(0, x0 - half); px <= std::min(image.width - 1, x0 + half); ++px) {
        float v = image.pixels[static_cast<size_t>(py) * image.width + px];
        if (!std::isfinite(v)) continue;
        double dx = px - cx, dy = py - cy;
        double w = std::exp(-0.5 * (dx * dx + dy * dy) / (weight_sigma_px * weight_sigma_px)) * (v - base);
        sum += w;
        sx += w * dx;
        sy += w * dy;
        sr += w * (dx * dx + dy * dy);
      }
    if (!(sum > 0)) return false;
    double mx = sx / sum, my = sy / sum;
    if (std::fabs(mx) > half || std::fabs(my) > half) return false;
    cx += mx;
    cy += my;
    moment = sr / sum / 2 - (mx * mx + my * my) / 2;
  }
  *x = cx;
  *y = cy;
  double w2 = weight_sigma_px * weight_sigma_px;
  // A Gaussian star of deviation s weighted by one of deviation w has the second moment s^2 w^2 / (s^2 +
  // w^2).
  double star = moment > 0 && moment < 0.95 * w2 ? moment * w2 / (w2 - moment) : 0.0;
  star -= 1.0 / 12.0;  // the pixel's own width
  *fwhm_px = star > 0 ? FWHM_PER_SIGMA * std::sqrt(star) : 0.0;
  return true;
}

std::vector<CameraStar> find_camera_stars(const CameraImage& image, const BackgroundMap& sky,
                                          const std::vector<uint8_t>& saturated,
                                          const CameraStarOptions& options) {
  const double sigma = options.fwhm_px / FWHM_PER_SIGMA;
  // The frame blurred by the seeing less the frame blurred wider: a star stands out of a galaxy's
  // light and of a brighter neighbour's wings, which the wide blur holds too.
  const double wide_sigma = WIDE_PART * sigma;
  CameraImage filtered = image;
  BlurKernel kernel = gaussian_kernel(sigma), wide_kernel = gaussian_kernel(wide_sigma);
  blur_separable(&filtered, kernel);
  // The wide blur is taken off a block of columns at a time, with no second frame.
  blur_in_blocks(image, wide_kernel, 0, [&](int first, int last, int, int, const float* block) {
    const int n = last - first;
    for (int y = 0; y < image.height; ++y)
      for (int x = first; x < last; ++x)
        filtered.pixels[static_cast<size_t>(y) * image.width + x] -=
            block[static_cast<size_t>(y) * n + x - first];
  });
  // The filtered noise over the pixel noise: the root sum of squares of the 2-D filter.
  auto tap = [](const BlurKernel& k, int i) {
    int half = static_cast<int>(k.taps.size() / 2);
    return i < -half || i > half ? 0.0 : static_cast<double>(k.taps[i + half]);
  };
  double s11 = 0, s22 = 0, s12 = 0;
  for (int i = -static_cast<int>(wide_kernel.taps.size() / 2);
       i <= static_cast<int>(wide_kernel.taps.size() / 2); ++i) {
    s11 += tap(kernel, i) * tap(kernel, i);
    s22 += tap(wide_kernel, i) * tap(wide_kernel, i);
    s12 += tap(kernel, i) * tap(wide_kernel, i);
  }
  double gain = std::sqrt(std::max(0.0, s11 * s11 + s22 * s22 - 2 * s12 * s12));
  const int w = image.width, h = image.height;
  const int gap = std::max(
      1, static_cast<int>(std::lround(options.least_gap_px > 0 ? options.least_gap_px : options.fwhm_px)));
  std::vector<Peak> peaks;
  std::vector<float> noise(w);
  for (int y = gap; y < h - gap; ++y) {
    background_row(sky, y, nullptr, noise.data());
    const float* row = &filtered.pixels[static_cast<size_t>(y) * w];
    for (int x = gap; x < w - gap; ++x) {
      float v = row[x], limit = static_cast<float>(options.detect_sigma * gain) * noise[x];
      if (!(v > limit)) continue;
      bool highest = true;
      for (int dy = -gap; dy <= gap && highest; ++dy) {
        const float* other = row + static_cast<long>(dy) * w;
        for (int dx = -gap; dx <= gap; ++dx) {
          float o = other[x + dx];
          if (o > v || (o == v && (dy < 0 || (dy == 0 && dx < 0)))) {
            highest = false;
            break;
          }
        }
      }
      if (highest) peaks.push_back({x, y, v, static_cast<float>(gain) * noise[x]});
    }
  }
  std::sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.height > b.height; });
  if (peaks.size() > static_cast<size_t>(options.most_stars)) peaks.resize(options.most_stars);
  std::vector<CameraStar> stars;
  for (const Peak& p : peaks) {
    CameraStar star{};
    star.x = p.x;
    star.y = p.y;
    if (!star_moments(image, sigma, &star.x, &star.y, &star.fwhm_px) ||
        std::hypot(star.x - p.x, star.y - p.y) > gap) {
      star.x = p.x;
      star.y = p.y;
      star.fwhm_px = 0;
    }
    double s = star.fwhm_px > 0 ? star.fwhm_px / FWHM_PER_SIGMA : sigma;
    star.fwhm_px = half_light_width(image, star.x, star.y, HALF_REACH_FWHM * options.fwhm_px + 2);
    // The filtered peak of a Gaussian star of flux F is F / (2 pi (sigma^2 + s^2)) less the same for the wide
    // blur.
    double area =
        1.0 / (1.0 / (2 * PI * (sigma * sigma + s * s)) - 1.0 / (2 * PI * (wide_sigma * wide_sigma + s * s)));
    star.flux = p.height * area;
    star.flux_noise = p.noise * area;
    for (int dy = -2; dy <= 2 && !saturated.empty(); ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        int px = std::clamp(p.x + dx, 0, w - 1), py = std::clamp(p.y + dy, 0, h - 1);
        if (saturated[static_cast<size_t>(py) * w + px]) star.saturated = true;
      }
    stars.push_back(star);
  }
  return stars;
}

double half_light_width(const CameraImage& image, double x, double y, double reach_px) {
  const int half = static_cast<int>(std::ceil(reach_px));
  int x0 = static_cast<int>(std::lround(x)), y0 = static_cast<int>(std::lround(y));
  if (x0 - half - RING_PX < 0 || y0 - half - RING_PX < 0 || x0 + half + RING_PX >= image.width ||
      y0 + half + RING_PX >= image.height)
    return 0;
  std::vector<float> ring;
  float peak = -1e30f;
  for (int py = y0 - half - RING_PX; py <= y0 + half + RING_PX; ++py)
    for (int px = x0 - half - RING_PX; px <= x0 + half + RING_PX; ++px) {
      const double r2 = (px - x) * (px - x) + (py - y) * (py - y);
      float v = image.pixels[static_cast<size_t>(py) * image.width + px];
      if (!std::isfinite(v)) return 0;
      if (r2 > half * half)
        ring.push_back(v);
      else if (r2 <= 1.5 * 1.5)
        peak = std::max(peak, v);
    }
  std::nth_element(ring.begin(), ring.begin() + static_cast<long>(ring.size() / 2), ring.end());
  float base = ring[ring.size() / 2], level = base + 0.5f * (peak - base);
  if (!(peak > base)) return 0;
  // The pixels above half the peak, each counted by how far above: a smooth count of the area.
  double area = 0;
  for (int py = y0 - half; py <= y0 + half; ++py)
    for (int px = x0 - half; px <= x0 + half; ++px) {
      if ((px - x) * (px - x) + (py - y) * (py - y) > half * half) continue;
      float v = image.pixels[static_cast<size_t>(py) * image.width + px];
      area += std::clamp((v - level) / (0.2 * (peak - base)) + 0.5, 0.0, 1.0);
    }
  return 2 * std::sqrt(area / PI);
}

double measure_seeing(const std::vector<CameraStar>& stars, double least_snr, double most_fwhm_px) {
  std::vector<double> widths, all;
  for (const CameraStar& s : stars) {
    if (s.saturated || !(s.fwhm_px > LEAST_STAR_FWHM_PX) || s.fwhm_px > most_fwhm_px) continue;
    all.push_back(s.fwhm_px);
    if (s.flux >= least_snr * s.flux_noise) widths.push_back(s.fwhm_px);
  }
  if (widths.size() < 5) widths = all;
  if (widths.empty()) return 0;
  // Stars are the narrowest of the bright sources and, where they are most of them, a low percentile
  // of the widths is theirs. On a frame a galaxy fills its knots are most of them: the stars are then
  // the narrowest tenth, far narrower than that percentile.
  std::sort(widths.begin(), widths.end());
  // Cosmic-ray hits not yet taken out are far narrower than the middle of the sources.
  double least = HIT_PART * widths[widths.size() / 2];
  widths.erase(widths.begin(), std::lower_bound(widths.begin(), widths.end(), least));
  size_t narrow = std::max<size_t>(std::min<size_t>(LEAST_NARROW, widths.size()),
                                   static_cast<size_t>(NARROW_PART * widths.size()));
  double common = widths[static_cast<size_t>(STAR_PERCENTILE * (widths.size() - 1))];
  double narrowest = widths[narrow / 2];
  return narrowest < MOSTLY_STARS * common ? narrowest : common;
}

double fitted_width(const CameraImage& image, double x, double y, double sign, double fwhm_px,
                    bool over_plane, const CameraImage* noise) {
  // A Gaussian over a level (or a sloping plane) fitted by least squares for each of a row of widths, the
  // best width refined by a parabola through its neighbours: moments weighed by a Gaussian of the seeing
  // come out narrow where the light is noisy or its level uneven (a star on a galaxy, a change in a noisy
  // difference).
  constexpr int MOST_TERMS = 4;
  const int terms = over_plane ? 4 : 2;
  const int half = static_cast<int>(std::ceil(WIDTH_REACH_FWHM * fwhm_px));
  const int x0 = static_cast<int>(std::lround(x)), y0 = static_cast<int>(std::lround(y));
  double misfit[WIDTH_STEPS];
  int best = -1;
  for (int k = 0; k < WIDTH_STEPS; ++k) {
    const double f = fwhm_px * (FIRST_WIDTH_PART + WIDTH_STEP_PART * k), s = f / FWHM_PER_SIGMA;
    double a[MOST_TERMS][MOST_TERMS] = {}, b[MOST_TERMS] = {}, vv = 0;
    int n = 0;
    for (int py = y0 - half; py <= y0 + half; ++py)
      for (int px = x0 - half; px <= x0 + half; ++px) {
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
        double dx = px - x, dy = py - y;
        if (dx * dx + dy * dy > half * half) continue;
        float v = image.pixels[static_cast<size_t>(py) * image.width + px];
        if (!std::isfinite(v)) continue;
        double weight = 1;
        if (noise) {
          float e = noise->pixels[static_cast<size_t>(py) * noise->width + px];
          if (!(e > 0) || !std::isfinite(e)) continue;
          weight = 1.0 / (static_cast<double>(e) * e);
        }
        const double value = sign * v;
        const double t[MOST_TERMS] = {std::exp(-0.5 * (dx * dx + dy * dy) / (s * s)), 1, dx / half,
                                      dy / half};
        for (int i = 0; i < terms; ++i) {
          b[i] += weight * t[i] * value;
          for (int j = 0; j < terms; ++j) a[i][j] += weight * t[i] * t[j];
        }
        vv += weight * value * value;
        ++n;
      }
    if (n < 10) return 0;
    // Elimination with pivoting; the misfit is what the fit leaves of the sum of squares.
    double m[MOST_TERMS][MOST_TERMS + 1];
    for (int i = 0; i < terms; ++i) {
      for (int j = 0; j < terms; ++j) m[i][j] = a[i][j];
      m[i][terms] = b[i];
    }
    for (int c = 0; c < terms; ++c) {
      int pivot = c;
      for (int r = c + 1; r < terms; ++r)
        if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
      if (!(std::fabs(m[pivot][c]) > 1e-300)) return 0;
      for (int j = 0; j <= terms; ++j) std::swap(m[c][j], m[pivot][j]);
      for (int r = c + 1; r < terms; ++r) {
        double q = m[r][c] / m[c][c];
        for (int j = c; j <= terms; ++j) m[r][j] -= q * m[c][j];
      }
    }
    double coef[MOST_TERMS];
    for (int c = terms - 1; c >= 0; --c) {
      double sum = m[c][terms];
      for (int j = c + 1; j < terms; ++j) sum -= m[c][j] * coef[j];
      coef[c] = sum / m[c][c];
    }
    misfit[k] = vv;
    for (int i = 0; i < terms; ++i) misfit[k] -= coef[i] * b[i];
    if (coef[0] > 0 && (best < 0 || misfit[k] < misfit[best])) best = k;
  }
  if (best < 0) return 0;
  double step = 0;
  if (best > 0 && best < WIDTH_STEPS - 1) {
    double den = misfit[best - 1] - 2 * misfit[best] + misfit[best + 1];
    if (den > 0) step = std::clamp(0.5 * (misfit[best - 1] - misfit[best + 1]) / den, -0.5, 0.5);
  }
  return fwhm_px * (FIRST_WIDTH_PART + WIDTH_STEP_PART * (best + step));
}
