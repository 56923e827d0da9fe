// Triangles of bright stars are compared by the ratios of their sides (the
// same whatever the rotation and shift), in the square frame; a pair of
// triangles with the same ratios, the same orientation and the same size
// proposes a mapping, which gets a vote for every bright star it puts on a
// star of the other image. The best proposal is refined by least squares on
// all stars it pairs, each pair weighted by the signal of its stars and,
// once the spread of the distances is known, by Tukey's biweight of its
// distance: a star whose centroid a galaxy or a saturated core pulls aside
// then counts less the further off it lies.
#include "tools/kestrova_tool/star_match.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/state.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double LEAST_SIDE = 8.0;  // shortest side of a triangle used, column widths
constexpr int REFINE_ROUNDS = 4;
constexpr double FIT_CLIP = 3.0;            // pairs further off than this many times the rms leave the fit
constexpr double FIT_LEAST_LIMIT = 0.5;     // ... but never those within this distance, pixels
constexpr int ROBUST_ROUNDS = 4;            // rounds after those that weigh each pair by its distance too
constexpr double TUKEY_C = 4.685;           // distance, in spreads, beyond which a pair stops counting
constexpr double TUKEY_LEAST_SCALE = 0.05;  // smallest spread taken, pixels
// The median distance of a pair over the spread: a centroid error round
// in two dimensions with spread s has its median at 1.1774 s.
constexpr double MEDIAN_TO_SCALE = 1.1774;

bool inside_frame(double x, double y, double margin) {
  return x >= margin && y >= margin && x <= FRAME_COLUMNS - 1 - margin && y <= FRAME_ROWS - 1 - margin;
}

// A point in the square frame.
struct Point {
  double x, y;  // column widths
};

Point square(const Star& star) {
  return {star.x, star.y * ROW_HEIGHT};
}

// A triangle of three stars, its vertices ordered by the side opposite them, shortest first.
struct Triangle {
  std::array<int, 3> stars;  // star indices
  double ratio_short;        // shortest side over longest
  double ratio_middle;       // middle side over longest
  double longest;            // column widths
  bool counter_clockwise;    // orientation of the ordered vertices
};

double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// The brightest stars that are not single sharp pixels, at most `count`.
std::vector<int> bright_stars(const std::vector<Star>& stars, int count) {
  std::vector<int> chosen;
  for (size_t i = 0; i < stars.size() && static_cast<int>(chosen.size()) < count; ++i)
    if (!stars[i].sharp) chosen.push_back(static_cast<int>(i));
  return chosen;
}

bool make_triangle(const std::vector<Star>& stars, int a, int b, int c, Triangle* t) {
  int ids[3] = {a, b, c};
  Point p[3] = {square(stars[a]), square(stars[b]), square(stars[c])};
  // Side i is opposite vertex i.
  std::array<std::pair<double, int>, 3> sides = {
      {{distance(p[1], p[2]), 0}, {distance(p[0], p[2]), 1}, {distance(p[0], p[1]), 2}}};
  std::sort(sides.begin(), sides.end());
  if (sides[0].first < LEAST_SIDE) return false;
  for (int i = 0; i < 3; ++i) t->stars[i] = ids[sides[i].second];
  t->ratio_short = sides[0].first / sides[2].first;
  t->ratio_middle = sides[1].first / sides[2].first;
  t->longest = sides[2].first;
  Point q[3] = {square(stars[t->stars[0]]), square(stars[t->stars[1]]), square(stars[t->stars[2]])};
  double cross = (q[1].x - q[0].x) * (q[2].y - q[0].y) - (q[1].y - q[0].y) * (q[2].x - q[0].x);
  t->counter_clockwise = cross > 0;
  return true;
}

std::vector<Triangle> triangles(const std::vector<Star>& stars, const std::vector<int>& bright) {
  std::vector<Triangle> out;
  size_t n = bright.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      for (size_t k = j + 1; k < n; ++k) {
        Triangle t{};
        if (make_triangle(stars, bright[i], bright[j], bright[k], &t)) out.push_back(t);
      }
  std::sort(out.begin(), out.end(),
            [](const Triangle& a, const Triangle& b) { return a.ratio_short < b.ratio_short; });
  return out;
}

