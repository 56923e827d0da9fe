// Import of a picture into the program's frame. The frame covers a window of
// 192 bin x 192 bin picture pixels (192 bin x 165 bin for square bins)
// centred on the region; each frame pixel is the mean of its bin, which is
// bin columns wide and bin x 192/165 rows high, so that the sky keeps its
// shape on the program's pixels; a picture row cut by a bin's edge counts
// by the part inside. Pixels of the window outside the region or without a
// value count as missing and a bin with none left is black. The stretch is
// linear, so that the program's photometry still measures light. Trailer
// values go through the program's own trailer format and reading, so the
// ranges and clamps are the ones a load applies.
#include "tools/kestrova_tool/import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/state.h"

namespace {

// Values of a trailer field the header leaves out, as the program defaults them.
constexpr int32_t DEFAULT_EXPOSURE = 12000;
constexpr double DEFAULT_FOCAL_LENGTH = 110.0;
constexpr double DEFAULT_FACTOR1 = 75.0, DEFAULT_FACTOR2 = 12000.0;
constexpr double MM_PER_INCH = 25.4;

// The picture pixels under frame pixel (column, row): columns x0 .. x1 - 1,
// rows from y0 to y1 (picture row y spans y .. y + 1, so a row is cut where
// an end is fractional), within the region; empty when the bin lies outside it.
struct BinSpan {
  int x0, x1;     // picture columns, the end excluded
  double y0, y1;  // picture row edges
};

// The picture row edge above frame row `row`; exact for square bins.
double row_edge(const FitGeometry& g, int row) {
  return g.top + row * g.bin_rows;
}

BinSpan bin_span(const FitGeometry& g, int column, int row) {
  const Region& r = g.region;
  return {std::max(g.left + column * g.bin, r.x), std::min(g.left + (column + 1) * g.bin, r.x + r.width),
          std::max(row_edge(g, row), static_cast<double>(r.y)),
          std::min(row_edge(g, row + 1), static_cast<double>(r.y + r.height))};
}

// The part of picture row y inside the span's rows.
double row_weight(const BinSpan& b, int y) {
  return std::max(0.0, std::min(y + 1.0, b.y1) - std::max(static_cast<double>(y), b.y0));
}

// The picture rows a span touches: first .. end - 1.
int first_row(const BinSpan& b) {
  return static_cast<int>(std::floor(b.y0));
}
int end_row(const BinSpan& b) {
  return static_cast<int>(std::ceil(b.y1));
}

// Relative difference of two bin means below which it is rounding, not light:
// far above the rounding of a mean in doubles, far below a step of a 32-bit real.
constexpr double MEAN_ROUNDING = 1e-10;

// Below this a row's part in a bin is rounding, not area.
constexpr double LEAST_WEIGHT = 1e-9;

// Decoded rows around one row of a bin, with one pixel more on each side
// where the picture has it, for the spike test's neighbours.
struct RowWindow {
  int first_x = 0, count = 0;                 // picture columns held
  std::vector<float> above, here, below;      // rows y - 1, y, y + 1
  bool has_above = false, has_below = false;  // those rows lie in the picture
};

// A pixel more than twice as high above `floor` as each of its neighbours that has a value.
bool is_spike(const RowWindow& w, int i, double floor) {
  double height = w.here[i] - floor;
  if (!(height > 0)) return false;
  const float* neighbours[4] = {i + 1 < w.count ? &w.here[i + 1] : nullptr, i > 0 ? &w.here[i - 1] : nullptr,
                                w.has_below ? &w.below[i] : nullptr, w.has_above ? &w.above[i] : nullptr};
  bool judged = false;
  for (const float* neighbour : neighbours) {
    if (!neighbour || std::isnan(*neighbour)) continue;
    if (2 * (*neighbour - floor) >= height) return false;
    judged = true;
  }
  return judged;
}

// The mean of the bin's picture pixels that have a value and are no spikes
// above `floor`, each row weighted by its part in the bin.
double spike_free_mean(const Picture& picture, const BinSpan& b, double floor) {
  int y_first = first_row(b), y_end = end_row(b);
  if (b.x0 >= b.x1 || y_first >= y_end) return std::nan("");
  RowWindow w;
  w.first_x = std::max(b.x0 - 1, 0);
  w.count = std::min(b.x1 + 1, picture.width) - w.first_x;
  w.above.resize(w.count);
  w.here.resize(w.count);
  w.below.resize(w.count);
  w.has_above = y_first > 0;
  if (w.has_above) picture_row(picture, y_first - 1, w.first_x, w.count, w.above.data());
  picture_row(picture, y_first, w.first_x, w.count, w.here.data());
  double sum = 0, weight = 0;
  for (int y = y_first; y < y_end; ++y) {
    w.has_below = y + 1 < picture.height;
    if (w.has_below) picture_row(picture, y + 1, w.first_x, w.count, w.below.data());
    double part = row_weight(b, y);
    if (part > LEAST_WEIGHT) {
      for (int x = b.x0; x < b.x1; ++x) {
        int i = x - w.first_x;
        if (std::isnan(w.here[i]) || is_spike(w, i, floor)) continue;
        sum += part * w.here[i];
        weight += part;
      }
    }
    std::swap(w.above, w.here);
    std::swap(w.here, w.below);
    w.has_above = true;
  }
  return weight > 0 ? sum / weight : std::nan("");
}

// The rows around picture row y over the picture's columns first_x - 1 ..
// end_x, NaN for a row or column outside the picture (which the spike test
// takes as it takes a neighbour without a value), with the test's result.
struct PaddedWindow {
  int first_x = 0, count = 0;             // picture columns held, the first possibly -1
  std::vector<float> above, here, below;  // rows y - 1, y, y + 1
  std::vector<float> kept, counted;       // `here` and 1 where it has a value and is no spike, else 0 and 0
};

// Row `y` over the window's columns, NaN outside the picture.
void padded_row(const Picture& picture, int y, RowBlock* block, PaddedWindow* w, std::vector<float>* out) {
  std::fill(out->begin(), out->end(), std::nanf(""));
  int x0 = std::max(w->first_x, 0), x1 = std::min(w->first_x + w->count, picture.width);
  if (y >= 0 && y < picture.height)
    picture_row(picture, y, x0, x1 - x0, out->data() + (x0 - w->first_x), block);
}

// The spike test of is_spike on every pixel of the middle row but the
// padding, without a branch: a loop the compiler turns into vector instructions.
void mark_kept(double floor, PaddedWindow* w) {
  const float *above = w->above.data(), *here = w->here.data(), *below = w->below.data();
  for (int i = 1; i + 1 < w->count; ++i) {
    double height = here[i] - floor;
    // Bitwise, not short-circuit, so that no comparison waits on a branch.
    bool lower = (2 * (here[i + 1] - floor) >= height) | (2 * (here[i - 1] - floor) >= height) |
                 (2 * (below[i] - floor) >= height) | (2 * (above[i] - floor) >= height);
    bool judged = (here[i + 1] == here[i + 1]) | (here[i - 1] == here[i - 1]) | (below[i] == below[i]) |
                  (above[i] == above[i]);
    bool kept = (here[i] == here[i]) & !((height > 0) & !lower & judged);
    w->kept[i] = kept ? here[i] : 0.0f;
    w->counted[i] = kept ? 1.0f : 0.0f;
  }
}

// Bins whose kept pixels add_kept_row sums side by side, so that no add waits for the one before.
constexpr int KEPT_LANES = 4;

// Adds `count` pixels from window column starts[k] on to sums[k] and
// weights[k] for LANES bins at once, each bin's pixels in their order: a
// kept pixel adds part x value and part, as spike_free_mean adds them, one
// left out adds 0 to both, which changes neither.
template <int LANES>
void add_kept_pixels(const PaddedWindow& w, const int* starts, int count, double part, double* sums,
                     double* weights) {
  double sum[LANES], weight[LANES];
  for (int k = 0; k < LANES; ++k) sum[k] = sums[k], weight[k] = weights[k];
  for (int n = 0; n < count; ++n) {
    for (int k = 0; k < LANES; ++k) {
      sum[k] += part * w.kept[starts[k] + n];
      weight[k] += part * w.counted[starts[k] + n];
    }
  }
  for (int k = 0; k < LANES; ++k) sums[k] = sum[k], weights[k] = weight[k];
}

// Adds the kept pixels of the window's middle row to the bins of frame row
// `row`, weighted by `part`, pixel by pixel in the order spike_free_mean
// takes them; KEPT_LANES bins of one width at a time.
void add_kept_row(const PaddedWindow& w, const FitGeometry& g, double part, int row,
                  std::vector<double>* sums, std::vector<double>* weights) {
  double* sum = sums->data() + row * FRAME_COLUMNS;
  double* weight = weights->data() + row * FRAME_COLUMNS;
  for (int column = 0; column < FRAME_COLUMNS; column += KEPT_LANES) {
    int starts[KEPT_LANES], counts[KEPT_LANES];
    for (int k = 0; k < KEPT_LANES; ++k) {
      BinSpan b = bin_span(g, column + k, row);
      starts[k] = b.x0 - w.first_x;
      counts[k] = std::max(b.x1 - b.x0, 0);
    }
    if (std::count(counts, counts + KEPT_LANES, counts[0]) == KEPT_LANES) {
      add_kept_pixels<KEPT_LANES>(w, starts, counts[0], part, sum + column, weight + column);
      continue;
    }
    for (int k = 0; k < KEPT_LANES; ++k)
      add_kept_pixels<1>(w, starts + k, counts[k], part, sum + column + k, weight + column + k);
  }
}

}  // namespace

