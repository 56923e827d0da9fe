#include "tools/kestrova_tool/tracklet_linking.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <unordered_map>

namespace {

constexpr double FWHM_TO_SIGMA = 1 / 2.3548200450309493;
constexpr double LEAST_SIGMA_PX =
    0.15;  // position error of the brightest detection (registration, resampling)
constexpr double PREDICTION_SIGMAS = 3;  // the fit's error counted this many times in the tolerance
constexpr double CELL_PX = 16;           // side of the cells detections are looked up in
constexpr int MOST_FRAME_STEP = 2;       // seeds come from frames at most this far apart

// The detections of each frame by cell.
struct FrameCells {
  std::unordered_map<long long, std::vector<int>> cells;  // cell key -> detection indices
};

long long cell_key(int cx, int cy) {
  return (static_cast<long long>(cx) << 32) ^ static_cast<unsigned int>(cy);
}

int cell_of(double v) {
  return static_cast<int>(std::floor(v / CELL_PX));
}

// The free detection of `frame` nearest (x, y) within `radius`; -1 when none.
int nearest(const std::vector<FrameCells>& frames, const std::vector<TrackDetection>& detections, int frame,
            double x, double y, double radius) {
  int best = -1;
  double best_d = radius;
  for (int cx = cell_of(x - radius); cx <= cell_of(x + radius); ++cx)
    for (int cy = cell_of(y - radius); cy <= cell_of(y + radius); ++cy) {
      auto found = frames[frame].cells.find(cell_key(cx, cy));
      if (found == frames[frame].cells.end()) continue;
      for (int i : found->second) {
        double d = std::hypot(detections[i].x - x, detections[i].y - y);
        if (d <= best_d) {
          best_d = d;
          best = i;
        }
      }
    }
  return best;
}

MotionSample sample_of(const TrackDetection& d, const std::vector<double>& times, double fwhm) {
  return {times[d.frame], d.x, d.y, detection_sigma_px(fwhm, d.snr)};
}

// Grows the motion of the seed pair (a, b) over the other frames; the detections taken, in frame order.
std::vector<int> grow(int a, int b, const std::vector<TrackDetection>& detections,
                      const std::vector<FrameCells>& frames, const std::vector<double>& times,
                      const LinkOptions& options) {
  const int frame_count = static_cast<int>(times.size());
  std::vector<int> taken(frame_count, -1);
  taken[detections[a].frame] = a;
  taken[detections[b].frame] = b;
  std::vector<MotionSample> samples = {sample_of(detections[a], times, options.fwhm_px),
                                       sample_of(detections[b], times, options.fwhm_px)};
  MotionFit fit;
  fit_motion(samples, &fit);
  const double t_seed = 0.5 * (times[detections[a].frame] + times[detections[b].frame]);
  std::vector<int> order;
  for (int f = 0; f < frame_count; ++f)
    if (taken[f] < 0) order.push_back(f);
  std::stable_sort(order.begin(), order.end(),
                   [&](int p, int q) { return std::fabs(times[p] - t_seed) < std::fabs(times[q] - t_seed); });
  for (int f : order) {
    double x, y, error;
    motion_at(fit, times[f], &x, &y, &error);
    int found = nearest(frames, detections, f, x, y, options.tolerance_px + PREDICTION_SIGMAS * error);
    if (found < 0) continue;
    taken[f] = found;
    samples.push_back(sample_of(detections[found], times, options.fwhm_px));
    fit_motion(samples, &fit);
  }
  std::vector<int> chosen;
  for (int i : taken)
    if (i >= 0) chosen.push_back(i);
  return chosen;
}

}  // namespace

double detection_sigma_px(double fwhm_px, double snr) {
  return std::max(LEAST_SIGMA_PX, std::sqrt(2.0) * fwhm_px * FWHM_TO_SIGMA / std::max(snr, 1.0));
}

