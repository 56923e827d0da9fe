#include "tools/kestrova_tool/frame_registration.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double LEAST_SIDE_PX = 20.0;  // shortest side of a triangle used
constexpr int REFINE_ROUNDS = 6;
constexpr double FIT_CLIP = 3.0;         // pairs further off than this many times the rms leave the fit
constexpr double BEST_FIT_SNR = 50;      // pairs brighter than this weigh no more in the fit
constexpr int LEAST_ADVISED_STARS = 10;  // fewer stars than this in a frame are too few to match
constexpr double FIT_LEAST_LIMIT = 0.5;  // ... but never those within this distance, pixels

// A triangle of three stars, its vertices ordered by the side opposite them, shortest first.
struct Triangle {
  std::array<int, 3> stars;  // star indices
  double ratio_short;        // shortest side over longest
  double ratio_middle;       // middle side over longest
  double longest;            // pixels
  bool counter_clockwise;    // orientation of the ordered vertices
};

using Point = std::pair<double, double>;

double distance(Point a, Point b) {
  return std::hypot(a.first - b.first, a.second - b.second);
}

std::vector<int> brightest(const std::vector<CameraStar>& stars, int count) {
  std::vector<int> order(stars.size());
  for (size_t i = 0; i < stars.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return stars[a].flux > stars[b].flux; });
  if (order.size() > static_cast<size_t>(count)) order.resize(count);
  return order;
}

std::vector<Triangle> triangles(const std::vector<CameraStar>& stars, const std::vector<int>& chosen) {
  std::vector<Triangle> out;
  size_t n = chosen.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      for (size_t k = j + 1; k < n; ++k) {
        int ids[3] = {chosen[i], chosen[j], chosen[k]};
        Point p[3];
        for (int v = 0; v < 3; ++v) p[v] = {stars[ids[v]].x, stars[ids[v]].y};
        std::array<std::pair<double, int>, 3> sides = {
            {{distance(p[1], p[2]), 0}, {distance(p[0], p[2]), 1}, {distance(p[0], p[1]), 2}}};
        std::sort(sides.begin(), sides.end());
        if (sides[0].first < LEAST_SIDE_PX) continue;
        Triangle t{};
        for (int v = 0; v < 3; ++v) t.stars[v] = ids[sides[v].second];
        t.ratio_short = sides[0].first / sides[2].first;
        t.ratio_middle = sides[1].first / sides[2].first;
        t.longest = sides[2].first;
        Point q[3];
        for (int v = 0; v < 3; ++v) q[v] = {stars[t.stars[v]].x, stars[t.stars[v]].y};
        double cross = (q[1].first - q[0].first) * (q[2].second - q[0].second) -
                       (q[1].second - q[0].second) * (q[2].first - q[0].first);
        t.counter_clockwise = cross > 0;
        out.push_back(t);
      }
  std::sort(out.begin(), out.end(),
            [](const Triangle& a, const Triangle& b) { return a.ratio_short < b.ratio_short; });
  return out;
}

// Index of the point nearest p within `radius`; -1 when none.
int nearest(const std::vector<Point>& points, Point p, double radius) {
  int best = -1;
  double best_square = radius * radius;
  for (size_t i = 0; i < points.size(); ++i) {
    double dx = points[i].first - p.first, dy = points[i].second - p.second, sq = dx * dx + dy * dy;
    if (sq <= best_square) {
      best_square = sq;
      best = static_cast<int>(i);
    }
  }
  return best;
}

Point mapped(const Similarity& m, Point p) {
  Point q;
  map_similarity(m, p.first, p.second, &q.first, &q.second);
  return q;
}

// Pairs of each Reference star with the Source star nearest its mapped place, each Source star used once.
std::vector<std::pair<int, int>> pair_stars(const std::vector<Point>& ref, const std::vector<Point>& src,
                                            const Similarity& m, double radius) {
  std::vector<int> taken_by(src.size(), -1);
  std::vector<double> taken_distance(src.size(), 0);
  for (size_t i = 0; i < ref.size(); ++i) {
    Point p = mapped(m, ref[i]);
    int j = nearest(src, p, radius);
    if (j < 0) continue;
    double d = distance(src[j], p);
    if (taken_by[j] >= 0 && taken_distance[j] <= d) continue;
    taken_by[j] = static_cast<int>(i);
    taken_distance[j] = d;
  }
  std::vector<std::pair<int, int>> pairs;
  for (size_t j = 0; j < src.size(); ++j)
    if (taken_by[j] >= 0) pairs.push_back({taken_by[j], static_cast<int>(j)});
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

std::vector<Point> points_of(const std::vector<CameraStar>& stars, const std::vector<int>& only) {
  std::vector<Point> points;
  for (int i : only) points.push_back({stars[i].x, stars[i].y});
  return points;
}

}  // namespace