std::vector<double> spike_free_means(const Picture& picture, const FitGeometry& g, double floor) {
  std::vector<double> sums(FRAME_PIXELS, 0.0), weights(FRAME_PIXELS, 0.0);
  const Region& r = g.region;
  int first_x = std::max(g.left, r.x), end_x = std::min(g.left + FRAME_COLUMNS * g.bin, r.x + r.width);
  BinSpan whole = bin_span(g, 0, 0);
  whole.y1 = std::min(row_edge(g, FRAME_ROWS), static_cast<double>(r.y + r.height));
  std::vector<double> means(FRAME_PIXELS, std::nan(""));
  if (first_x >= end_x) return means;
  PaddedWindow w;
  w.first_x = first_x - 1;
  w.count = end_x - first_x + 2;
  for (std::vector<float>* row : {&w.above, &w.here, &w.below}) row->resize(w.count);
  w.kept.resize(w.count);
  w.counted.resize(w.count);
  RowBlock block;
  padded_row(picture, first_row(whole) - 1, &block, &w, &w.above);
  padded_row(picture, first_row(whole), &block, &w, &w.here);
  for (int y = first_row(whole); y < end_row(whole); ++y) {
    padded_row(picture, y + 1, &block, &w, &w.below);
    mark_kept(floor, &w);
    int row = static_cast<int>(std::floor((y - g.top) / g.bin_rows));
    for (int near = std::max(row - 1, 0); near <= std::min(row + 1, FRAME_ROWS - 1); ++near) {
      double part = row_weight(bin_span(g, 0, near), y);
      if (part > LEAST_WEIGHT) add_kept_row(w, g, part, near, &sums, &weights);
    }
    std::swap(w.above, w.here);
    std::swap(w.here, w.below);
  }
  for (int i = 0; i < FRAME_PIXELS; ++i)
    if (weights[i] > 0) means[i] = sums[i] / weights[i];
  return means;
}

