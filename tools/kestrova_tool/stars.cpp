// Finding stars: the sky is the median of cells of the frame, smoothed over
// neighbouring cells and interpolated between their centres, so a galaxy or
// a gradient does not count as stars; the frame above the sky is smoothed
// by a 3 x 3 binomial kernel and every pixel that is the highest within two
// pixels and stands STAR_DETECT_SIGMA times the smoothed noise above the
// sky is a star, centred by the marker centroid the program uses.
#include "tools/kestrova_tool/stars.h"

#include <algorithm>
#include <cmath>

#include "core/state.h"
#include "tools/kestrova_tool/program_views.h"

namespace {

// Noise of the smoothed frame against that of a pixel: sqrt of the sum of the squared kernel weights.
constexpr double SMOOTHED_NOISE = 0.375;
// The smallest noise taken, levels: an 8-bit frame has quantisation noise at least.
constexpr double LEAST_NOISE = 0.5;
constexpr double MAD_TO_SIGMA = 1.4826;
// The noise is measured on every NOISE_STRIDE-th pixel (prime, so the pixels spread over all columns).
constexpr int NOISE_STRIDE = 7;
constexpr int CELL_COLUMNS = (FRAME_COLUMNS + SKY_CELL - 1) / SKY_CELL;
constexpr int CELL_ROWS = (FRAME_ROWS + SKY_CELL - 1) / SKY_CELL;

double median(std::vector<double> values) {
  if (values.empty()) return std::nan("");
  size_t half = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(half), values.end());
  return values[half];
}

// The median of each cell's unmasked pixels, counted by level; NaN for a
// cell with less than a quarter of its pixels left.
std::vector<double> cell_medians(const Bytes& frame, const std::vector<char>& masked) {
  std::vector<double> cells(CELL_COLUMNS * CELL_ROWS);
  for (int cy = 0; cy < CELL_ROWS; ++cy)
    for (int cx = 0; cx < CELL_COLUMNS; ++cx) {
      int counts[256] = {}, total = 0;
      for (int y = cy * SKY_CELL; y < std::min(FRAME_ROWS, (cy + 1) * SKY_CELL); ++y)
        for (int x = cx * SKY_CELL; x < std::min(FRAME_COLUMNS, (cx + 1) * SKY_CELL); ++x)
          if (!masked[y * FRAME_COLUMNS + x]) {
            ++counts[frame[y * FRAME_COLUMNS + x]];
            ++total;
          }
      double& cell = cells[cy * CELL_COLUMNS + cx];
      cell = std::nan("");
      if (total * 4 < SKY_CELL * SKY_CELL) continue;
      int level = 0;
      for (int seen = counts[0]; seen * 2 <= total; seen += counts[++level]) {
      }
      cell = level;
    }
  return cells;
}

// Each cell the median of itself and its known neighbours; a cell with none the median of all.
std::vector<double> smooth_cells(const std::vector<double>& cells) {
  std::vector<double> known, smooth(cells.size());
  for (double c : cells)
    if (!std::isnan(c)) known.push_back(c);
  double all = known.empty() ? 0.0 : median(known);
  for (int cy = 0; cy < CELL_ROWS; ++cy)
    for (int cx = 0; cx < CELL_COLUMNS; ++cx) {
      double around[9];
      int count = 0;
      for (int ny = std::max(0, cy - 1); ny <= std::min(CELL_ROWS - 1, cy + 1); ++ny)
        for (int nx = std::max(0, cx - 1); nx <= std::min(CELL_COLUMNS - 1, cx + 1); ++nx)
          if (!std::isnan(cells[ny * CELL_COLUMNS + nx])) around[count++] = cells[ny * CELL_COLUMNS + nx];
      std::nth_element(around, around + count / 2, around + count);
      smooth[cy * CELL_COLUMNS + cx] = count ? around[count / 2] : all;
    }
  return smooth;
}

// Where a pixel lies between cell centres along one axis: the first of the
// two cells and the weight of the second.
struct CellStep {
  int first;     // cell index
  float weight;  // of cell first + 1
};

CellStep cell_step(int pixel, int cells) {
  float f = std::clamp((pixel + 0.5f) / SKY_CELL - 0.5f, 0.0f, cells - 1.0f);
  int first = std::min(static_cast<int>(f), cells - 2);
  return {first, f - first};
}

// The cell map at every pixel, interpolated between cell centres.
void interpolate_cells(const std::vector<double>& cells, std::vector<float>* level) {
  CellStep across[FRAME_COLUMNS];
  for (int x = 0; x < FRAME_COLUMNS; ++x) across[x] = cell_step(x, CELL_COLUMNS);
  for (int y = 0; y < FRAME_ROWS; ++y) {
    CellStep down = cell_step(y, CELL_ROWS);
    const double* upper = &cells[down.first * CELL_COLUMNS];
    const double* lower = upper + CELL_COLUMNS;
    for (int x = 0; x < FRAME_COLUMNS; ++x) {
      const CellStep& a = across[x];
      float top = static_cast<float>(upper[a.first] + a.weight * (upper[a.first + 1] - upper[a.first]));
      float bottom = static_cast<float>(lower[a.first] + a.weight * (lower[a.first + 1] - lower[a.first]));
      (*level)[y * FRAME_COLUMNS + x] = top + down.weight * (bottom - top);
    }
  }
}

