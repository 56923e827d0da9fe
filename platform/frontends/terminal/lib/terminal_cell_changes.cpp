// Box means through summed-area tables. The noise is measured on the fine
// grain of the difference: each box mean less the mean of the box three
// times as wide around it, so that a difference smooth over the picture (a
// new contrast, a brighter sky) is not taken for noise and shows. Its spread
// is taken over the pixels where the screens show any texture or
// difference (a flat black border or a saturated patch holds no noise to
// measure), outliers beyond 3 spreads left out in a few rounds, and scaled
// to the spread of the box means that noise alone would give.
#include "platform/frontends/terminal/lib/terminal_cell_changes.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds of leaving out outliers when measuring the noise.
constexpr int NOISE_ROUNDS = 4;
// Spreads beyond which a box mean is left out of the next round.
constexpr double NOISE_CLIP = 3.0;
// The wide box's side in boxes.
constexpr int WIDE_BOXES = 3;
// Bands of brightness (box means of the darker screen) with a noise of their own.
constexpr int NOISE_BANDS = 8;
// Pixels a band needs for its noise to be measured.
constexpr size_t BAND_SAMPLES = 256;
// For noise alone, the spread of a box mean over that of the box mean less the wide box's mean.
const double FINE_GRAIN_SCALE = 1.0 / std::sqrt(1.0 - 1.0 / (WIDE_BOXES * WIDE_BOXES));

int luma(uint32_t rgb) {
  return int(((rgb >> 16 & 0xFF) * 299 + (rgb >> 8 & 0xFF) * 587 + (rgb & 0xFF) * 114) / 1000);
}

// A summed-area table: entry (x, y) of a (width + 1) x (height + 1) table holds the sum above and left.
struct SummedArea {
  int width, height;          // of the values
  std::vector<int64_t> sums;  // (width + 1) x (height + 1)
  template <typename Value>
  void build(int w, int h, Value value) {
    width = w;
    height = h;
    sums.assign(size_t(w + 1) * (h + 1), 0);
    for (int y = 0; y < h; y++) {
      int64_t row = 0;
      for (int x = 0; x < w; x++) {
        row += value(size_t(y) * w + x);
        sums[size_t(y + 1) * (w + 1) + x + 1] = sums[size_t(y) * (w + 1) + x + 1] + row;
      }
    }
  }
  // The sum over columns [x0, x1) and rows [y0, y1).
  int64_t sum(int x0, int y0, int x1, int y1) const {
    size_t stride = size_t(width) + 1;
    return sums[y1 * stride + x1] - sums[y0 * stride + x1] - sums[y1 * stride + x0] + sums[y0 * stride + x0];
  }
};

// The spread of the values about their mean, outliers left out.
double clipped_spread(const std::vector<float>& values) {
  double low = -1e30, high = 1e30, spread = 0;
  for (int round = 0; round < NOISE_ROUNDS; round++) {
    double sum = 0, squares = 0;
    size_t count = 0;
    for (float v : values)
      if (v >= low && v <= high) sum += v, squares += double(v) * v, count++;
    if (count < 2) break;
    double mean = sum / double(count);
    spread = std::sqrt(std::max(squares / double(count) - mean * mean, 0.0));
    low = mean - NOISE_CLIP * spread;
    high = mean + NOISE_CLIP * spread;
  }
  return spread;
}

// The noise of each band of brightness: measured where the band has pixels
// enough, else that of the nearest band that has, and never below the
// noise of a darker band (the photon noise grows with the light).
void band_noise(const std::vector<float> grain[NOISE_BANDS], double noise[NOISE_BANDS]) {
  int measured[NOISE_BANDS], any = -1;
  for (int b = 0; b < NOISE_BANDS; b++) {
    measured[b] = grain[b].size() >= BAND_SAMPLES ? b : -1;
    if (measured[b] >= 0) noise[b] = clipped_spread(grain[b]) * FINE_GRAIN_SCALE;
    if (measured[b] >= 0 && any < 0) any = b;
  }
  for (int b = 0; b < NOISE_BANDS; b++) {
    if (any < 0) noise[b] = 0;
    if (measured[b] >= 0 || any < 0) continue;
    int nearest = any;
    for (int other = 0; other < NOISE_BANDS; other++)
      if (measured[other] >= 0 && std::abs(other - b) < std::abs(nearest - b)) nearest = other;
    noise[b] = noise[nearest];
  }
  for (int b = 1; b < NOISE_BANDS; b++) noise[b] = std::max(noise[b], noise[b - 1]);
}

// The box means of the difference at every pixel, their band of
// brightness, and the fine grain of each band where the screens are not flat.
struct BoxMeans {
  std::vector<float> means;               // box mean of the difference at each pixel, levels
  std::vector<uint8_t> bands;             // band of brightness of each pixel's box
  std::vector<float> grain[NOISE_BANDS];  // box means less the wide box's, per band
};