namespace {

// Bins whose spike-free means the search for the brightest takes one by
// one; past these (a picture of noise, whose peaks are all alike) one pass
// down the picture gives every bin's.
constexpr size_t MOST_SINGLE_BINS = 1024;

// The brightest spike-free bin mean. A bin's mean is never above its
// brightest pixel, so the bins are taken brightest peak first and the
// search ends at the first whose peak is no higher than the best mean.
double brightest_without_spikes(const Picture& picture, const FitGeometry& g, const std::vector<float>& peaks,
                                double floor) {
  std::vector<int> order;
  for (int i = 0; i < FRAME_PIXELS; ++i)
    if (!std::isnan(peaks[i])) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return peaks[a] > peaks[b]; });
  double best = std::nan("");
  std::vector<double> means;  // every bin's, once the search has taken MOST_SINGLE_BINS
  for (size_t k = 0; k < order.size(); ++k) {
    int i = order[k];
    if (!std::isnan(best) && peaks[i] <= best) break;
    if (k == MOST_SINGLE_BINS) means = spike_free_means(picture, g, floor);
    double mean = !means.empty()
                      ? means[i]
                      : spike_free_mean(picture, bin_span(g, i % FRAME_COLUMNS, i / FRAME_COLUMNS), floor);
    if (!std::isnan(mean) && (std::isnan(best) || mean > best)) best = mean;
  }
  return best;
}

