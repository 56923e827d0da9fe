// The cut-out writer. Each cut-out is a window of 192 bin x 192 bin camera
// pixels, binned as import bins a picture in the program's pixel shape (a
// frame pixel bin columns by bin x 192/165 rows), placed so that the
// candidate lies in frame pixel (96, 82), or the middle of a mover's two
// positions does when both fit. Both frames of a pair share one linear
// stretch: zscale over the two windows, white raised until the candidate's
// peak stays below 255 (unless the camera saturated it), black lowered
// until the sky stands clear of black.
#include "tools/kestrova_tool/cutouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/kestrova_tool/import.h"
#include "tools/kestrova_tool/zscale.h"

namespace {

// The frame pixel the candidate lies in.
constexpr int CENTRE_COLUMN = FRAME_COLUMNS / 2, CENTRE_ROW = FRAME_ROWS / 2;
// Widest a star's FWHM may be in frame columns before the cut-out is binned.
constexpr double STAR_SPAN_PX = 4.0;
// Most camera columns behind one frame column.
constexpr int MAX_CUTOUT_BIN = 8;
// Where the candidate's peak is looked for: this many FWHM around it, at least two frame pixels.
constexpr double PEAK_RADIUS_FWHM = 1.5;
// Room a mover's positions keep from the cut-out's edges: this many FWHM, at least a few frame pixels.
constexpr double MOVER_MARGIN_FWHM = 2.0;
constexpr double MOVER_LEAST_MARGIN = 4.0;
// The highest level the candidate's peak is stretched to, and the lowest level of the sky.
constexpr double PEAK_LEVEL = 230.0;
constexpr double SKY_LEAST_LEVEL = 24.0;
// Digits of the row in the names: at least three, at most what an 8.3 base name holds.
constexpr int LEAST_ROW_DIGITS = 3, MOST_ROW_DIGITS = 6;

// Where a cut-out lies on the camera frame.
struct CutoutWindow {
  int left, top;    // camera pixel under the top left corner of frame pixel (0, 0)
  int bin;          // camera columns behind a frame column
  double bin_rows;  // camera rows behind a frame row
};

int cutout_bin(double seeing_fwhm_px) {
  if (!(seeing_fwhm_px > STAR_SPAN_PX)) return 1;  // a seeing that is not known as well
  return static_cast<int>(std::min<double>(MAX_CUTOUT_BIN, std::ceil(seeing_fwhm_px / STAR_SPAN_PX)));
}

bool is_mover(const CutoutSpot& spot) {
  return std::isfinite(spot.x2) && std::isfinite(spot.y2);
}

// The frame position of camera point (x, y), both 0-based pixel centres.
void frame_position(const CutoutWindow& w, double x, double y, double* column, double* row) {
  *column = (x + 0.5 - w.left) / w.bin - 0.5;
  *row = (y + 0.5 - w.top) / w.bin_rows - 0.5;
}

// The window that puts camera point (x, y) into the centre pixel.
CutoutWindow window_at(double x, double y, int bin) {
  CutoutWindow w{0, 0, bin, bin * PROGRAM_ROW_HEIGHT};
  w.left = static_cast<int>(std::lround(x + 0.5 - (CENTRE_COLUMN + 0.5) * bin));
  w.top = static_cast<int>(std::lround(y + 0.5 - (CENTRE_ROW + 0.5) * w.bin_rows));
  return w;
}

// True when (column, row) lies at least `margin` frame pixels inside the frame.
bool inside_frame(double column, double row, double margin) {
  return column >= margin && column <= FRAME_COLUMNS - 1 - margin && row >= margin &&
         row <= FRAME_ROWS - 1 - margin;
}

// Centred on the spot, or on the middle of a mover's positions when both then fit.
CutoutWindow spot_window(const CutoutSpot& spot, double seeing_fwhm_px) {
  int bin = cutout_bin(seeing_fwhm_px);
  if (!is_mover(spot)) return window_at(spot.x, spot.y, bin);
  CutoutWindow middle = window_at((spot.x + spot.x2) / 2, (spot.y + spot.y2) / 2, bin);
  double margin = MOVER_LEAST_MARGIN;
  if (std::isfinite(seeing_fwhm_px)) margin = std::max(margin, MOVER_MARGIN_FWHM * seeing_fwhm_px / bin);
  double c1, r1, c2, r2;
  frame_position(middle, spot.x, spot.y, &c1, &r1);
  frame_position(middle, spot.x2, spot.y2, &c2, &r2);
  return inside_frame(c1, r1, margin) && inside_frame(c2, r2, margin) ? middle
                                                                      : window_at(spot.x, spot.y, bin);
}

// The 31680 frame values of the window over `image`, NaN where the window
// leaves the image or the image has no value. Only the part of the image
// under the window is copied.
std::vector<double> window_values(const CameraImage& image, const CutoutWindow& w) {
  int side = FRAME_COLUMNS * w.bin;  // camera pixels the window spans each way: 165 rows of 192/165 bin
  int x0 = std::clamp(w.left, 0, image.width), x1 = std::clamp(w.left + side, 0, image.width);
  int y0 = std::clamp(w.top, 0, image.height), y1 = std::clamp(w.top + side, 0, image.height);
  if (x0 >= x1 || y0 >= y1) return std::vector<double>(FRAME_PIXELS, std::nan(""));
  Picture patch;
  patch.width = x1 - x0;
  patch.height = y1 - y0;
  patch.values.resize(static_cast<size_t>(patch.width) * patch.height);
  for (int y = y0; y < y1; ++y)
    std::copy_n(image.pixels.begin() + static_cast<long>(y) * image.width + x0, patch.width,
                patch.values.begin() + static_cast<long>(y - y0) * patch.width);
  FitGeometry geometry{{0, 0, patch.width, patch.height}, w.bin, w.bin_rows, w.left - x0, w.top - y0};
  return bin_picture(patch, geometry, false).values;
}

// The brightest value within `radius_px` camera pixels of camera point (x, y); NaN when none.
double peak_near(const std::vector<double>& values, const CutoutWindow& w, double x, double y,
                 double radius_px) {
  double column, row, peak = std::nan("");
  frame_position(w, x, y, &column, &row);
  int reach_columns = static_cast<int>(std::ceil(radius_px / w.bin)) + 1;
  int reach_rows = static_cast<int>(std::ceil(radius_px / w.bin_rows)) + 1;
  for (int r = static_cast<int>(row) - reach_rows; r <= static_cast<int>(row) + reach_rows; ++r)
    for (int c = static_cast<int>(column) - reach_columns; c <= static_cast<int>(column) + reach_columns;
         ++c) {
      if (r < 0 || r >= FRAME_ROWS || c < 0 || c >= FRAME_COLUMNS) continue;
      double dx = (c - column) * w.bin, dy = (r - row) * w.bin_rows;
      double value = values[static_cast<size_t>(r) * FRAME_COLUMNS + c];
      if (dx * dx + dy * dy <= radius_px * radius_px && !std::isnan(value) && !(value <= peak)) peak = value;
    }
  return peak;
}

// The candidate's brightest value in either frame, at either of a mover's positions.
double candidate_peak(const std::vector<double> (&values)[2], const CutoutWindow& w, const CutoutSpot& spot,
                      double seeing_fwhm_px) {
  double radius_px = 2.0 * w.bin;
  if (std::isfinite(seeing_fwhm_px)) radius_px = std::max(radius_px, PEAK_RADIUS_FWHM * seeing_fwhm_px);
  radius_px = std::min(radius_px, FRAME_ROWS / 2.0 * w.bin);  // a seeing wider than the cut-out
  double peak = std::nan("");
  for (const std::vector<double>& frame : values) {
    double found[2] = {peak_near(frame, w, spot.x, spot.y, radius_px),
                       is_mover(spot) ? peak_near(frame, w, spot.x2, spot.y2, radius_px) : std::nan("")};
    for (double value : found)
      if (!std::isnan(value) && !(value <= peak)) peak = value;
  }
  return peak;
}

// One stretch for both frames of a cut-out.
StretchLevels cutout_levels(const std::vector<double> (&values)[2], double peak, double saturation) {
  std::vector<double> both(values[0]);
  both.insert(both.end(), values[1].begin(), values[1].end());
  StretchLevels levels = zscale_levels(both);
  if (std::isnan(levels.black)) return {0.0, 1.0};
  if (std::isfinite(peak) && peak > levels.black) {
    bool saturated = saturation > levels.black && peak >= saturation;
    double wanted = saturated ? saturation : levels.black + (peak - levels.black) * 255.0 / PEAK_LEVEL;
    levels.white = std::max(levels.white, wanted);
  }
  double sky = percentile(both, 50.0);
  if (levels.white > sky && (sky - levels.black) * 255.0 < SKY_LEAST_LEVEL * (levels.white - levels.black))
    levels.black = sky - (levels.white - sky) * SKY_LEAST_LEVEL / (255.0 - SKY_LEAST_LEVEL);
  if (!(levels.white > levels.black)) levels.white = white_above(levels.black);
  return levels;
}

// The digits of a row number, at least LEAST_ROW_DIGITS.
int row_digits(int row) {
  int digits = LEAST_ROW_DIGITS;
  for (long long limit = 1000; row >= limit; limit *= 10) ++digits;
  return digits;
}

// The digits the rows take in the names: all alike, so that the names list in row order.
int name_digits(const std::vector<CutoutSpot>& spots) {
  int digits = LEAST_ROW_DIGITS;
  for (const CutoutSpot& spot : spots) digits = std::max(digits, row_digits(spot.row));
  return digits;
}

std::string spot_name(const CutoutSpot& spot, int digits) {
  char name[16];
  std::snprintf(name, sizeof name, "C%0*d", digits, spot.row);
  return name;
}

// A position of find's table: pixels of the Reference file from 1, one decimal.
std::string table_position(const CutoutFrames& frames, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return "-\t-";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f\t%.1f", x + 1.0,
                frames.rows_from_bottom ? frames.reference->height - y : y + 1.0);
  return text;
}

