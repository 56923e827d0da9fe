#include "tools/kestrova_tool/sky_background.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr double MAD_TO_SIGMA =
    1.4826;  // the deviation of a normal spread over its median absolute deviation

// Second derivatives of the natural cubic spline through n values at unit
// spacing, the values `stride` apart.
void spline_curve(const float* y, int n, int stride, float* curve) {
  if (n < 3) {
    for (int i = 0; i < n; ++i) curve[i * stride] = 0;
    return;
  }
  std::vector<double> diagonal(n), right(n);
  diagonal[0] = 1;
  right[0] = 0;
  for (int i = 1; i < n - 1; ++i) {
    double rhs = 6.0 * (y[(i + 1) * stride] - 2.0 * y[i * stride] + y[(i - 1) * stride]);
    double below = i == 1 ? 0.0 : 1.0 / diagonal[i - 1];
    diagonal[i] = 4.0 - below;
    right[i] = rhs - below * right[i - 1];
  }
  curve[(n - 1) * stride] = 0;
  for (int i = n - 2; i >= 1; --i) curve[i * stride] = (right[i] - curve[(i + 1) * stride]) / diagonal[i];
  curve[0] = 0;
}

// The spline at position u (in node units), straight beyond the end nodes.
double spline_at(const float* y, const float* curve, int n, int stride, double u) {
  if (n == 1) return y[0];
  if (u <= 0) {
    double slope = (y[stride] - y[0]) - (2 * curve[0] + curve[stride]) / 6.0;
    return y[0] + u * slope;
  }
  if (u >= n - 1) {
    double a = y[(n - 2) * stride], b = y[(n - 1) * stride];
    double slope = (b - a) + (curve[(n - 2) * stride] + 2 * curve[(n - 1) * stride]) / 6.0;
    return b + (u - (n - 1)) * slope;
  }
  int i = static_cast<int>(u);
  double t = u - i, s = 1 - t;
  return s * y[i * stride] + t * y[(i + 1) * stride] +
         ((s * s * s - s) * curve[i * stride] + (t * t * t - t) * curve[(i + 1) * stride]) / 6.0;
}

// The spline through n nodes a box of `box_w` pixels apart at the centre of each of `width` pixels:
// spline_at at each, the pixels between two nodes worked out together.
void spline_row(const float* y, const float* curve, int n, double box_w, int width, float* out) {
  auto u_at = [box_w](int x) { return (x + 0.5) / box_w - 0.5; };
  int x = 0;
  for (; x < width && (n == 1 || u_at(x) <= 0); ++x)
    out[x] = static_cast<float>(spline_at(y, curve, n, 1, u_at(x)));
  for (int i = 0; i < n - 1 && x < width; ++i) {
    // The pixels of this piece: u below i + 1 (and so below n - 1), u rising with x.
    int end = std::clamp(static_cast<int>(std::ceil((i + 1.5) * box_w - 0.5)), x, width);
    while (end > x && u_at(end - 1) >= i + 1) --end;
    while (end < width && u_at(end) < i + 1) ++end;
    const double y0 = y[i], y1 = y[i + 1], c0 = curve[i], c1 = curve[i + 1];
    for (; x < end; ++x) {
      double t = u_at(x) - i, s = 1 - t;
      out[x] = static_cast<float>(s * y0 + t * y1 + ((s * s * s - s) * c0 + (t * t * t - t) * c1) / 6.0);
    }
  }
  for (; x < width; ++x) out[x] = static_cast<float>(spline_at(y, curve, n, 1, u_at(x)));
}

float median_of(std::vector<float>* values) {
  auto middle = values->begin() + static_cast<long>(values->size() / 2);
  std::nth_element(values->begin(), middle, values->end());
  float upper = *middle;
  if (values->size() % 2) return upper;
  float lower = *std::max_element(values->begin(), middle);
  return (lower + upper) / 2;
}