// A header value as a 32-bit real for a trailer field: values beyond any
// field are cut to 1e30 first, so that none leaves the range of reals.
float trailer_real(double value) {
  return static_cast<float>(std::clamp(value, -1e30, 1e30));
}

// Writes `wanted` into a trailer row and reads it back as a load would.
// Values are first kept within what the fixed field widths can hold.
ImageInfo through_trailer(ImageInfo wanted) {
  wanted.exposure = std::clamp(wanted.exposure, -999999999, 999999999);
  for (float* real : {&wanted.focal_length, &wanted.zero_point_factor1, &wanted.zero_point_factor2})
    *real = std::clamp(*real, -99999.0f, 999999.0f);
  uint8_t row[FRAME_COLUMNS] = {};
  format_trailer(row, &wanted);
  ImageInfo kept{};
  parse_trailer(row, &kept);
  return kept;
}

// The number a header value holds, or nothing (with a warning when it is there but no number).
std::optional<double> header_number(const HeaderValues& header, const char* key,
                                    std::vector<std::string>* warnings) {
  auto found = header.find(key);
  if (found == header.end()) return std::nullopt;
  std::string number = found->second;
  for (char& c : number)
    if (c == 'D' || c == 'd') c = 'E';  // FITS writes D for the exponent of a double
  const char* text = number.c_str();
  char* end = nullptr;
  double value = std::strtod(text, &end);
  while (end && *end == ' ') ++end;
  if (end == text || *end != '\0' || !std::isfinite(value)) {
    warnings->push_back(std::string(key) + " \"" + found->second + "\" is not a number; the default is used");
    return std::nullopt;
  }
  return value;
}

std::string header_text(const HeaderValues& header, const char* key) {
  auto found = header.find(key);
  return found == header.end() ? std::string() : found->second;
}

// NOTE as written by the export, else OBJECT and DATE-OBS; shown on a DOS
// screen, so anything but printable ASCII becomes "?".
std::string header_note(const HeaderValues& header) {
  std::string note = header_text(header, "NOTE");
  if (note.empty()) {
    std::string object = header_text(header, "OBJECT"), date = header_text(header, "DATE-OBS");
    note = object.empty() || date.empty() ? object + date : object + ", " + date;
  }
  for (char& c : note)
    if (c < 32 || c > 126) c = '?';
  return note;
}

void warn_if_changed(const char* what, double wanted, double kept, const char* unit, double unit_scale,
                     std::vector<std::string>* warnings) {
  if (std::fabs(wanted - kept) <= 0.0005 * std::max(1.0, std::fabs(wanted))) return;
  char text[160];
  std::snprintf(text, sizeof text, "%s %g%s is outside the program's range; %g%s is stored", what,
                wanted * unit_scale, unit, kept * unit_scale, unit);
  warnings->push_back(text);
}

}  // namespace