// The least-squares rotation and shift taking the `from` points onto the
// `to` points, each pair counting with its weight (all alike when none are given).
RigidMapping fit_rigid(const std::vector<Point>& from, const std::vector<Point>& to,
                       const std::vector<double>& weights = {}) {
  auto weight = [&](size_t i) { return weights.empty() ? 1.0 : weights[i]; };
  double total = 0;
  Point mf{0, 0}, mt{0, 0};
  for (size_t i = 0; i < from.size(); ++i) {
    total += weight(i);
    mf.x += weight(i) * from[i].x;
    mf.y += weight(i) * from[i].y;
    mt.x += weight(i) * to[i].x;
    mt.y += weight(i) * to[i].y;
  }
  mf = {mf.x / total, mf.y / total};
  mt = {mt.x / total, mt.y / total};
  double dot = 0, cross = 0;
  for (size_t i = 0; i < from.size(); ++i) {
    double ax = from[i].x - mf.x, ay = from[i].y - mf.y, bx = to[i].x - mt.x, by = to[i].y - mt.y;
    dot += weight(i) * (ax * bx + ay * by);
    cross += weight(i) * (ax * by - ay * bx);
  }
  RigidMapping m{};
  m.angle = std::atan2(cross, dot);
  double c = std::cos(m.angle), s = std::sin(m.angle);
  m.shift_x = mt.x - (c * mf.x - s * mf.y);
  m.shift_y = mt.y - (s * mf.x + c * mf.y);
  return m;
}

// How much a pair counts in the fit: a centroid's error goes as one over
// the signal-to-noise ratio, so the weight is its square, the ratio taken
// up to FIT_BEST_SNR (beyond it other errors rule) for the fainter star.
double pair_weight(const Star& a, const Star& b) {
  constexpr double FIT_BEST_SNR = 40.0;
  double snr = std::min(a.flux / a.flux_noise, b.flux / b.flux_noise);
  snr = std::clamp(snr, 1.0, FIT_BEST_SNR);
  return snr * snr;
}

Point map_square(const RigidMapping& m, Point p) {
  double c = std::cos(m.angle), s = std::sin(m.angle);
  return {c * p.x - s * p.y + m.shift_x, s * p.x + c * p.y + m.shift_y};
}