// Sorts finite values ascending: a radix sort of their bits, each made to order as its value.
void sort_values(std::vector<float>* values) {
  const size_t n = values->size();
  if (n < 2) return;
  std::vector<uint32_t> keys(n), other(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &(*values)[i], sizeof bits);
    keys[i] = bits & 0x80000000u ? ~bits : bits | 0x80000000u;
  }
  // The counts of all four bytes in one pass; a byte all keys share (their sign and exponent, mostly)
  // needs no pass of its own.
  size_t counts[4][256] = {};
  for (uint32_t k : keys)
    for (int b = 0; b < 4; ++b) ++counts[b][(k >> (8 * b)) & 0xff];
  for (int b = 0; b < 4; ++b) {
    const int shift = 8 * b;
    if (counts[b][(keys[0] >> shift) & 0xff] == n) continue;
    size_t start = 0;
    for (size_t& c : counts[b]) {
      size_t here = c;
      c = start;
      start += here;
    }
    for (uint32_t k : keys) other[counts[b][(k >> shift) & 0xff]++] = k;
    keys.swap(other);
  }
  for (size_t i = 0; i < n; ++i) {
    uint32_t bits = keys[i] & 0x80000000u ? keys[i] & 0x7fffffffu : ~keys[i];
    std::memcpy(&(*values)[i], &bits, sizeof bits);
  }
}

// Boxes too empty to measure take the mean of the nearest measured ones.
void fill_empty_boxes(BackgroundMap* map, const std::vector<char>& measured) {
  int n = map->boxes_x * map->boxes_y;
  std::vector<float> level = map->level, noise = map->noise;
  for (int i = 0; i < n; ++i) {
    if (measured[i]) continue;
    int bx = i % map->boxes_x, by = i / map->boxes_x, count = 0;
    long best = -1;
    float sum_level = 0, sum_noise = 0;
    for (int j = 0; j < n; ++j) {
      if (!measured[j]) continue;
      long dx = j % map->boxes_x - bx, dy = j / map->boxes_x - by, d = dx * dx + dy * dy;
      if (best >= 0 && d > best) continue;
      if (d != best) sum_level = sum_noise = 0, count = 0;
      best = d;
      sum_level += map->level[j];
      sum_noise += map->noise[j];
      ++count;
    }
    level[i] = count ? sum_level / count : 0.0f;
    noise[i] = count ? sum_noise / count : 1.0f;
  }
  map->level = level;
  map->noise = noise;
}

void median_filter_boxes(BackgroundMap* map, int side) {
  int half = side / 2;
  std::vector<float> level(map->level.size()), noise(map->noise.size()), a, b;
  for (int by = 0; by < map->boxes_y; ++by)
    for (int bx = 0; bx < map->boxes_x; ++bx) {
      // The window shrinks alike on both sides at the edges, so a gradient stays a gradient.
      int hx = std::min({half, bx, map->boxes_x - 1 - bx}), hy = std::min({half, by, map->boxes_y - 1 - by});
      a.clear();
      b.clear();
      for (int y = by - hy; y <= by + hy; ++y)
        for (int x = bx - hx; x <= bx + hx; ++x) {
          a.push_back(map->level[y * map->boxes_x + x]);
          b.push_back(map->noise[y * map->boxes_x + x]);
        }
      level[by * map->boxes_x + bx] = median_of(&a);
      noise[by * map->boxes_x + bx] = median_of(&b);
    }
  map->level = level;
  map->noise = noise;
}

// The spline along the box row at `v` (in boxes) of the map's level, or of its noise: its value
// at each box column in `nodes`, its second derivatives in `curve`.
void row_spline(const BackgroundMap& map, bool of_noise, double v, std::vector<float>* nodes,
                std::vector<float>* curve) {
  const std::vector<float>& values = of_noise ? map.noise : map.level;
  const std::vector<float>& curves = of_noise ? map.noise_curve : map.level_curve;
  for (int bx = 0; bx < map.boxes_x; ++bx)
    (*nodes)[bx] = static_cast<float>(spline_at(&values[bx], &curves[bx], map.boxes_y, map.boxes_x, v));
  spline_curve(nodes->data(), map.boxes_x, 1, curve->data());
}

}  // namespace