bool fit_geometry(const Picture& picture, const ImportOptions& options, FitGeometry* geometry,
                  std::string* error) {
  Region region = options.region.value_or(Region{0, 0, picture.width, picture.height});
  if (region.x < 0 || region.y < 0 || region.width < 1 || region.height < 1 ||
      static_cast<long long>(region.x) + region.width > picture.width ||
      static_cast<long long>(region.y) + region.height > picture.height) {
    *error = "the region lies outside the " + std::to_string(picture.width) + " x " +
             std::to_string(picture.height) + " picture";
    return false;
  }
  bool square = options.shape == PixelShape::Square;
  // Picture rows behind the whole frame for each picture column behind a frame column.
  int window_rows = square ? FRAME_ROWS : FRAME_COLUMNS;
  int bin =
      options.bin.value_or(std::max(1, std::min(region.width / FRAME_COLUMNS, region.height / window_rows)));
  geometry->region = region;
  geometry->bin = bin;
  geometry->bin_rows = square ? bin : bin * PROGRAM_ROW_HEIGHT;
  geometry->left = region.x + (region.width - FRAME_COLUMNS * bin) / 2;
  geometry->top =
      static_cast<int>(region.y + (static_cast<long long>(region.height) - window_rows * bin) / 2);
  return true;
}

namespace {

// The pixels of one picture row in one bin.
struct BinRow {
  double sum;  // of the values
  int count;   // pixels with a value
  float peak;  // the brightest value, NaN where none has one
};

// Sums `count` values, leaving out those without one. Four sums run side by
// side so that no add waits for the one before; on integer samples the sum
// is exact whatever the order.
BinRow bin_row(const float* values, int count) {
  double sums[4] = {0, 0, 0, 0};
  int counted = 0;
  float peak = -std::numeric_limits<float>::infinity();
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    for (int k = 0; k < 4; ++k) {
      float value = values[i + k];
      bool has_value = value == value;
      sums[k] += has_value ? value : 0.0f;
      counted += has_value;
      peak = value > peak ? value : peak;
    }
  }
  for (; i < count; ++i) {
    float value = values[i];
    bool has_value = value == value;
    sums[0] += has_value ? value : 0.0f;
    counted += has_value;
    peak = value > peak ? value : peak;
  }
  return {(sums[0] + sums[1]) + (sums[2] + sums[3]), counted, counted ? peak : std::nanf("")};
}

// The same for values that all have one, as most rows of a camera picture
// do, with LANES sums side by side in `Sum`: reals of 32 bits (vector
// instructions) where the samples are small integers whose sum they hold
// exactly, else doubles.
template <typename Sum, int LANES>
BinRow full_bin_row(const float* values, int count) {
  Sum sums[LANES] = {};
  float peaks[LANES];
  std::fill(peaks, peaks + LANES, values[0]);
  int i = 0;
  for (; i + LANES <= count; i += LANES) {
    for (int k = 0; k < LANES; ++k) {
      sums[k] += values[i + k];
      peaks[k] = peaks[k] > values[i + k] ? peaks[k] : values[i + k];
    }
  }
  for (; i < count; ++i) {
    sums[0] += values[i];
    peaks[0] = std::max(peaks[0], values[i]);
  }
  double sum = 0;
  float peak = peaks[0];
  for (int k = 0; k < LANES; ++k) {
    sum += sums[k];
    peak = std::max(peak, peaks[k]);
  }
  return {sum, count, peak};
}

// Most pixels of one bin row whose 16-bit samples a 32-bit real sums exactly (255 x 65535 < 2^24).
constexpr int MOST_EXACT_IN_FLOAT = 255;

// Samples of at most 16 bits, taken as stored.
bool small_integer_samples(const Picture& picture) {
  SampleType type = picture.stored.type;
  bool small = type == SampleType::U8 || type == SampleType::U16 || type == SampleType::I16;
  return small && every_pixel_has_value(picture);
}