void map_similarity(const Similarity& m, double x, double y, double* sx, double* sy) {
  *sx = m.a * x - m.b * y + m.shift_x;
  *sy = m.b * x + m.a * y + m.shift_y;
}

void map_to_nearest_pixel(const Similarity& m, int x, int y, int* ix, int* iy) {
  double sx, sy;
  map_similarity(m, x, y, &sx, &sy);
  *ix = static_cast<int>(std::lround(sx));
  *iy = static_cast<int>(std::lround(sy));
}

double similarity_scale(const Similarity& m) {
  return std::hypot(m.a, m.b);
}

double similarity_angle_deg(const Similarity& m) {
  return std::atan2(m.b, m.a) * 180.0 / PI;
}

Similarity fit_similarity(const std::vector<Point>& from, const std::vector<Point>& to,
                          const std::vector<double>& weights) {
  auto weight = [&](size_t i) { return weights.empty() ? 1.0 : weights[i]; };
  double n = 0;
  for (size_t i = 0; i < from.size(); ++i) n += weight(i);
  Point mf{0, 0}, mt{0, 0};
  for (size_t i = 0; i < from.size(); ++i) {
    mf.first += weight(i) * from[i].first / n;
    mf.second += weight(i) * from[i].second / n;
    mt.first += weight(i) * to[i].first / n;
    mt.second += weight(i) * to[i].second / n;
  }
  double dot = 0, cross = 0, norm = 0;
  for (size_t i = 0; i < from.size(); ++i) {
    double ax = from[i].first - mf.first, ay = from[i].second - mf.second;
    double bx = to[i].first - mt.first, by = to[i].second - mt.second;
    dot += weight(i) * (ax * bx + ay * by);
    cross += weight(i) * (ax * by - ay * bx);
    norm += weight(i) * (ax * ax + ay * ay);
  }
  Similarity m;
  if (norm > 0) {
    m.a = dot / norm;
    m.b = cross / norm;
  }
  m.shift_x = mt.first - (m.a * mf.first - m.b * mf.second);
  m.shift_y = mt.second - (m.b * mf.first + m.a * mf.second);
  return m;
}