// The frame above the sky, smoothed by the 3 x 3 binomial kernel; edge pixels repeat.
std::vector<float> smoothed_excess(const Bytes& frame, const Sky& sky) {
  static const float WEIGHTS[3] = {0.25f, 0.5f, 0.25f};  // the kernel along one axis
  std::vector<float> excess(FRAME_PIXELS), across(FRAME_PIXELS), out(FRAME_PIXELS);
  for (int i = 0; i < FRAME_PIXELS; ++i) excess[i] = frame[i] - sky.level[i];
  for (int y = 0; y < FRAME_ROWS; ++y)
    for (int x = 0; x < FRAME_COLUMNS; ++x) {
      float sum = 0;
      for (int d = -1; d <= 1; ++d)
        sum += WEIGHTS[d + 1] * excess[y * FRAME_COLUMNS + std::clamp(x + d, 0, FRAME_COLUMNS - 1)];
      across[y * FRAME_COLUMNS + x] = sum;
    }
  for (int y = 0; y < FRAME_ROWS; ++y)
    for (int x = 0; x < FRAME_COLUMNS; ++x) {
      float sum = 0;
      for (int d = -1; d <= 1; ++d)
        sum += WEIGHTS[d + 1] * across[std::clamp(y + d, 0, FRAME_ROWS - 1) * FRAME_COLUMNS + x];
      out[y * FRAME_COLUMNS + x] = sum;
    }
  return out;
}

// The highest within two pixels; of equal ones the first in reading order wins.
bool is_local_maximum(const std::vector<float>& smooth, int x, int y) {
  float v = smooth[y * FRAME_COLUMNS + x];
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      int nx = x + dx, ny = y + dy;
      if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= FRAME_COLUMNS || ny >= FRAME_ROWS) continue;
      float n = smooth[ny * FRAME_COLUMNS + nx];
      if (n > v || (n == v && (dy < 0 || (dy == 0 && dx < 0)))) return false;
    }
  return true;
}

double excess_at(const Bytes& frame, const Sky& sky, int x, int y) {
  x = std::clamp(x, 0, FRAME_COLUMNS - 1);
  y = std::clamp(y, 0, FRAME_ROWS - 1);
  return frame[y * FRAME_COLUMNS + x] - sky.level[y * FRAME_COLUMNS + x];
}

// The part of the light within two pixels of the peak that falls in its brightest 2 x 2 block.
double concentration(const Bytes& frame, const Sky& sky, int px, int py) {
  double total = 0, best = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) total += std::max(0.0, excess_at(frame, sky, px + dx, py + dy));
  for (int oy = -1; oy <= 0; ++oy)
    for (int ox = -1; ox <= 0; ++ox) {
      double block = 0;
      for (int dy = 0; dy <= 1; ++dy)
        for (int dx = 0; dx <= 1; ++dx)
          block += std::max(0.0, excess_at(frame, sky, px + ox + dx, py + oy + dy));
      best = std::max(best, block);
    }
  return total > 0 ? best / total : 1.0;
}

bool near_saturation(const Bytes& frame, int px, int py) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      int x = std::clamp(px + dx, 0, FRAME_COLUMNS - 1), y = std::clamp(py + dy, 0, FRAME_ROWS - 1);
      if (frame[y * FRAME_COLUMNS + x] >= SATURATED_LEVEL) return true;
    }
  return false;
}

// The connected areas (side by side, not corner to corner) of pixels at
// SATURATED_LEVEL or above, numbered from 1; 0 elsewhere.
std::vector<int> saturated_areas(const Bytes& frame) {
  std::vector<int> area(FRAME_PIXELS, 0);
  std::vector<int> todo;
  int count = 0;
  for (int start = 0; start < FRAME_PIXELS; ++start) {
    if (area[start] || frame[start] < SATURATED_LEVEL) continue;
    area[start] = ++count;
    todo.push_back(start);
    while (!todo.empty()) {
      int i = todo.back();
      todo.pop_back();
      int x = i % FRAME_COLUMNS, y = i / FRAME_COLUMNS;
      const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& n : next) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= FRAME_COLUMNS || n[1] >= FRAME_ROWS) continue;
        int j = n[1] * FRAME_COLUMNS + n[0];
        if (area[j] || frame[j] < SATURATED_LEVEL) continue;
        area[j] = count;
        todo.push_back(j);
      }
    }
  }
  return area;
}