// The pixels of one bin row, by the fastest sum that gives its exact value.
BinRow sum_bin_row(const float* values, int count, bool complete, bool small) {
  if (!complete || count <= 0) return bin_row(values, count);
  if (small && count <= MOST_EXACT_IN_FLOAT) return full_bin_row<float, 8>(values, count);
  return full_bin_row<double, 4>(values, count);
}

// The bin rows of one picture row, one for each frame column.
struct RowBins {
  std::vector<double> sums;  // of the values
  std::vector<int> counts;   // pixels with a value
  std::vector<float> peaks;  // brightest value, NaN where none has one
};

// The picture columns under each frame column and the part of a row read for them.
struct BinColumns {
  std::vector<BinSpan> spans;  // of each frame column, its rows those of frame row 0
  int first_x, end_x;          // picture columns read, the end excluded
};

// The sum of `count` > 0 whole values and, with PEAK, the brightest, in
// 32-bit integers: exact, and a loop the compiler turns into vector
// instructions (the brightest costs more than the sum where vectors have no
// integer maximum).
template <bool PEAK>
BinRow whole_bin_row(const int32_t* values, int count) {
  int32_t sum = 0, peak = values[0];
  for (int i = 0; i < count; ++i) {
    sum += values[i];
    if constexpr (PEAK) peak = values[i] > peak ? values[i] : peak;
  }
  return {static_cast<double>(sum), count, PEAK ? static_cast<float>(peak) : std::nanf("")};
}

// Most picture columns behind a frame column whose sum of whole values a 32-bit integer holds.
constexpr int MOST_WHOLE_BIN = 8192;

// Picture row `y`'s bin rows from its whole values; a row the file lost has none.
void whole_bin_rows(const Picture& picture, int y, const BinColumns& c, bool peaks, RowBlock* block,
                    std::vector<int32_t>* line, RowBins* bins) {
  bool read = picture_whole_row(picture, y, c.first_x, c.end_x - c.first_x, block, line->data());
  for (int column = 0; column < FRAME_COLUMNS; ++column) {
    const BinSpan& span = c.spans[column];
    const int32_t* values = line->data() + (span.x0 - c.first_x);
    int count = span.x1 - span.x0;
    BinRow part{0, 0, std::nanf("")};
    if (read && count > 0)
      part = peaks ? whole_bin_row<true>(values, count) : whole_bin_row<false>(values, count);
    bins->sums[column] = part.sum;
    bins->counts[column] = part.count;
    bins->peaks[column] = part.peak;
  }
}

// Picture row `y`'s bin rows from its reals.
void real_bin_rows(const Picture& picture, int y, const BinColumns& c, RowBlock* block,
                   std::vector<float>* line, RowBins* bins) {
  bool complete = every_pixel_has_value(picture), small = small_integer_samples(picture);
  picture_row(picture, y, c.first_x, c.end_x - c.first_x, line->data(), block);
  for (int column = 0; column < FRAME_COLUMNS; ++column) {
    const BinSpan& span = c.spans[column];
    BinRow part = sum_bin_row(line->data() + (span.x0 - c.first_x), span.x1 - span.x0, complete, small);
    bins->sums[column] = part.sum;
    bins->counts[column] = part.count;
    bins->peaks[column] = part.peak;
  }
}

// Adds one picture row's bin rows to frame row `row` with weight `part`.
void add_row_part(const RowBins& rows, double part, int row, FrameBins* bins, std::vector<double>* weights) {
  double* values = bins->values.data() + row * FRAME_COLUMNS;
  double* weight = weights->data() + row * FRAME_COLUMNS;
  float* peak = bins->peaks.empty() ? nullptr : bins->peaks.data() + row * FRAME_COLUMNS;
  for (int column = 0; column < FRAME_COLUMNS; ++column) {
    if (!rows.counts[column]) continue;
    values[column] += part * rows.sums[column];
    weight[column] += part * rows.counts[column];
    if (peak && !(rows.peaks[column] <= peak[column])) peak[column] = rows.peaks[column];
  }
}

}  // namespace