bool register_frames(const std::vector<CameraStar>& reference, const std::vector<CameraStar>& source,
                     const RegistrationOptions& options, Registration* found) {
  std::vector<int> ref_tri = brightest(reference, options.triangle_stars);
  std::vector<int> src_tri = brightest(source, options.triangle_stars);
  std::vector<Triangle> ref_triangles = triangles(reference, ref_tri);
  std::vector<Triangle> src_triangles = triangles(source, src_tri);
  std::vector<Point> ref_vote = points_of(reference, brightest(reference, options.voting_stars));
  std::vector<Point> src_vote = points_of(source, brightest(source, options.voting_stars));
  Similarity best;
  int best_votes = 0, proposals = 0;
  bool done = false;
  for (const Triangle& r : ref_triangles) {
    if (done) break;
    auto first =
        std::lower_bound(src_triangles.begin(), src_triangles.end(), r.ratio_short - options.ratio_tolerance,
                         [](const Triangle& t, double v) { return t.ratio_short < v; });
    for (auto s = first;
         s != src_triangles.end() && s->ratio_short <= r.ratio_short + options.ratio_tolerance; ++s) {
      double scale = s->longest / r.longest;
      if (std::fabs(s->ratio_middle - r.ratio_middle) > options.ratio_tolerance ||
          s->counter_clockwise != r.counter_clockwise || scale < options.least_scale ||
          scale > options.most_scale)
        continue;
      std::vector<Point> from, to;
      for (int v = 0; v < 3; ++v) {
        from.push_back({reference[r.stars[v]].x, reference[r.stars[v]].y});
        to.push_back({source[s->stars[v]].x, source[s->stars[v]].y});
      }
      Similarity m = fit_similarity(from, to);
      int votes = 0;
      for (Point p : ref_vote)
        if (nearest(src_vote, mapped(m, p), options.match_radius_px) >= 0) ++votes;
      if (votes > best_votes) {
        best_votes = votes;
        best = m;
      }
      if (++proposals >= options.most_proposals || best_votes >= 0.8 * ref_vote.size()) {
        done = true;
        break;
      }
    }
  }
  if (best_votes < std::min<int>(options.least_pairs, static_cast<int>(ref_vote.size()))) return false;
  std::vector<int> all_ref(reference.size()), all_src(source.size());
  for (size_t i = 0; i < reference.size(); ++i) all_ref[i] = static_cast<int>(i);
  for (size_t i = 0; i < source.size(); ++i) all_src[i] = static_cast<int>(i);
  std::vector<Point> ref = points_of(reference, all_ref), src = points_of(source, all_src);
  Similarity m = best;
  double limit = options.match_radius_px;
  for (int round = 0; round < REFINE_ROUNDS; ++round) {
    std::vector<std::pair<int, int>> pairs = pair_stars(ref, src, m, options.match_radius_px);
    std::vector<Point> from, to;
    std::vector<double> weights;
    auto compact = [&](const CameraStar& star, double most) { return most <= 0 || star.fwhm_px <= most; };
    for (auto [i, j] : pairs)
      if (distance(mapped(m, ref[i]), src[j]) <= limit &&
          compact(reference[i], options.reference_most_fwhm_px) &&
          compact(source[j], options.source_most_fwhm_px)) {
        from.push_back(ref[i]);
        to.push_back(src[j]);
        // A centroid's error goes as one over the signal to noise, so a pair weighs its square (that of
        // the fainter star, up to a ratio beyond which other errors rule).
        double snr =
            std::min(reference[i].flux / reference[i].flux_noise, source[j].flux / source[j].flux_noise);
        snr = std::clamp(snr, 1.0, BEST_FIT_SNR);
        weights.push_back(snr * snr);
      }
    if (from.size() < 3) return false;
    m = fit_similarity(from, to, weights);
    double sum = 0;
    std::vector<double> distances;
    for (size_t k = 0; k < from.size(); ++k) {
      distances.push_back(distance(mapped(m, from[k]), to[k]));
      sum += distances.back() * distances.back();
    }
    std::nth_element(distances.begin(), distances.begin() + static_cast<long>(distances.size() / 2),
                     distances.end());
    limit = std::max(FIT_LEAST_LIMIT, FIT_CLIP * distances[distances.size() / 2]);
    found->residual_px = std::sqrt(sum / from.size());
  }
  found->mapping = m;
  found->pairs = pair_stars(ref, src, m, std::min(options.match_radius_px, limit));
  // A true match pairs a good part of the stars that fall where the Source has stars; a chance one a few.
  double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
  for (Point p : src) {
    left = std::min(left, p.first), right = std::max(right, p.first);
    top = std::min(top, p.second), bottom = std::max(bottom, p.second);
  }
  int inside = 0, matched = 0;
  std::vector<char> paired(ref.size(), 0);
  for (auto [i, j] : found->pairs) paired[i] = 1;
  for (int i : brightest(reference, options.voting_stars)) {
    Point q = mapped(m, ref[i]);
    bool in = q.first >= left && q.first <= right && q.second >= top && q.second <= bottom;
    inside += in;
    matched += in && paired[i];
  }
  return static_cast<int>(found->pairs.size()) >= options.least_pairs &&
         matched >= options.least_part * inside;
}

std::string registration_advice(int reference_stars, int source_stars, int matched, bool image_files) {
  std::string text = std::to_string(reference_stars) + " stars found in the Reference, " +
                     std::to_string(source_stars) + " in the Source, " + std::to_string(matched) +
                     " matched. ";
  if (reference_stars < LEAST_ADVISED_STARS || source_stars < LEAST_ADVISED_STARS)
    return text + (image_files ? "Too few stars: import the pictures with a stretch that keeps them "
                                 "(import-pair keeps each frame's own sky; --stretch full), or take longer "
                                 "exposures of a richer field."
                               : "Too few stars: take longer exposures, or frames of a richer field.");
  text += "Check that both show the same field, turned by any angle but not mirrored";
  return text + (image_files
                     ? ", and that neither image is mostly saturated (the import's summary counts the "
                       "saturated stars)."
                     : " and at about the same scale (within 10 %); trailed or doubled stars do not "
                       "match.");
}
