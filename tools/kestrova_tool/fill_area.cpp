// What is left of the Source after rotation and shift is a convex area of
// the frame, so the fill is known once its outline is: the convex hull of
// the pixels whose level differs from the fill. On a noisy sky that is the
// whole area the Source covers; where the sky is clipped to the fill's own
// level (black), it is the area the Source's stars and noise span, which
// errs on the side of leaving out.
#include "tools/kestrova_tool/fill_area.h"

#include <algorithm>
#include <array>

#include "core/state.h"

namespace {

// A pixel position.
struct Spot {
  long x, y;  // column, row
};

// The length of the run of one level that starts at pixel `first` and goes on in steps of `step`.
int run_length(const Bytes& frame, int first, int step, int count) {
  int length = 1;
  while (length < count && frame[first + length * step] == frame[first]) ++length;
  return length;
}

// The level of the longest runs from the edges together; -1 when no run reaches FILL_RUN.
int fill_level(const Bytes& frame) {
  std::array<long, 256> total{};
  auto add = [&](int first, int step, int count) {
    int length = run_length(frame, first, step, count);
    if (length >= FILL_RUN && frame[first] != 255) total[frame[first]] += length;
  };
  for (int y = 0; y < FRAME_ROWS; ++y) {
    add(y * FRAME_COLUMNS, 1, FRAME_COLUMNS);
    add(y * FRAME_COLUMNS + FRAME_COLUMNS - 1, -1, FRAME_COLUMNS);
  }
  for (int x = 0; x < FRAME_COLUMNS; ++x) {
    add(x, FRAME_COLUMNS, FRAME_ROWS);
    add((FRAME_ROWS - 1) * FRAME_COLUMNS + x, -FRAME_COLUMNS, FRAME_ROWS);
  }
  auto best = std::max_element(total.begin(), total.end());
  return *best > 0 ? static_cast<int>(best - total.begin()) : -1;
}

long cross(Spot o, Spot a, Spot b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull, counter-clockwise in (column, row), of spots sorted by row then column.
std::vector<Spot> convex_hull(const std::vector<Spot>& spots) {
  if (spots.size() < 3) return spots;
  std::vector<Spot> hull(2 * spots.size());
  size_t k = 0;
  for (const Spot& s : spots) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], s) <= 0) --k;
    hull[k++] = s;
  }
  for (size_t i = spots.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], spots[i]) <= 0) --k;
    hull[k++] = spots[i];
  }
  hull.resize(k - 1);
  return hull;
}

// True when the pixel lies inside the hull or on its outline.
bool inside(const std::vector<Spot>& hull, Spot p) {
  if (hull.size() < 3) {
    for (const Spot& h : hull)
      if (h.x == p.x && h.y == p.y) return true;
    return hull.size() == 2 && cross(hull[0], hull[1], p) == 0 && std::min(hull[0].x, hull[1].x) <= p.x &&
           p.x <= std::max(hull[0].x, hull[1].x) && std::min(hull[0].y, hull[1].y) <= p.y &&
           p.y <= std::max(hull[0].y, hull[1].y);
  }
  for (size_t i = 0; i < hull.size(); ++i)
    if (cross(hull[i], hull[(i + 1) % hull.size()], p) < 0) return false;
  return true;
}

}  // namespace

std::vector<char> fill_mask(const Bytes& source) {
  std::vector<char> masked(FRAME_PIXELS, 0);
  int level = fill_level(source);
  if (level < 0) return masked;
  // The first and last pixel of each row that differ from the fill hold the hull.
  std::vector<Spot> ends;
  for (int y = 0; y < FRAME_ROWS; ++y) {
    int first = -1, last = -1;
    for (int x = 0; x < FRAME_COLUMNS; ++x)
      if (source[y * FRAME_COLUMNS + x] != level) {
        if (first < 0) first = x;
        last = x;
      }
    if (first < 0) continue;
    ends.push_back({first, y});
    if (last != first) ends.push_back({last, y});
  }
  std::vector<Spot> hull = convex_hull(ends);
  for (int y = 0; y < FRAME_ROWS; ++y)
    for (int x = 0; x < FRAME_COLUMNS; ++x) masked[y * FRAME_COLUMNS + x] = !inside(hull, {x, y});
  return masked;
}