FrameBins bin_picture(const Picture& picture, const FitGeometry& g, bool peaks) {
  FrameBins bins{std::vector<double>(FRAME_PIXELS, 0.0), std::vector<float>(peaks ? FRAME_PIXELS : 0)};
  std::fill(bins.peaks.begin(), bins.peaks.end(), std::nanf(""));
  std::vector<double> weights(FRAME_PIXELS, 0.0);
  const Region& r = g.region;
  BinColumns c{std::vector<BinSpan>(FRAME_COLUMNS), std::max(g.left, r.x),
               std::min(g.left + FRAME_COLUMNS * g.bin, r.x + r.width)};
  BinSpan whole = bin_span(g, 0, 0);
  whole.y1 = std::min(row_edge(g, FRAME_ROWS), static_cast<double>(r.y + r.height));
  for (int column = 0; column < FRAME_COLUMNS; ++column) c.spans[column] = bin_span(g, column, 0);
  size_t read = static_cast<size_t>(std::max(c.end_x - c.first_x, 0));
  bool whole_values = whole_samples(picture) && g.bin <= MOST_WHOLE_BIN;
  std::vector<int32_t> whole_line(whole_values ? read : 0);
  RowBlock block;
  std::vector<float> line(whole_values ? 0 : read);
  RowBins rows{std::vector<double>(FRAME_COLUMNS), std::vector<int>(FRAME_COLUMNS),
               std::vector<float>(FRAME_COLUMNS)};
  for (int y = first_row(whole); c.first_x < c.end_x && y < end_row(whole); ++y) {
    if (whole_values)
      whole_bin_rows(picture, y, c, peaks, &block, &whole_line, &rows);
    else
      real_bin_rows(picture, y, c, &block, &line, &rows);
    // A picture row is less than a frame row high, so it lies in at most two.
    int row = static_cast<int>(std::floor((y - g.top) / g.bin_rows));
    for (int near = std::max(row - 1, 0); near <= std::min(row + 1, FRAME_ROWS - 1); ++near) {
      double part = row_weight(bin_span(g, 0, near), y);
      if (part > LEAST_WEIGHT) add_row_part(rows, part, near, &bins, &weights);
    }
  }
  for (int i = 0; i < FRAME_PIXELS; ++i)
    bins.values[i] = weights[i] > 0 ? bins.values[i] / weights[i] : std::nan("");
  return bins;
}

std::vector<double> frame_values(const Picture& picture, const FitGeometry& geometry,
                                 std::optional<double> spike_floor) {
  if (!spike_floor) return bin_picture(picture, geometry).values;
  std::vector<double> values(FRAME_PIXELS);
  for (int row = 0; row < FRAME_ROWS; ++row)
    for (int column = 0; column < FRAME_COLUMNS; ++column)
      values[row * FRAME_COLUMNS + column] =
          spike_free_mean(picture, bin_span(geometry, column, row), *spike_floor);
  return values;
}

double percentile(const std::vector<double>& values, double percent) {
  std::vector<double> known;
  for (double v : values)
    if (!std::isnan(v)) known.push_back(v);
  if (known.empty()) return std::nan("");
  size_t rank = static_cast<size_t>(percent / 100.0 * static_cast<double>(known.size() - 1));
  std::nth_element(known.begin(), known.begin() + static_cast<long>(rank), known.end());
  return known[rank];
}