std::string spot_note(const CutoutFrames& frames, const CutoutSpot& spot, const std::string& name) {
  std::string note = name + " " + spot.kind + " " + table_position(frames, spot.x, spot.y);
  if (is_mover(spot)) note += " to " + table_position(frames, spot.x2, spot.y2);
  std::replace(note.begin(), note.end(), '\t', ' ');
  return note;
}

// An image file of the frame values with `levels` and the trailer of `info`.
Bytes cutout_file(const std::vector<double>& values, StretchLevels levels, const ImageInfo& info) {
  Bytes frame(FRAME_BYTES, 0);
  stretch_frame_values(values, levels, frame.data());
  format_trailer(frame.data() + FRAME_PIXELS, &info);
  return frame;
}

// Writes the pair of one spot; its index line into `index`.
bool write_spot(const CutoutFrames& frames, const CutoutSpot& spot, const std::string& dir, int digits,
                ImageInfo info, std::string* index, std::string* error) {
  CutoutWindow w = spot_window(spot, frames.seeing_fwhm_px);
  std::vector<double> values[2] = {window_values(*frames.reference, w),
                                   window_values(*frames.matched_source, w)};
  double peak = candidate_peak(values, w, spot, frames.seeing_fwhm_px);
  StretchLevels levels = cutout_levels(values, peak, frames.saturation);
  std::string name = spot_name(spot, digits);
  std::snprintf(info.note, sizeof info.note, "%s", spot_note(frames, spot, name).c_str());
  const std::string files[2] = {name + "R.IMG", name + "S.IMG"};
  const Bytes pair[2] = {cutout_file(values[0], levels, info), cutout_file(values[1], levels, info)};
  if (!write_replacing_all({dir + "/" + files[0], dir + "/" + files[1]}, {&pair[0], &pair[1]}, error))
    return false;
  *index += std::to_string(spot.row) + "\t" + spot.kind + "\t" + table_position(frames, spot.x, spot.y) +
            "\t" + table_position(frames, spot.x2, spot.y2) + "\t" + files[0] + "\t" + files[1] + "\n";
  return true;
}