// What one comparison works in, kept for the next: a screen's worth of
// sums is megabytes, and fresh memory for it each time costs more than the
// sums themselves.
struct Scratch {
  std::vector<int> now, was;                         // brightness of each pixel after and before
  SummedArea differences, levels, earlier, squares;  // of now - was, now, was and now squared
  BoxMeans boxes;                                    // the box means
  std::vector<float> largest;                        // the largest box mean that counts in each cell
};
Scratch scratch;

void box_means(const uint32_t* before, const uint32_t* after, int width, int height, BoxMeans& boxes) {
  size_t pixels = size_t(width) * height;
  std::vector<int>&now = scratch.now, &was = scratch.was;
  now.resize(pixels);
  was.resize(pixels);
  for (size_t i = 0; i < pixels; i++) {
    now[i] = luma(after[i]);
    was[i] = luma(before[i]);
  }
  SummedArea &differences = scratch.differences, &levels = scratch.levels, &earlier = scratch.earlier,
             &squares = scratch.squares;
  differences.build(width, height, [&](size_t i) { return now[i] - was[i]; });
  levels.build(width, height, [&](size_t i) { return now[i]; });
  earlier.build(width, height, [&](size_t i) { return was[i]; });
  squares.build(width, height, [&](size_t i) { return now[i] * now[i]; });
  boxes.means.assign(pixels, 0);
  boxes.bands.assign(pixels, 0);
  for (std::vector<float>& band : boxes.grain) band.clear();
  constexpr int REACH = CHANGE_BOX / 2, WIDE_REACH = CHANGE_BOX * WIDE_BOXES / 2;
  for (int y = 0; y < height; y++) {
    int y0 = std::max(y - REACH, 0), y1 = std::min(y + REACH + 1, height);
    int wide_y0 = std::max(y - WIDE_REACH, 0), wide_y1 = std::min(y + WIDE_REACH + 1, height);
    for (int x = 0; x < width; x++) {
      int x0 = std::max(x - REACH, 0), x1 = std::min(x + REACH + 1, width);
      int64_t n = int64_t(x1 - x0) * (y1 - y0), sum = levels.sum(x0, y0, x1, y1);
      float mean = float(double(differences.sum(x0, y0, x1, y1)) / double(n));
      size_t at = size_t(y) * width + x;
      boxes.means[at] = mean;
      int64_t darkest = std::min(sum, earlier.sum(x0, y0, x1, y1));
      boxes.bands[at] = uint8_t(std::min(int(darkest * NOISE_BANDS / (256 * n)), NOISE_BANDS - 1));
      if (mean == 0 && squares.sum(x0, y0, x1, y1) * n == sum * sum) continue;  // flat: no noise here
      int wide_x0 = std::max(x - WIDE_REACH, 0), wide_x1 = std::min(x + WIDE_REACH + 1, width);
      double wide_n = double(wide_x1 - wide_x0) * (wide_y1 - wide_y0);
      boxes.grain[boxes.bands[at]].push_back(
          mean - float(double(differences.sum(wide_x0, wide_y0, wide_x1, wide_y1)) / wide_n));
    }
  }
}

}  // namespace

void find_cell_changes(const uint32_t* before, const uint32_t* after, int width, int height, int columns,
                       int rows, CellChanges& changes) {
  size_t cells = size_t(columns) * rows;
  BoxMeans& boxes = scratch.boxes;
  box_means(before, after, width, height, boxes);
  double noise[NOISE_BANDS], threshold[NOISE_BANDS];
  band_noise(boxes.grain, noise);
  size_t most = 0;
  for (int b = 0; b < NOISE_BANDS; b++) {
    threshold[b] = std::clamp(CHANGE_IN_NOISE * noise[b], LEAST_CHANGE, CLEAR_CHANGE);
    if (boxes.grain[b].size() > boxes.grain[most].size()) most = size_t(b);
  }
  changes.noise = noise[most];
  changes.threshold = threshold[most];
  // A cell changed where one of its own pixels did and a box mean inside it stands out.
  std::vector<float>& largest = scratch.largest;
  largest.assign(cells, 0);
  changes.touched.assign(cells, 0);
  for (int y = 0; y < height; y++) {
    size_t row = size_t(std::min(y * rows / height, rows - 1)) * columns;
    for (int x = 0; x < width; x++) {
      size_t at = size_t(y) * width + x, cell = row + size_t(std::min(x * columns / width, columns - 1));
      if (before[at] != after[at]) changes.touched[cell] = 1;
      float mean = boxes.means[at];
      if (std::abs(mean) >= threshold[boxes.bands[at]] && std::abs(mean) > std::abs(largest[cell]))
        largest[cell] = mean;
    }
  }
  changes.changed.assign(cells, 0);
  changes.brighter.assign(cells, 0);
  for (size_t cell = 0; cell < cells; cell++) {
    if (largest[cell] == 0 || !changes.touched[cell]) continue;
    changes.changed[cell] = 1;
    changes.brighter[cell] = largest[cell] > 0 ? 1 : -1;
  }
}
