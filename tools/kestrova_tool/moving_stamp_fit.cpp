#include "tools/kestrova_tool/moving_stamp_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

constexpr double FWHM_TO_SIGMA = 1 / 2.3548200450309493;
constexpr double PI = 3.14159265358979323846;
constexpr int PARAMETERS = 5;            // flux, x, y, vx, vy
constexpr double PIXELS_PER_FWHM = 5;    // the stamp is sampled this finely (the frames are smooth)
constexpr double MOST_STEP_FWHM = 0.5;   // one round moves the place by at most this
constexpr double SETTLED_PX = 1e-3;      // a fit whose place moves less is done
constexpr double CLIP_SIGMAS = 5;        // values this many deviations off the model are clipped
constexpr int LEAST_FRAMES = 4;          // fewest frames fitted
constexpr size_t LEAST_PIXELS = 50;      // fewest pixels of a stamp
constexpr double MOST_DRIFT_FWHM = 1.5;  // a fit whose middle place wanders further failed
constexpr int JACKKNIFE_ROUNDS = 6;      // rounds of each fit with a frame left out
constexpr int MOST_HALVINGS = 6;         // a step is halved at most this many times
// The fit starts from the best of these parts of the start's rate, turned by these angles: the
// rate linked from the differences of a slow mover is too large (the static sky keeps its middle).
constexpr double START_RATE_PARTS[] = {0.25, 0.5, 0.75, 1.0, 1.3};
constexpr double START_TURNS_DEG[] = {-30, 0, 30};

using Vector = std::array<double, PARAMETERS>;

// The pixels fitted and their values in each frame, frame after frame.
struct Stamp {
  std::vector<int> x, y;         // pixels
  std::vector<int> column, row;  // of each pixel on the stamp's grid
  int columns = 0, rows = 0;     // of the grid
  int x_first = 0, y_first = 0;  // the grid's first pixel
  int step = 1;                  // between the grid's pixels
  std::vector<double> values;    // values[k * pixels + i]
  std::vector<double> dt_s;      // each frame's time from the middle time
  size_t pixels = 0;             // of each frame
};

// Takes each pixel's mean over the frames in `in` and each frame's mean over the pixels off `v`.
void double_centre(std::vector<double>* v, const Stamp& s, const std::vector<uint8_t>& in) {
  const size_t n = s.pixels, frames = s.dt_s.size();
  double count = 0;
  for (size_t k = 0; k < frames; ++k) count += in[k];
  std::vector<double> pixel_mean(n, 0.0);
  for (size_t k = 0; k < frames; ++k)
    if (in[k])
      for (size_t i = 0; i < n; ++i) pixel_mean[i] += (*v)[k * n + i] / count;
  double grand = 0;
  for (double m : pixel_mean) grand += m / static_cast<double>(n);
  for (size_t k = 0; k < frames; ++k) {
    if (!in[k]) continue;
    double frame_mean = 0;
    for (size_t i = 0; i < n; ++i) frame_mean += (*v)[k * n + i] / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) (*v)[k * n + i] -= pixel_mean[i] + frame_mean - grand;
  }
}

// The Gaussian of variance `s2` about cx cy, unnormalised, along the stamp's grid columns (`gx`) and
// rows (`gy`): a pixel's value is the product of its column's and its row's.
void gaussian_axes(const Stamp& s, double cx, double cy, double s2, std::vector<double>* gx,
                   std::vector<double>* gy) {
  for (int c = 0; c < s.columns; ++c) {
    double e = s.x_first + c * s.step - cx;
    (*gx)[c] = std::exp(-0.5 * e * e / s2);
  }
  for (int r = 0; r < s.rows; ++r) {
    double e = s.y_first + r * s.step - cy;
    (*gy)[r] = std::exp(-0.5 * e * e / s2);
  }
}