float median_of_sorted(const float* v, size_t n) {
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The distances fall towards m and rise after it, so the middle ones come from merging the two runs.
float median_distance(const float* v, size_t n, float m) {
  size_t right = static_cast<size_t>(std::lower_bound(v, v + n, m) - v), left = right;
  float below = 0, middle = 0;
  for (size_t taken = 0; taken <= n / 2; ++taken) {
    below = middle;
    const bool from_left = left > 0 && (right >= n || std::fabs(v[left - 1] - m) <= std::fabs(v[right] - m));
    middle = from_left ? std::fabs(v[--left] - m) : std::fabs(v[right++] - m);
  }
  return n % 2 ? middle : (below + middle) / 2;
}

bool clipped_mode(std::vector<float>* values, const BackgroundOptions& options, float* mode, float* sigma) {
  std::vector<float>& v = *values;
  if (v.empty()) return false;
  double mean = 0, sd = 0;
  float median = 0;
  size_t count = v.size();
  // The values kept in a round are those within a distance of the median: a run of the sorted values,
  // so one sort gives the median of every round.
  std::vector<float> sorted = v;
  sort_values(&sorted);
  size_t low = 0, high = count;
  for (int round = 0; round < options.clip_rounds; ++round) {
    median = median_of_sorted(sorted.data() + low, high - low);
    double sum = 0, square = 0;
    for (size_t i = 0; i < count; ++i) {
      sum += v[i];
      square += static_cast<double>(v[i]) * v[i];
    }
    mean = sum / count;
    sd = std::sqrt(std::max(0.0, square / count - mean * mean));
    auto kept = [&](float value) { return std::fabs(value - median) <= options.clip_sigma * sd; };
    size_t next = 0;
    for (size_t i = 0; i < count; ++i)
      if (kept(v[i])) v[next++] = v[i];
    if (next == count || next < 3) break;
    while (low < high && !kept(sorted[low])) ++low;
    while (high > low && !kept(sorted[high - 1])) --high;
    count = next;
  }
  *mode = std::fabs(mean - median) < 0.3 * sd ? static_cast<float>(2.5 * median - 1.5 * mean) : median;
  *sigma = static_cast<float>(sd);
  return true;
}

BackgroundMap measure_background(const CameraImage& image, const BackgroundOptions& options,
                                 const std::vector<uint8_t>* mask) {
  BackgroundMap map;
  map.width = image.width;
  map.height = image.height;
  map.boxes_x = std::max(1, static_cast<int>(std::lround(static_cast<double>(image.width) / options.box_px)));
  map.boxes_y =
      std::max(1, static_cast<int>(std::lround(static_cast<double>(image.height) / options.box_px)));
  map.box_w = static_cast<double>(image.width) / map.boxes_x;
  map.box_h = static_cast<double>(image.height) / map.boxes_y;
  int n = map.boxes_x * map.boxes_y;
  map.level.assign(n, 0);
  map.noise.assign(n, 0);
  std::vector<char> measured(n, 0);
  std::vector<float> values;
  for (int by = 0; by < map.boxes_y; ++by)
    for (int bx = 0; bx < map.boxes_x; ++bx) {
      int x0 = static_cast<int>(bx * map.box_w), x1 = static_cast<int>((bx + 1) * map.box_w);
      int y0 = static_cast<int>(by * map.box_h), y1 = static_cast<int>((by + 1) * map.box_h);
      values.clear();
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          size_t i = static_cast<size_t>(y) * image.width + x;
          if (std::isfinite(image.pixels[i]) && !(mask && (*mask)[i])) values.push_back(image.pixels[i]);
        }
      int b = by * map.boxes_x + bx;
      if (values.size() < options.least_valid_part * (x1 - x0) * (y1 - y0) || values.empty()) continue;
      measured[b] = clipped_mode(&values, options, &map.level[b], &map.noise[b]);
      // The noise from the differences of neighbours, which smooth light (a galaxy filling the box) leaves
      // alone.
      values.clear();
      for (int y = y0; y < y1; ++y)
        for (int x = std::max(1, x0); x < std::min(x1, image.width - 1); ++x) {
          size_t i = static_cast<size_t>(y) * image.width + x;
          float v = image.pixels[i] - 0.5f * (image.pixels[i - 1] + image.pixels[i + 1]);
          if (std::isfinite(v) && !(mask && ((*mask)[i] || (*mask)[i - 1] || (*mask)[i + 1])))
            values.push_back(v);
        }
      if (values.size() >= 16) {
        sort_values(&values);
        float middle = median_of_sorted(values.data(), values.size());
        map.noise[b] =
            std::min(map.noise[b],
                     static_cast<float>(MAD_TO_SIGMA * median_distance(values.data(), values.size(), middle) /
                                        std::sqrt(1.5)));
      }
    }
  if (std::count(measured.begin(), measured.end(), 1) < n) fill_empty_boxes(&map, measured);
  median_filter_boxes(&map, options.filter_boxes);
  std::vector<float> copy = map.level;
  map.global_level = median_of(&copy);
  // The quietest quarter of the boxes: on a frame a galaxy fills, its boxes' spread is its structure.
  copy = map.noise;
  std::nth_element(copy.begin(), copy.begin() + static_cast<long>(copy.size() / 4), copy.end());
  map.global_noise = copy[copy.size() / 4];
  map.level_curve.assign(n, 0);
  map.noise_curve.assign(n, 0);
  for (int bx = 0; bx < map.boxes_x; ++bx) {
    spline_curve(&map.level[bx], map.boxes_y, map.boxes_x, &map.level_curve[bx]);
    spline_curve(&map.noise[bx], map.boxes_y, map.boxes_x, &map.noise_curve[bx]);
  }
  return map;
}