// The Source star nearest a square-frame point within `radius` pixels; -1 when none.
int nearest_star(const std::vector<Point>& points, Point p, double radius) {
  int best = -1;
  double best_square = radius * radius;
  for (size_t i = 0; i < points.size(); ++i) {
    double dx = points[i].x - p.x, dy = points[i].y - p.y, square = dx * dx + dy * dy;
    if (square <= best_square) {
      best_square = square;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// Pairs of each Reference star with the Source star nearest its mapped place, each Source star used once.
std::vector<std::pair<int, int>> pair_stars(const std::vector<Point>& ref, const std::vector<Point>& src,
                                            const RigidMapping& m, double radius) {
  std::vector<std::pair<int, int>> pairs;
  std::vector<int> taken_by(src.size(), -1);
  std::vector<double> taken_distance(src.size(), 0);
  for (size_t i = 0; i < ref.size(); ++i) {
    Point p = map_square(m, ref[i]);
    int j = nearest_star(src, p, radius);
    if (j < 0) continue;
    double d = distance(src[j], p);
    if (taken_by[j] >= 0 && taken_distance[j] <= d) continue;
    taken_by[j] = static_cast<int>(i);
    taken_distance[j] = d;
  }
  for (size_t j = 0; j < src.size(); ++j)
    if (taken_by[j] >= 0) pairs.push_back({taken_by[j], static_cast<int>(j)});
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// Votes of a mapping: bright Reference stars it puts on a Source star.
int votes(const std::vector<Point>& ref_bright, const std::vector<Point>& src_all, const RigidMapping& m) {
  int count = 0;
  for (Point p : ref_bright)
    if (nearest_star(src_all, map_square(m, p), MATCH_RADIUS) >= 0) ++count;
  return count;
}

std::vector<Point> square_points(const std::vector<Star>& stars, const std::vector<int>* only = nullptr) {
  std::vector<Point> points;
  if (only)
    for (int i : *only) points.push_back(square(stars[i]));
  else
    for (const Star& s : stars) points.push_back(square(s));
  return points;
}

// The best proposal of the triangle pairs; votes 0 when none. A frame of
// many like triangles (a regular pattern) is cut short after
// MATCH_MOST_PROPOSALS; a proposal that puts every bright star on a star
// ends the search. Triangles are built of the `bright` brightest stars of each image.
int best_proposal(const std::vector<Star>& reference, const std::vector<Star>& source, int bright,
                  RigidMapping* best) {
  std::vector<int> ref_bright = bright_stars(reference, bright);
  std::vector<int> src_bright = bright_stars(source, bright);
  std::vector<Triangle> ref_triangles = triangles(reference, ref_bright);
  std::vector<Triangle> src_triangles = triangles(source, src_bright);
  std::vector<Point> ref_points = square_points(reference, &ref_bright);
  std::vector<Point> src_all = square_points(source);
  if (src_all.size() > MATCH_VOTING_STARS) src_all.resize(MATCH_VOTING_STARS);
  int best_votes = 0, proposals = 0;
  for (const Triangle& r : ref_triangles) {
    auto first =
        std::lower_bound(src_triangles.begin(), src_triangles.end(), r.ratio_short - MATCH_RATIO_TOLERANCE,
                         [](const Triangle& t, double v) { return t.ratio_short < v; });
    for (auto s = first; s != src_triangles.end() && s->ratio_short <= r.ratio_short + MATCH_RATIO_TOLERANCE;
         ++s) {
      if (std::fabs(s->ratio_middle - r.ratio_middle) > MATCH_RATIO_TOLERANCE ||
          s->counter_clockwise != r.counter_clockwise ||
          std::fabs(s->longest - r.longest) > MATCH_SCALE_TOLERANCE * r.longest)
        continue;
      std::vector<Point> from, to;
      for (int v = 0; v < 3; ++v) {
        from.push_back(square(reference[r.stars[v]]));
        to.push_back(square(source[s->stars[v]]));
      }
      RigidMapping m = fit_rigid(from, to);
      int count = votes(ref_points, src_all, m);
      if (count > best_votes) {
        best_votes = count;
        *best = m;
      }
      if (++proposals >= MATCH_MOST_PROPOSALS || best_votes == static_cast<int>(ref_points.size()))
        return best_votes;
    }
  }
  return best_votes;
}

// A star whose centroid the fit can trust: not a single pixel, and far
// enough inside the frame that the centroid window and the star's light
// are whole.
bool fits_well(const Star& star) {
  constexpr double EDGE = 5.0;
  return !star.sharp && inside_frame(star.x, star.y, EDGE);
}

double rms_distance(const std::vector<Point>& ref, const std::vector<Point>& src,
                    const std::vector<std::pair<int, int>>& pairs, const RigidMapping& m) {
  double sum = 0;
  for (auto [i, j] : pairs) {
    Point p = map_square(m, ref[i]);
    double dx = p.x - src[j].x, dy = (p.y - src[j].y) / ROW_HEIGHT;
    sum += dx * dx + dy * dy;
  }
  return pairs.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(pairs.size()));
}

// How many of the Reference stars `only` (all when not given) the mapping
// puts inside the Source, and how many of those are matched.
void count_inside(const std::vector<Star>& reference, const StarMatch& match, const std::vector<int>* only,
                  int* inside, int* matched) {
  std::vector<char> paired(reference.size(), 0);
  for (auto [r, s] : match.pairs) paired[r] = 1;
  *inside = *matched = 0;
  for (size_t n = 0; n < (only ? only->size() : reference.size()); ++n) {
    int i = only ? (*only)[n] : static_cast<int>(n);
    double sx, sy;
    map_point(match.mapping, reference[i].x, reference[i].y, &sx, &sy);
    if (!inside_frame(sx, sy, 4.0)) continue;
    ++*inside;
    *matched += paired[i];
  }
}

// True when enough of the bright Reference stars the mapping puts inside
// the Source are matched, and enough of all of them: a regular pattern of
// stars lets a wrong turn put a few bright ones on stars, but not the field.
bool enough_matched(const std::vector<Star>& reference, const StarMatch& match) {
  std::vector<int> bright = bright_stars(reference, MATCH_BRIGHT_STARS);
  int inside = 0, matched = 0, all_inside = 0, all_matched = 0;
  count_inside(reference, match, &bright, &inside, &matched);
  count_inside(reference, match, nullptr, &all_inside, &all_matched);
  return static_cast<int>(match.pairs.size()) >= MATCH_LEAST_PAIRS && matched >= MATCH_LEAST_PART * inside &&
         all_matched >= MATCH_LEAST_FIELD_PART * all_inside;
}

}  // namespace

void map_point(const RigidMapping& mapping, double x, double y, double* sx, double* sy) {
  Point p = map_square(mapping, {x, y * ROW_HEIGHT});
  *sx = p.x;
  *sy = p.y / ROW_HEIGHT;
}

namespace {

// The match found from triangles of the `bright` brightest stars, refined on all stars.
bool match_with(const std::vector<Star>& reference, const std::vector<Star>& source, int bright,
                StarMatch* match) {
  RigidMapping m{};
  if (best_proposal(reference, source, bright, &m) < 3) return false;
  std::vector<Point> ref = square_points(reference), src = square_points(source);
  double limit = MATCH_RADIUS;  // largest distance of a pair the fit takes
  double scale = 0;             // robust spread of the distances; 0 before the first fit
  for (int round = 0; round < REFINE_ROUNDS + ROBUST_ROUNDS; ++round) {
    match->pairs = pair_stars(ref, src, m, MATCH_RADIUS);
    std::vector<Point> from, to;
    std::vector<double> weights, distances;
    for (auto [i, j] : match->pairs) {
      double d = distance(map_square(m, ref[i]), src[j]);
      if (!fits_well(reference[i]) || !fits_well(source[j]) || d > limit) continue;
      double w = pair_weight(reference[i], source[j]);
      if (round >= REFINE_ROUNDS && scale > 0) {
        double u = d / (TUKEY_C * scale);
        w *= u < 1 ? (1 - u * u) * (1 - u * u) : 0.0;
      }
      if (!(w > 0)) continue;
      from.push_back(ref[i]);
      to.push_back(src[j]);
      weights.push_back(w);
    }
    if (from.size() < 2) return false;
    m = fit_rigid(from, to, weights);
    for (size_t k = 0; k < from.size(); ++k) distances.push_back(distance(map_square(m, from[k]), to[k]));
    std::nth_element(distances.begin(), distances.begin() + static_cast<long>(distances.size() / 2),
                     distances.end());
    scale = std::max(TUKEY_LEAST_SCALE, distances[distances.size() / 2] / MEDIAN_TO_SCALE);
    limit = std::max(FIT_LEAST_LIMIT, FIT_CLIP * rms_distance(ref, src, match->pairs, m));
  }
  match->pairs = pair_stars(ref, src, m, MATCH_RADIUS);
  match->mapping = m;
  match->residual = rms_distance(ref, src, match->pairs, m);
  return enough_matched(reference, *match);
}

// Looks for a shift that pairs nearly as many stars as the match: the
// match's own, moved by the step from a matched Source star to one of its
// nearest neighbours.
void check_ambiguity(const std::vector<Star>& reference, const std::vector<Star>& source, StarMatch* match) {
  std::vector<Point> ref = square_points(reference), src = square_points(source);
  match->ambiguous = false;
  size_t pairs = match->pairs.size();
  for (int k = 0; k < MATCH_AMBIGUITY_PAIRS && pairs > 0; ++k) {
    int j = match->pairs[static_cast<size_t>(k) * pairs / MATCH_AMBIGUITY_PAIRS].second;
    std::vector<std::pair<double, int>> near;
    for (size_t t = 0; t < src.size(); ++t)
      if (static_cast<int>(t) != j) near.push_back({distance(src[t], src[j]), static_cast<int>(t)});
    size_t tried = std::min(near.size(), static_cast<size_t>(MATCH_AMBIGUITY_NEIGHBOURS));
    std::partial_sort(near.begin(), near.begin() + static_cast<long>(tried), near.end());
    for (size_t n = 0; n < tried; ++n) {
      RigidMapping rival = match->mapping;
      rival.shift_x += src[near[n].second].x - src[j].x;
      rival.shift_y += src[near[n].second].y - src[j].y;
      size_t rival_pairs = pair_stars(ref, src, rival, MATCH_RADIUS).size();
      if (static_cast<double>(rival_pairs) < MATCH_AMBIGUOUS_PART * static_cast<double>(pairs)) continue;
      match->ambiguous = true;
      match->rival = rival;
      match->rival_pairs = rival_pairs;
      return;
    }
  }
}

}  // namespace

// Saturated stars all have about the same flux, so on a frame of many of
// them the brightest few of one image need not be those of the other:
// when their triangles find no match, more stars build triangles.
bool match_stars(const std::vector<Star>& reference, const std::vector<Star>& source, StarMatch* match) {
  for (int bright : MATCH_BRIGHT_STEPS) {
    if (!match_with(reference, source, bright, match)) continue;
    check_ambiguity(reference, source, match);
    return true;
  }
  return false;
}

double applied_rotation(const double points[8]) {
  auto direction = [](double dy, double dx) { return dy == 0.0 && dx == 0.0 ? 0.0 : std::atan2(dy, dx); };
  return direction(points[7] - points[5], points[6] - points[4]) -
         direction(points[3] - points[1], points[2] - points[0]);
}

namespace {

// The raw-pixel angle of a square-frame direction.
double raw_angle(double square_angle) {
  return std::atan2(std::sin(square_angle) / ROW_HEIGHT, std::cos(square_angle));
}

double wrapped(double angle) {
  return std::remainder(angle, 2 * PI);
}

// How far the program's rotation misses the fitted one for a Reference direction `a`.
double rotation_miss(double a, double fitted) {
  return wrapped(raw_angle(a + fitted) - raw_angle(a) - fitted);
}

// Directions (square frame) for which the program's rotation is the fitted one.
std::vector<double> exact_directions(double fitted) {
  constexpr int STEPS = 240;
  std::vector<double> roots;
  for (int i = 0; i < STEPS; ++i) {
    double a = 2 * PI * i / STEPS, b = 2 * PI * (i + 1) / STEPS;
    double fa = rotation_miss(a, fitted), fb = rotation_miss(b, fitted);
    if (fa == 0) {
      roots.push_back(a);
      continue;
    }
    if ((fa < 0) == (fb < 0) || std::fabs(fa - fb) > 1.0) continue;
    for (int k = 0; k < 60; ++k) {
      double mid = (a + b) / 2, fm = rotation_miss(mid, fitted);
      if ((fm < 0) == (fa < 0)) {
        a = mid;
        fa = fm;
      } else {
        b = mid;
      }
    }
    roots.push_back((a + b) / 2);
  }
  // No turn or half a turn: every direction agrees; a few spread ones do.
  constexpr size_t MOST_DIRECTIONS = 16;
  std::vector<double> spread;
  for (size_t i = 0; i < roots.size(); i += (roots.size() + MOST_DIRECTIONS - 1) / MOST_DIRECTIONS)
    spread.push_back(roots[i]);
  return spread;
}

// The longest reach, column widths, along square direction `a` from the
// pivot that keeps the angle reference and its mapped place inside the
// frame. Both conditions hold on one stretch from the pivot (the frame and
// its mapped copy are convex), so its end is found by halving.
double reach_along(const RigidMapping& m, double px, double py, double a) {
  constexpr double MARGIN = 1.0;
  auto fits = [&](double length) {
    double x = px + length * std::cos(a), y = py + length * std::sin(a) / ROW_HEIGHT, sx, sy;
    map_point(m, x, y, &sx, &sy);
    return inside_frame(x, y, MARGIN) && inside_frame(sx, sy, MARGIN);
  };
  double low = 0, high = FRAME_COLUMNS + FRAME_ROWS;
  if (!fits(low)) return 0;
  for (int i = 0; i < 40; ++i) {
    double mid = (low + high) / 2;
    (fits(mid) ? low : high) = mid;
  }
  return low;
}

}  // namespace

void align_points_for(const StarMatch& match, const std::vector<Star>& reference, double points[8]) {
  const RigidMapping& m = match.mapping;
  std::vector<double> directions = exact_directions(m.angle);
  double best_reach = -1, best_direction = 0;
  int pivot = match.pairs.front().first;
  for (auto [i, j] : match.pairs)
    for (double a : directions) {
      double reach = reach_along(m, reference[i].x, reference[i].y, a);
      if (reach <= best_reach) continue;
      best_reach = reach;
      best_direction = a;
      pivot = i;
    }
  double px = reference[pivot].x, py = reference[pivot].y;
  double ax = px + best_reach * std::cos(best_direction);
  double ay = py + best_reach * std::sin(best_direction) / ROW_HEIGHT;
  points[0] = px;
  points[1] = py;
  points[2] = ax;
  points[3] = ay;
  map_point(m, px, py, &points[4], &points[5]);
  map_point(m, ax, ay, &points[6], &points[7]);
}