// The saturated area a star's centroid lies on or next to; 0 for none. The
// centroid, not the local maximum: the marker's window draws the centroid
// of a faint maximum beside a saturated disk onto the disk.
int area_of(const std::vector<int>& areas, const Star& star) {
  int cx = static_cast<int>(std::lround(star.x)), cy = static_cast<int>(std::lround(star.y));
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      int x = cx + dx, y = cy + dy;
      if (x >= 0 && y >= 0 && x < FRAME_COLUMNS && y < FRAME_ROWS && areas[y * FRAME_COLUMNS + x])
        return areas[y * FRAME_COLUMNS + x];
    }
  return 0;
}

// The stars, brightest first, without those whose centroid lies within
// STAR_SAME_PLACE of a brighter one or on the same saturated area: a star
// wider than the window of the local maximum (a large saturated disk) has
// several maxima, which the centroid brings to one place when the disk is
// small but leaves apart on a large one.
std::vector<Star> without_repeats(const std::vector<Star>& stars, const Bytes& frame) {
  std::vector<int> areas = saturated_areas(frame);
  std::vector<Star> kept;
  std::vector<int> kept_areas;
  for (const Star& star : stars) {
    int area = area_of(areas, star);
    bool repeat = false;
    for (size_t k = 0; k < kept.size(); ++k)
      repeat = repeat || std::hypot(kept[k].x - star.x, kept[k].y - star.y) < STAR_SAME_PLACE ||
               (area && kept_areas[k] == area);
    if (repeat) continue;
    kept.push_back(star);
    kept_areas.push_back(area);
  }
  return kept;
}

}  // namespace

Sky measure_sky(const Bytes& frame, const std::vector<char>* masked) {
  Sky sky;
  sky.masked = masked ? *masked : std::vector<char>(FRAME_PIXELS, 0);
  std::vector<double> cells = smooth_cells(cell_medians(frame, sky.masked));
  sky.level.resize(FRAME_PIXELS);
  interpolate_cells(cells, &sky.level);
  std::vector<double> deviations;
  deviations.reserve(FRAME_PIXELS / NOISE_STRIDE + 1);
  for (int i = 0; i < FRAME_PIXELS; i += NOISE_STRIDE)
    if (!sky.masked[i]) deviations.push_back(std::fabs(frame[i] - sky.level[i]));
  double mad = deviations.empty() ? 0.0 : median(deviations);
  sky.noise = std::max(LEAST_NOISE, MAD_TO_SIGMA * mad);
  return sky;
}

double aperture_flux(const Bytes& frame, const Sky& sky, double x, double y, double* noise) {
  int reach = static_cast<int>(std::ceil(STAR_APERTURE));
  int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
  double sum = 0;
  int count = 0;
  for (int py = cy - reach; py <= cy + reach; ++py)
    for (int px = cx - reach; px <= cx + reach; ++px) {
      if ((px - x) * (px - x) + (py - y) * (py - y) > STAR_APERTURE * STAR_APERTURE) continue;
      sum += excess_at(frame, sky, px, py);
      ++count;
    }
  if (noise) *noise = sky.noise * std::sqrt(static_cast<double>(count));
  return sum;
}

std::vector<Star> find_stars(const Bytes& frame, const Sky& sky, double sigma) {
  std::vector<float> smooth = smoothed_excess(frame, sky);
  double threshold = sigma * SMOOTHED_NOISE * sky.noise;
  std::vector<Star> stars;
  for (int y = 0; y < FRAME_ROWS; ++y)
    for (int x = 0; x < FRAME_COLUMNS; ++x) {
      int i = y * FRAME_COLUMNS + x;
      if (sky.masked[i] || smooth[i] <= threshold || !is_local_maximum(smooth, x, y)) continue;
      Star star{};
      star.peak_x = x;
      star.peak_y = y;
      star.peak = smooth[i];
      marker_centroid(frame, x, y, &star.x, &star.y);
      // Once more from the pixel nearest the centroid: the window then sits on the star.
      int nx = std::clamp(static_cast<int>(std::lround(star.x)), 0, FRAME_COLUMNS - 1);
      int ny = std::clamp(static_cast<int>(std::lround(star.y)), 0, FRAME_ROWS - 1);
      if (nx != x || ny != y) marker_centroid(frame, nx, ny, &star.x, &star.y);
      // On the frame's edge the marker's window repeats the edge pixels at
      // offsets beyond it, which can draw the centroid off the frame.
      star.x = std::clamp(star.x, 0.0, FRAME_COLUMNS - 1.0);
      star.y = std::clamp(star.y, 0.0, FRAME_ROWS - 1.0);
      star.flux = aperture_flux(frame, sky, star.x, star.y, &star.flux_noise);
      star.saturated = near_saturation(frame, x, y);
      star.sharp = concentration(frame, sky, x, y) > SHARP_CONCENTRATION;
      stars.push_back(star);
    }
  std::sort(stars.begin(), stars.end(), [](const Star& a, const Star& b) { return a.flux > b.flux; });
  return without_repeats(stars, frame);
}