StretchLevels stretch_levels(const Picture& picture, const FitGeometry& geometry, const FrameBins& bins,
                             const ImportOptions& options) {
  StretchLevels levels{};
  levels.black = options.black.value_or(percentile(bins.values, BLACK_PERCENTILE));
  if (options.white) {
    levels.white = *options.white;
    return levels;
  }
  std::vector<float> taken = bins.peaks.empty() ? bin_picture(picture, geometry).peaks : std::vector<float>();
  const std::vector<float>& peaks = bins.peaks.empty() ? taken : bins.peaks;
  double brightest = brightest_without_spikes(picture, geometry, peaks, levels.black);
  // A bin's mean is a sum of weighted parts, so the bins of a flat picture
  // differ by rounding: that is no range to stretch.
  double rounding = MEAN_ROUNDING * std::max(std::fabs(levels.black), std::fabs(brightest));
  bool flat = std::isnan(brightest) || brightest <= levels.black + rounding;
  levels.white = flat ? white_above(levels.black) : brightest;
  return levels;
}

bool pixel_shape_from_name(const std::string& name, PixelShape* shape) {
  if (name == "program")
    *shape = PixelShape::Program;
  else if (name == "square")
    *shape = PixelShape::Square;
  else
    return false;
  return true;
}

double white_above(double black) {
  return black + std::max(1.0, std::fabs(black) * 1e-9);
}

StretchLevels stretch_levels(const Picture& picture, const FitGeometry& geometry,
                             const std::vector<double>& values, const ImportOptions& options) {
  FrameBins bins{values, {}};
  return stretch_levels(picture, geometry, bins, options);
}

double frame_sky(const std::vector<double>& values) {
  return percentile(values, 50.0);
}

StretchLevels levels_on_sky(StretchLevels reference, double reference_sky, double sky) {
  double offset = sky - reference_sky;
  if (!std::isfinite(offset)) return reference;
  return {reference.black + offset, reference.black + offset + (reference.white - reference.black)};
}

void stretch_frame_values(const std::vector<double>& values, StretchLevels levels, uint8_t* pixels) {
  double scale = 255.0 / (levels.white - levels.black);
  for (size_t i = 0; i < values.size(); ++i) {
    double level = std::round((values[i] - levels.black) * scale);
    pixels[i] = level >= 0 ? static_cast<uint8_t>(std::min(level, 255.0)) : 0;  // NaN gives 0 as well
  }
}

ImageInfo info_from_header(const HeaderValues& header, const ImportOptions& options,
                           std::vector<std::string>* warnings) {
  ImageInfo wanted{};
  std::snprintf(wanted.note, sizeof wanted.note, "%s", header_note(header).c_str());
  std::optional<double> seconds = header_number(header, "EXPTIME", warnings);
  double hundredths = seconds ? std::round(*seconds * 100.0) : DEFAULT_EXPOSURE;
  wanted.exposure = static_cast<int32_t>(std::clamp(hundredths, -1e9, 1e9));
  std::optional<double> millimetres = header_number(header, "FOCALLEN", warnings);
  double inches = millimetres ? *millimetres / MM_PER_INCH : DEFAULT_FOCAL_LENGTH;
  std::optional<double> factor1 =
      options.factor1 ? options.factor1 : header_number(header, FACTOR1_KEY, warnings);
  std::optional<double> factor2 =
      options.factor2 ? options.factor2 : header_number(header, FACTOR2_KEY, warnings);
  double factors[2] = {factor1.value_or(DEFAULT_FACTOR1), factor2.value_or(DEFAULT_FACTOR2)};
  wanted.focal_length = trailer_real(inches);
  wanted.zero_point_factor1 = trailer_real(factors[0]);
  wanted.zero_point_factor2 = trailer_real(factors[1]);
  ImageInfo kept = through_trailer(wanted);
  // The warnings give the header's own values, not the ones kept within the field widths.
  warn_if_changed("exposure", hundredths, kept.exposure, " s", 0.01, warnings);
  warn_if_changed("focal length", inches, kept.focal_length, " mm", MM_PER_INCH, warnings);
  warn_if_changed("factor 1", factors[0], kept.zero_point_factor1, "", 1.0, warnings);
  warn_if_changed("factor 2", factors[1], kept.zero_point_factor2, "", 1.0, warnings);
  return kept;
}