// The unit-flux Gaussian of each frame at its place, and its derivatives by the place.
void model(const Stamp& s, const Vector& q, double sigma, std::vector<double>* p, std::vector<double>* dx,
           std::vector<double>* dy) {
  const size_t n = s.pixels, frames = s.dt_s.size();
  p->assign(n * frames, 0.0);
  dx->assign(n * frames, 0.0);
  dy->assign(n * frames, 0.0);
  const double s2 = sigma * sigma, norm = 1 / (2 * PI * s2);
  std::vector<double> gx(s.columns), gy(s.rows);
  for (size_t k = 0; k < frames; ++k) {
    double cx = q[1] + q[3] * s.dt_s[k], cy = q[2] + q[4] * s.dt_s[k];
    gaussian_axes(s, cx, cy, s2, &gx, &gy);
    for (size_t i = 0; i < n; ++i) {
      double ex = s.x[i] - cx, ey = s.y[i] - cy;
      double g = norm * gx[s.column[i]] * gy[s.row[i]];
      (*p)[k * n + i] = g;
      (*dx)[k * n + i] = g * ex / s2;
      (*dy)[k * n + i] = g * ey / s2;
    }
  }
}

// Solves a x = b in place by Gaussian elimination with pivoting; false when singular.
bool solve(std::array<Vector, PARAMETERS> a, Vector b, Vector* x) {
  for (int c = 0; c < PARAMETERS; ++c) {
    int pivot = c;
    for (int r = c + 1; r < PARAMETERS; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (!(std::fabs(a[pivot][c]) > 0)) return false;
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (int r = c + 1; r < PARAMETERS; ++r) {
      double f = a[r][c] / a[c][c];
      for (int j = c; j < PARAMETERS; ++j) a[r][j] -= f * a[c][j];
      b[r] -= f * b[c];
    }
  }
  for (int c = PARAMETERS - 1; c >= 0; --c) {
    double v = b[c];
    for (int j = c + 1; j < PARAMETERS; ++j) v -= a[c][j] * (*x)[j];
    (*x)[c] = v / a[c][c];
  }
  return true;
}

// The products of the five columns of the Jacobian (by the flux, x, y, vx, vy) at `q`, with the
// data beside them, all as centred over the frames in `in`. Centring is a projection, so each
// product is the raw one less those of the pixels' and the frames' sums: no centred column is
// ever formed.
using Products = std::array<std::array<double, PARAMETERS + 1>, PARAMETERS + 1>;
Products centred_products(const Stamp& s, const std::vector<double>& data, const std::vector<uint8_t>& in,
                          double sigma, const Vector& q) {
  constexpr int C = PARAMETERS + 1;
  const size_t n = s.pixels, frames = s.dt_s.size();
  const double s2 = sigma * sigma, norm = 1 / (2 * PI * s2);
  std::vector<double> gx(s.columns), gy(s.rows);
  std::vector<std::array<double, C>> pixel_sum(n, std::array<double, C>{});
  Products raw{}, frame_part{}, pixel_part{};
  std::array<double, C> grand{};
  double count = 0;
  for (size_t k = 0; k < frames; ++k) {
    if (!in[k]) continue;
    ++count;
    const double dt = s.dt_s[k], cx = q[1] + q[3] * dt, cy = q[2] + q[4] * dt;
    gaussian_axes(s, cx, cy, s2, &gx, &gy);
    std::array<double, C> frame_sum{};
    for (size_t i = 0; i < n; ++i) {
      const double g = norm * gx[s.column[i]] * gy[s.row[i]];
      const double gdx = g * (s.x[i] - cx) / s2, gdy = g * (s.y[i] - cy) / s2;
      const std::array<double, C> j = {g, gdx, gdy, gdx * dt, gdy * dt, data[k * n + i]};
      for (int u = 0; u < C; ++u) {
        frame_sum[u] += j[u];
        pixel_sum[i][u] += j[u];
        for (int v = 0; v <= u; ++v) raw[u][v] += j[u] * j[v];
      }
    }
    for (int u = 0; u < C; ++u) {
      grand[u] += frame_sum[u];
      for (int v = 0; v <= u; ++v) frame_part[u][v] += frame_sum[u] * frame_sum[v];
    }
  }
  for (size_t i = 0; i < n; ++i)
    for (int u = 0; u < C; ++u)
      for (int v = 0; v <= u; ++v) pixel_part[u][v] += pixel_sum[i][u] * pixel_sum[i][v];
  const double pixels = static_cast<double>(n);
  Products m{};
  for (int u = 0; u < C; ++u)
    for (int v = 0; v <= u; ++v) {
      m[u][v] = raw[u][v] - pixel_part[u][v] / count - frame_part[u][v] / pixels +
                grand[u] * grand[v] / (pixels * count);
      m[v][u] = m[u][v];
    }
  return m;
}

// Gauss-Newton on the frames in `in` from `q`; the centred data is `data`. False when it does not settle.
bool fit_in(const Stamp& s, const std::vector<double>& data, const std::vector<uint8_t>& in, double sigma,
            double fwhm, int rounds, Vector* q) {
  for (int round = 0; round < rounds; ++round) {
    const Products m = centred_products(s, data, in, sigma, *q);
    const double flux = (*q)[0];
    std::array<double, PARAMETERS> scale = {1, flux, flux, flux, flux};
    std::array<Vector, PARAMETERS> a{};
    Vector b{};
    // The residual is the data less the flux times the centred model (the first column).
    for (int u = 0; u < PARAMETERS; ++u) {
      b[u] = scale[u] * (m[u][PARAMETERS] - flux * m[u][0]);
      for (int v = 0; v < PARAMETERS; ++v) a[u][v] = scale[u] * scale[v] * m[u][v];
    }
    Vector step{};
    if (round == 0) {
      // The first round takes the flux alone: the start's flux is a guess.
      if (!(a[0][0] > 0)) return false;
      (*q)[0] += b[0] / a[0][0];
      continue;
    }
    if (!solve(a, b, &step)) return false;
    double span = 0;
    for (double t : s.dt_s) span = std::max(span, std::fabs(t));
    double move = std::max(std::hypot(step[1], step[2]), std::hypot(step[3], step[4]) * span);
    double damp = move > MOST_STEP_FWHM * fwhm ? MOST_STEP_FWHM * fwhm / move : 1.0;
    // A step that would make the flux negative is halved until it does not.
    Vector next = *q;
    for (int half = 0; half < MOST_HALVINGS; ++half, damp *= 0.5) {
      for (int u = 0; u < PARAMETERS; ++u) next[u] = (*q)[u] + damp * step[u];
      if (next[0] > 0) break;
    }
    if (!(next[0] > 0) || !std::isfinite(next[1]) || !std::isfinite(next[3])) return false;
    *q = next;
    if (move * damp < SETTLED_PX) return true;
  }
  return (*q)[0] > 0;
}

// The distance of (x, y) from the segment from (x0, y0) to (x1, y1).
double distance_to_segment(double x, double y, double x0, double y0, double x1, double y1) {
  const double lx = x1 - x0, ly = y1 - y0, l2 = lx * lx + ly * ly;
  double u = l2 > 0 ? std::clamp(((x - x0) * lx + (y - y0) * ly) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(x - x0 - u * lx, y - y0 - u * ly);
}

// The pixels within `reach` of the path from the first to the last time, every `step` px, where
// every frame has a value; false when the path leaves the frames or too few pixels remain.
bool cut_stamp(const StampFrames& frames, const std::vector<double>& times_s, const MotionFit& start,
               double reach, int step, Stamp* s) {
  const int w = frames.width, h = frames.height;
  double x0, y0, x1, y1;
  motion_at(start, times_s.front(), &x0, &y0);
  motion_at(start, times_s.back(), &x1, &y1);
  if (std::min({x0, x1}) < 0 || std::min({y0, y1}) < 0 || std::max({x0, x1}) > w - 1 ||
      std::max({y0, y1}) > h - 1)
    return false;
  std::vector<float> values(frames.count);
  s->step = step;
  s->x_first = std::max(0, static_cast<int>(std::min(x0, x1) - reach));
  s->y_first = std::max(0, static_cast<int>(std::min(y0, y1) - reach));
  const int x_last = std::min(w - 1, static_cast<int>(std::max(x0, x1) + reach));
  const int y_last = std::min(h - 1, static_cast<int>(std::max(y0, y1) + reach));
  s->columns = (x_last - s->x_first) / step + 1;
  s->rows = (y_last - s->y_first) / step + 1;
  for (int y = s->y_first; y <= y_last; y += step)
    for (int x = s->x_first; x <= x_last; x += step) {
      if (distance_to_segment(x, y, x0, y0, x1, y1) > reach) continue;
      bool all = true;
      for (int k = 0; k < frames.count && all; ++k) {
        values[k] = frames.pixel(k, x, y);
        all = std::isfinite(values[k]);
      }
      if (!all) continue;
      s->x.push_back(x);
      s->y.push_back(y);
      s->column.push_back((x - s->x_first) / step);
      s->row.push_back((y - s->y_first) / step);
      s->values.insert(s->values.end(), values.begin(), values.end());
    }
  s->pixels = s->x.size();
  // Pixel after pixel as read, frame after frame as fitted.
  std::vector<double> by_frame(s->values.size());
  for (size_t i = 0; i < s->pixels; ++i)
    for (int k = 0; k < frames.count; ++k) by_frame[k * s->pixels + i] = s->values[i * frames.count + k];
  s->values = std::move(by_frame);
  return s->pixels >= LEAST_PIXELS;
}

// Clips the values of the frames further than CLIP_SIGMAS robust deviations from the fitted model.
void clip_to_model(const Stamp& s, const Vector& q, double sigma, std::vector<double>* data) {
  std::vector<uint8_t> all(s.dt_s.size(), 1);
  std::vector<double> p, dx, dy;
  model(s, q, sigma, &p, &dx, &dy);
  double_centre(&p, s, all);
  std::vector<double> r(data->size()), a(data->size());
  for (size_t j = 0; j < r.size(); ++j) {
    r[j] = (*data)[j] - q[0] * p[j];
    a[j] = std::fabs(r[j]);
  }
  std::nth_element(a.begin(), a.begin() + static_cast<long>(a.size() / 2), a.end());
  double limit = CLIP_SIGMAS * 1.4826 * a[a.size() / 2];
  for (size_t j = 0; j < r.size(); ++j) (*data)[j] -= r[j] - std::clamp(r[j], -limit, limit);
}

// The flux that best fits the data with the mover at `q`'s motion, and how much of the data's
// square it explains; false when the fitted flux is not positive.
bool start_flux(const Stamp& s, const std::vector<double>& data, const Vector& q, double sigma, double* flux,
                double* gain) {
  std::vector<uint8_t> all(s.dt_s.size(), 1);
  std::vector<double> p, dx, dy;
  model(s, q, sigma, &p, &dx, &dy);
  double_centre(&p, s, all);
  double pp = 0, pd = 0;
  for (size_t j = 0; j < p.size(); ++j) {
    pp += p[j] * p[j];
    pd += p[j] * data[j];
  }
  if (!(pp > 0) || !(pd > 0)) return false;
  *flux = pd / pp;
  *gain = pd * pd / pp;
  return true;
}

// The spread of the values about the model within a FWHM of the path and further out, counting
// what the centring took (one value a frame and a pixel).
void residuals(const Stamp& s, const Vector& q, double sigma, const std::vector<double>& data, double fwhm,
               const std::vector<double>& times_s, StampFit* f) {
  const size_t count = s.dt_s.size();
  std::vector<uint8_t> all(count, 1);
  std::vector<double> p, dx, dy;
  model(s, q, sigma, &p, &dx, &dy);
  double_centre(&p, s, all);
  double x0, y0, x1, y1;
  motion_at(f->motion, times_s.front(), &x0, &y0);
  motion_at(f->motion, times_s.back(), &x1, &y1);
  double near_square = 0, far_square = 0;
  size_t near_count = 0, far_count = 0;
  for (size_t i = 0; i < s.pixels; ++i) {
    const bool near = distance_to_segment(s.x[i], s.y[i], x0, y0, x1, y1) <= fwhm;
    for (size_t k = 0; k < count; ++k) {
      size_t j = k * s.pixels + i;
      double r = data[j] - q[0] * p[j];
      (near ? near_square : far_square) += r * r;
      ++(near ? near_count : far_count);
    }
  }
  const double kept = static_cast<double>(count - 1) / static_cast<double>(count) *
                      static_cast<double>(s.pixels - 1) / static_cast<double>(s.pixels);
  f->residual = near_count ? std::sqrt(near_square / (kept * static_cast<double>(near_count))) : 0;
  f->outer_residual = far_count ? std::sqrt(far_square / (kept * static_cast<double>(far_count))) : 0;
}

}  // namespace

bool fit_moving_stamp(const StampFrames& frames, const std::vector<double>& times_s, const MotionFit& start,
                      const StampFitOptions& options, StampFit* fit) {
  const size_t count = static_cast<size_t>(frames.count);
  if (count < static_cast<size_t>(LEAST_FRAMES) || times_s.size() != count) return false;
  const double sigma = options.fwhm_px * FWHM_TO_SIGMA;
  const int step = std::max(1, static_cast<int>(options.fwhm_px / PIXELS_PER_FWHM));
  Stamp s;
  if (!cut_stamp(frames, times_s, start, options.reach_fwhm * options.fwhm_px, step, &s)) return false;
  double t_mid = 0;
  for (double t : times_s) t_mid += t / static_cast<double>(count);
  for (double t : times_s) s.dt_s.push_back(t - t_mid);
  std::vector<uint8_t> all(count, 1);
  std::vector<double> data = s.values;
  double_centre(&data, s, all);
  double x, y;
  motion_at(start, t_mid, &x, &y);
  Vector q{};
  double best = 0;
  for (double part : START_RATE_PARTS)
    for (double turn : START_TURNS_DEG) {
      double c = std::cos(turn * PI / 180), sn = std::sin(turn * PI / 180);
      Vector t = {1, x, y, part * (c * start.vx - sn * start.vy), part * (sn * start.vx + c * start.vy)};
      double gain, flux;
      if (start_flux(s, data, t, sigma, &flux, &gain) && gain > best) {
        best = gain;
        q = t;
        q[0] = flux;
      }
    }
  if (!(best > 0)) return false;
  if (!fit_in(s, data, all, sigma, options.fwhm_px, options.most_rounds, &q)) return false;
  clip_to_model(s, q, sigma, &data);
  if (!fit_in(s, data, all, sigma, options.fwhm_px, options.most_rounds, &q)) return false;
  if (std::hypot(q[1] - x, q[2] - y) > MOST_DRIFT_FWHM * options.fwhm_px) return false;
  StampFit f;
  f.pixels = static_cast<int>(s.pixels);
  f.flux = q[0];
  f.motion.t_mid_s = t_mid;
  f.motion.x = q[1];
  f.motion.y = q[2];
  f.motion.vx = q[3];
  f.motion.vy = q[4];
  f.motion.samples = static_cast<int>(count);
  f.motion.residual_px = start.residual_px;
  residuals(s, q, sigma, data, options.fwhm_px, times_s, &f);
  const double motion = std::hypot(q[3], q[4]) * (times_s.back() - times_s.front());
  if ((options.most_residual > 0 && f.residual > options.most_residual) ||
      (options.most_near_part > 0 && f.residual > options.most_near_part * f.outer_residual) ||
      (options.most_motion_px > 0 && motion > options.most_motion_px)) {
    *fit = f;
    return true;
  }
  // Each frame left out in turn.
  std::vector<Vector> leave_one;
  for (size_t k = 0; k < count; ++k) {
    std::vector<uint8_t> in(count, 1);
    in[k] = 0;
    // The clipped values centred again over the frames kept.
    std::vector<double> d = data;
    Vector qk = q;
    double_centre(&d, s, in);
    if (fit_in(s, d, in, sigma, options.fwhm_px, JACKKNIFE_ROUNDS, &qk)) leave_one.push_back(qk);
  }
  if (leave_one.size() + 1 < count) return false;
  Vector mean{}, var{};
  const double m = static_cast<double>(leave_one.size());
  for (const Vector& v : leave_one)
    for (int u = 0; u < PARAMETERS; ++u) mean[u] += v[u] / m;
  for (const Vector& v : leave_one)
    for (int u = 0; u < PARAMETERS; ++u) var[u] += (m - 1) / m * (v[u] - mean[u]) * (v[u] - mean[u]);
  f.flux_error = std::sqrt(var[0]);
  f.errors = true;
  f.motion.x_error = f.motion.y_error = std::sqrt(0.5 * (var[1] + var[2]));
  f.motion.vx_error = f.motion.vy_error = std::sqrt(0.5 * (var[3] + var[4]));
  f.motion.samples = static_cast<int>(count);
  f.motion.residual_px = start.residual_px;
  // Each frame's flux at the fitted place: its share of the model's light, as fitted.
  std::vector<double> p, dx, dy;
  model(s, q, sigma, &p, &dx, &dy);
  double_centre(&p, s, all);
  f.frame_flux.assign(count, 0.0);
  for (size_t k = 0; k < count; ++k) {
    double pp = 0, pd = 0;
    for (size_t i = 0; i < s.pixels; ++i) {
      pp += p[k * s.pixels + i] * p[k * s.pixels + i];
      pd += p[k * s.pixels + i] * data[k * s.pixels + i];
    }
    f.frame_flux[k] = pp > 0 ? pd / pp : 0;
  }
  f.frame_flux_error = f.flux_error * std::sqrt(static_cast<double>(count));
  *fit = f;
  return true;
}