// False with a message when the frames cannot be cut out together.
bool frames_fit(const CutoutFrames& frames, const std::vector<CutoutSpot>& spots, const std::string& dir,
                std::string* error) {
  const CameraImage *reference = frames.reference, *source = frames.matched_source;
  auto complete = [](const CameraImage* image) {
    return image && image->width > 0 && image->height > 0 &&
           image->pixels.size() == static_cast<size_t>(image->width) * image->height;
  };
  if (!complete(reference) || !complete(source) || source->width != reference->width ||
      source->height != reference->height) {
    *error = file_error(dir, "the Reference and the Source to cut out are not two frames of one size");
    return false;
  }
  // A spot off the frame still gets its cut-out, black where the frame ends, unless it is farther
  // off than the frame is wide or high.
  auto inside = [&](double x, double y) {
    return std::fabs(x - reference->width / 2.0) <= 1.5 * reference->width &&
           std::fabs(y - reference->height / 2.0) <= 1.5 * reference->height;
  };
  for (const CutoutSpot& spot : spots) {
    std::string reason;
    if (spot.row < 1 || row_digits(spot.row) > MOST_ROW_DIGITS)
      reason = "has no name of at most 8 characters";
    else if (!inside(spot.x, spot.y) || (is_mover(spot) && !inside(spot.x2, spot.y2)))
      reason = "lies far off the Reference";
    if (reason.empty()) continue;
    *error = file_error(dir, "the cut-out of row " + std::to_string(spot.row) + " " + reason);
    return false;
  }
  return true;
}

}  // namespace

bool write_cutouts(const CutoutFrames& frames, const std::vector<CutoutSpot>& spots, const std::string& dir,
                   std::string* error) {
  if (!frames_fit(frames, spots, dir, error) || !make_folder(dir, error)) return false;
  std::vector<std::string> warnings;
  ImageInfo info =
      info_from_header(frames.header ? *frames.header : HeaderValues{}, ImportOptions{}, &warnings);
  if (frames.warnings) frames.warnings->insert(frames.warnings->end(), warnings.begin(), warnings.end());
  int digits = name_digits(spots);
  std::string index = "row\tkind\tx\ty\tx2\ty2\treference\tsource\n";
  for (const CutoutSpot& spot : spots)
    if (!write_spot(frames, spot, dir, digits, info, &index, error)) return false;
  return write_replacing(dir + "/index.tsv", Bytes(index.begin(), index.end()), error);
}
