// Import of a picture into the program's frame. The frame covers a window of
// 192 bin x 165 bin picture pixels centred on the region; each frame pixel is
// the mean of its bin, pixels of the window outside the region or without
// a value count as missing and a bin with none left is black. The stretch is
// linear, so that the program's photometry still measures light. Trailer
// values go through the program's own trailer format and reading, so the
// ranges and clamps are the ones a load applies.
#include "tools/kestrova_tool/import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/program.h"

namespace {

// Values of a trailer field the header leaves out, as the program defaults them.
constexpr int32_t DEFAULT_EXPOSURE = 12000;
constexpr double DEFAULT_FOCAL_LENGTH = 110.0;
constexpr double DEFAULT_FACTOR1 = 75.0, DEFAULT_FACTOR2 = 12000.0;
constexpr double MM_PER_INCH = 25.4;

float pixel(const Picture& picture, int x, int y) {
  return picture.values[static_cast<size_t>(y) * picture.width + x];
}

// A pixel more than twice as high above `floor` as each of its neighbours that has a value.
bool is_spike(const Picture& picture, int x, int y, double floor) {
  double height = pixel(picture, x, y) - floor;
  if (!(height > 0)) return false;
  static const int STEPS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};  // the four neighbours
  bool judged = false;
  for (const auto& step : STEPS) {
    int nx = x + step[0], ny = y + step[1];
    if (nx < 0 || ny < 0 || nx >= picture.width || ny >= picture.height) continue;
    double neighbour = pixel(picture, nx, ny);
    if (std::isnan(neighbour)) continue;
    if (2 * (neighbour - floor) >= height) return false;
    judged = true;
  }
  return judged;
}

// The mean of the bin under frame pixel (column, row), over the picture
// pixels of the region that have a value (and are no spikes above `spike_floor`).
double bin_mean(const Picture& picture, const FitGeometry& g, int column, int row,
                std::optional<double> spike_floor) {
  const Region& r = g.region;
  int x0 = std::max(g.left + column * g.bin, r.x),
      x1 = std::min(g.left + (column + 1) * g.bin, r.x + r.width);
  int y0 = std::max(g.top + row * g.bin, r.y), y1 = std::min(g.top + (row + 1) * g.bin, r.y + r.height);
  double sum = 0;
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      float value = pixel(picture, x, y);
      if (std::isnan(value) || (spike_floor && is_spike(picture, x, y, *spike_floor))) continue;
      sum += value;
      ++count;
    }
  }
  return count ? sum / count : std::nan("");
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
  const char* text = found->second.c_str();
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
      region.x + region.width > picture.width || region.y + region.height > picture.height) {
    *error = "the region lies outside the " + std::to_string(picture.width) + " x " +
             std::to_string(picture.height) + " picture";
    return false;
  }
  int bin =
      options.bin.value_or(std::max(1, std::min(region.width / FRAME_COLUMNS, region.height / FRAME_ROWS)));
  geometry->region = region;
  geometry->bin = bin;
  geometry->left = region.x + (region.width - FRAME_COLUMNS * bin) / 2;
  geometry->top = region.y + (region.height - FRAME_ROWS * bin) / 2;
  return true;
}

std::vector<double> frame_values(const Picture& picture, const FitGeometry& geometry,
                                 std::optional<double> spike_floor) {
  std::vector<double> values(FRAME_PIXELS);
  for (int row = 0; row < FRAME_ROWS; ++row)
    for (int column = 0; column < FRAME_COLUMNS; ++column)
      values[row * FRAME_COLUMNS + column] = bin_mean(picture, geometry, column, row, spike_floor);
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

StretchLevels stretch_levels(const Picture& picture, const FitGeometry& geometry,
                             const std::vector<double>& values, const ImportOptions& options) {
  StretchLevels levels{};
  levels.black = options.black.value_or(percentile(values, BLACK_PERCENTILE));
  if (options.white) {
    levels.white = *options.white;
    return levels;
  }
  double brightest = percentile(frame_values(picture, geometry, levels.black), 100.0);
  levels.white = std::isnan(brightest) || brightest <= levels.black ? levels.black + 1 : brightest;
  return levels;
}

void stretch_frame_values(const std::vector<double>& values, StretchLevels levels, uint8_t* pixels) {
  double scale = 255.0 / (levels.white - levels.black);
  for (size_t i = 0; i < values.size(); ++i) {
    double level = std::isnan(values[i]) ? 0.0 : std::round((values[i] - levels.black) * scale);
    pixels[i] = static_cast<uint8_t>(std::clamp(level, 0.0, 255.0));
  }
}

ImageInfo info_from_header(const HeaderValues& header, const ImportOptions& options,
                           std::vector<std::string>* warnings) {
  ImageInfo wanted{};
  std::snprintf(wanted.note, sizeof wanted.note, "%s", header_note(header).c_str());
  std::optional<double> seconds = header_number(header, "EXPTIME", warnings);
  double hundredths = seconds ? std::clamp(*seconds * 100.0, -1e9, 1e9) : DEFAULT_EXPOSURE;
  wanted.exposure = static_cast<int32_t>(std::lround(hundredths));
  std::optional<double> millimetres = header_number(header, "FOCALLEN", warnings);
  wanted.focal_length = static_cast<float>(millimetres ? *millimetres / MM_PER_INCH : DEFAULT_FOCAL_LENGTH);
  std::optional<double> factor1 =
      options.factor1 ? options.factor1 : header_number(header, FACTOR1_KEY, warnings);
  std::optional<double> factor2 =
      options.factor2 ? options.factor2 : header_number(header, FACTOR2_KEY, warnings);
  wanted.zero_point_factor1 = static_cast<float>(factor1.value_or(DEFAULT_FACTOR1));
  wanted.zero_point_factor2 = static_cast<float>(factor2.value_or(DEFAULT_FACTOR2));
  ImageInfo kept = through_trailer(wanted);
  warn_if_changed("exposure", wanted.exposure, kept.exposure, " s", 0.01, warnings);
  warn_if_changed("focal length", wanted.focal_length, kept.focal_length, " mm", MM_PER_INCH, warnings);
  warn_if_changed("factor 1", wanted.zero_point_factor1, kept.zero_point_factor1, "", 1.0, warnings);
  warn_if_changed("factor 2", wanted.zero_point_factor2, kept.zero_point_factor2, "", 1.0, warnings);
  return kept;
}