void background_row(const BackgroundMap& map, int y, float* level, float* noise) {
  double v = (y + 0.5) / map.box_h - 0.5;
  std::vector<float> nodes(map.boxes_x), curve(map.boxes_x);
  for (int pass = 0; pass < 2; ++pass) {
    float* out = pass == 0 ? level : noise;
    if (!out) continue;
    row_spline(map, pass == 1, v, &nodes, &curve);
    spline_row(nodes.data(), curve.data(), map.boxes_x, map.box_w, map.width, out);
  }
}

void background_at(const BackgroundMap& map, double x, double y, double* level, double* noise) {
  double v = (y + 0.5) / map.box_h - 0.5, u = (x + 0.5) / map.box_w - 0.5;
  std::vector<float> nodes(map.boxes_x), curve(map.boxes_x);
  for (int pass = 0; pass < 2; ++pass) {
    double* out = pass == 0 ? level : noise;
    if (!out) continue;
    row_spline(map, pass == 1, v, &nodes, &curve);
    *out = spline_at(nodes.data(), curve.data(), map.boxes_x, 1, u);
  }
}

void subtract_background(const BackgroundMap& map, CameraImage* image) {
  std::vector<float> level(image->width);
  for (int y = 0; y < image->height; ++y) {
    background_row(map, y, level.data(), nullptr);
    float* row = &image->pixels[static_cast<size_t>(y) * image->width];
    for (int x = 0; x < image->width; ++x) row[x] -= level[x];
  }
}

void restore_background_variations(const BackgroundMap& map, CameraImage* image) {
  std::vector<float> level(image->width);
  for (int y = 0; y < image->height; ++y) {
    background_row(map, y, level.data(), nullptr);
    float* row = &image->pixels[static_cast<size_t>(y) * image->width];
    for (int x = 0; x < image->width; ++x) row[x] += level[x] - static_cast<float>(map.global_level);
  }
}