bool fit_motion(const std::vector<MotionSample>& samples, MotionFit* fit) {
  double sw = 0, st = 0;
  for (const MotionSample& s : samples) {
    double w = 1 / (s.sigma_px * s.sigma_px);
    sw += w;
    st += w * s.t_s;
  }
  if (samples.size() < 2 || !(sw > 0)) return false;
  const double tm = st / sw;
  double stt = 0, sx = 0, sy = 0, stx = 0, sty = 0;
  for (const MotionSample& s : samples) {
    double w = 1 / (s.sigma_px * s.sigma_px), dt = s.t_s - tm;
    stt += w * dt * dt;
    sx += w * s.x;
    sy += w * s.y;
    stx += w * dt * s.x;
    sty += w * dt * s.y;
  }
  if (!(stt > 0)) return false;
  MotionFit f;
  f.t_mid_s = tm;
  f.x = sx / sw;
  f.y = sy / sw;
  f.vx = stx / stt;
  f.vy = sty / stt;
  f.samples = static_cast<int>(samples.size());
  double sum_d2 = 0;
  for (const MotionSample& s : samples) {
    double dt = s.t_s - tm, dx = s.x - (f.x + f.vx * dt), dy = s.y - (f.y + f.vy * dt);
    sum_d2 += dx * dx + dy * dy;
    f.chi2 += (dx * dx + dy * dy) / (s.sigma_px * s.sigma_px);
  }
  f.residual_px = std::sqrt(sum_d2 / static_cast<double>(samples.size()));
  // The errors from the weights, widened when the samples scatter more than their errors say.
  int dof = 2 * f.samples - 4;
  double widen = dof > 0 ? std::max(1.0, std::sqrt(f.chi2 / dof)) : 1.0;
  f.x_error = f.y_error = widen / std::sqrt(sw);
  f.vx_error = f.vy_error = widen / std::sqrt(stt);
  *fit = f;
  return true;
}

void motion_at(const MotionFit& fit, double t_s, double* x, double* y, double* error_px) {
  double dt = t_s - fit.t_mid_s;
  *x = fit.x + fit.vx * dt;
  *y = fit.y + fit.vy * dt;
  if (error_px) *error_px = std::hypot(fit.x_error, fit.vx_error * dt);
}

std::vector<LinkedTracklet> link_tracklets(const std::vector<TrackDetection>& detections,
                                           const std::vector<double>& times_s, const LinkOptions& options) {
  const int frame_count = static_cast<int>(times_s.size());
  std::vector<FrameCells> frames(frame_count);
  std::vector<std::vector<int>> by_frame(frame_count);
  for (size_t i = 0; i < detections.size(); ++i) {
    const TrackDetection& d = detections[i];
    if (d.frame < 0 || d.frame >= frame_count) continue;
    frames[d.frame].cells[cell_key(cell_of(d.x), cell_of(d.y))].push_back(static_cast<int>(i));
    by_frame[d.frame].push_back(static_cast<int>(i));
  }
  std::set<std::vector<int>> seen;
  std::vector<LinkedTracklet> candidates;
  for (int fa = 0; fa < frame_count; ++fa)
    for (int fb = fa + 1; fb <= std::min(frame_count - 1, fa + MOST_FRAME_STEP); ++fb) {
      double dt = times_s[fb] - times_s[fa];
      if (!(dt > 0)) continue;
      double reach = options.most_rate_px_per_s * dt + options.tolerance_px;
      for (int a : by_frame[fa])
        for (int cx = cell_of(detections[a].x - reach); cx <= cell_of(detections[a].x + reach); ++cx)
          for (int cy = cell_of(detections[a].y - reach); cy <= cell_of(detections[a].y + reach); ++cy) {
            auto found = frames[fb].cells.find(cell_key(cx, cy));
            if (found == frames[fb].cells.end()) continue;
            for (int b : found->second) {
              if (std::hypot(detections[b].x - detections[a].x, detections[b].y - detections[a].y) > reach)
                continue;
              std::vector<int> chosen = grow(a, b, detections, frames, times_s, options);
              if (static_cast<int>(chosen.size()) < options.least_frames || !seen.insert(chosen).second)
                continue;
              LinkedTracklet t;
              t.detections = chosen;
              std::vector<MotionSample> samples;
              for (int i : chosen) {
                samples.push_back(sample_of(detections[i], times_s, options.fwhm_px));
                t.score += detections[i].snr * detections[i].snr;
              }
              fit_motion(samples, &t.fit);
              if (std::hypot(t.fit.vx, t.fit.vy) > options.most_rate_px_per_s) continue;
              candidates.push_back(std::move(t));
            }
          }
    }
  // The candidates seen in most frames first, then the strongest: a mover seen in every frame is
  // not to lose one of its detections to a few frames of noise that happen to outweigh it.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const LinkedTracklet& p, const LinkedTracklet& q) {
                     if (p.detections.size() != q.detections.size())
                       return p.detections.size() > q.detections.size();
                     return p.score > q.score;
                   });
  std::vector<uint8_t> used(detections.size(), 0);
  std::vector<LinkedTracklet> chosen;
  for (LinkedTracklet& t : candidates) {
    bool free = std::none_of(t.detections.begin(), t.detections.end(), [&](int i) { return used[i] != 0; });
    if (!free) continue;
    for (int i : t.detections) used[i] = 1;
    chosen.push_back(std::move(t));
  }
  return chosen;
}
