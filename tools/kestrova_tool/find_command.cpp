// find: the table of what changed, and with --png the difference picture
// with each candidate circled and numbered by its row in the table. Image
// files of the program are compared as the program shows them; camera
// frames (FITS, PNG, PGM) at their own resolution, with a summary of what
// was measured on standard error and, with --cutouts, a pair of image files
// about each change.
#include <cmath>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "core/state.h"
#include "tools/kestrova_tool/camera_find.h"
#include "tools/kestrova_tool/commands.h"
#include "tools/kestrova_tool/cutouts.h"
#include "tools/kestrova_tool/find_changes.h"
#include "tools/kestrova_tool/find_sky.h"
#include "tools/kestrova_tool/pair_pictures.h"
#include "tools/kestrova_tool/pictures.h"

namespace {

constexpr double MARK_RADIUS = 6.0;  // circle around a candidate, frame pixels
// Colour of the circles and numbers.
constexpr uint8_t MARK_COLOUR[3] = {80, 255, 80};
// The digits 0-9, 3 x 5 cells, each row three bits from the left.
constexpr uint8_t DIGITS[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                   {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                   {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

// A picture being marked.
struct Canvas {
  Bytes* rgb;         // 3 bytes a pixel, rows from the top
  int width, height;  // pixels
};

void put(const Canvas& canvas, int x, int y) {
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
  uint8_t* p = &(*canvas.rgb)[(static_cast<size_t>(y) * canvas.width + x) * 3];
  for (int c = 0; c < 3; ++c) p[c] = MARK_COLOUR[c];
}

void circle(const Canvas& canvas, double cx, double cy, double radius) {
  int steps = static_cast<int>(radius * 8) + 8;
  for (int i = 0; i < steps; ++i) {
    double a = 2 * 3.14159265358979323846 * i / steps;
    put(canvas, static_cast<int>(std::lround(cx + radius * std::cos(a))),
        static_cast<int>(std::lround(cy + radius * std::sin(a))));
  }
}

// `number` with its top left at (x, y), each cell `cell` pixels square.
void number(const Canvas& canvas, int x, int y, int value, int cell) {
  std::string text = std::to_string(value);
  for (char digit : text) {
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col) {
        if (!(DIGITS[digit - '0'][row] & (4 >> col))) continue;
        for (int dy = 0; dy < cell; ++dy)
          for (int dx = 0; dx < cell; ++dx) put(canvas, x + col * cell + dx, y + row * cell + dy);
      }
    x += 4 * cell;
  }
}

void mark_changes(const std::vector<Change>& changes, int scale, Bytes* rgb) {
  Canvas canvas{rgb, FRAME_COLUMNS * scale, FRAME_ROWS * scale};
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    double cx = (c.x + 0.5) * scale, cy = (c.y + 0.5) * scale, radius = MARK_RADIUS * scale;
    circle(canvas, cx, cy, radius);
    if (c.kind == ChangeKind::Moving) circle(canvas, (c.x2 + 0.5) * scale, (c.y2 + 0.5) * scale, radius);
    number(canvas, static_cast<int>(cx + radius * 0.75), static_cast<int>(cy - radius * 0.75) - 5 * scale,
           static_cast<int>(i + 1), scale);
  }
}

// Arrays of at least this many bytes are mapped on their own.
constexpr int FRAME_MAPPING_BYTES = 1 << 20;
// Largest --max-move, pixels.
constexpr double MOST_MAX_MOVE = 100000;

bool find_options(const ParsedCommand& command, FindOptions* options, std::string* error) {
  options->min_snr = FIND_MIN_SNR;
  options->max_move = 0;
  return (!has_option(command, "--min-snr") ||
          option_real(command, "--min-snr", 0, 0.1, 1e6, &options->min_snr, error)) &&
         (!has_option(command, "--max-move") ||
          option_real(command, "--max-move", 0, 1.0, MOST_MAX_MOVE, &options->max_move, error));
}

// What a file given to find is.
enum class FindInput { ImageFile, Fits, OtherPicture };

// What a file given to find is, and its length. An image file is exactly as long as one; a FITS, PNG
// or PGM file of another length is a camera picture.
bool find_input(const std::string& path, FindInput* input, size_t* size, std::string* error) {
  FileBytes bytes;
  if (!open_host_file(path, &bytes, error)) return false;
  PictureKind kind = picture_kind(bytes);
  bool picture = kind == PictureKind::Fits || kind == PictureKind::Png || kind == PictureKind::Pgm;
  *size = bytes.size();
  *input = bytes.size() == static_cast<size_t>(FRAME_BYTES) || !picture ? FindInput::ImageFile
           : kind == PictureKind::Fits                                  ? FindInput::Fits
                                                                        : FindInput::OtherPicture;
  return true;
}

bool read_camera_frame(const std::string& path, CameraImage* image, HeaderValues* header, std::string* cards,
                       std::string* error) {
  Picture picture;
  if (!read_picture(path, 0, &picture, header, error)) return false;
  *image = camera_image_of(picture);
  *cards = std::move(picture.header_cards);
  return true;
}

// Upright pixels from 0 to the file's own: FITS counts rows from the bottom.
void to_file_positions(int height, bool fits, std::vector<Change>* changes) {
  if (!fits) return;
  for (Change& c : *changes) {
    c.y = height - 1 - c.y;
    if (!std::isnan(c.y2)) c.y2 = height - 1 - c.y2;
  }
}

int run_camera_find(const ParsedCommand& command, const FindOptions& find, bool fits, ToolOutput* output) {
#ifdef __GLIBC__
  // The frames' arrays come and go on two threads; kept as their own mappings they go back to the
  // system when freed, rather than piling up in the allocator's heaps.
  mallopt(M_MMAP_THRESHOLD, FRAME_MAPPING_BYTES);
#endif
  std::string error;
  CameraImage reference, source;
  HeaderValues reference_header, source_header;
  FindSkyFrames sky_frames;
  if (!read_camera_frame(command.arguments[0], &reference, &reference_header, &sky_frames.reference_cards,
                         &error) ||
      !read_camera_frame(command.arguments[1], &source, &source_header, &sky_frames.source_cards, &error))
    return report_failure(output, error);
  sky_frames.reference_path = command.arguments[0];
  sky_frames.width = reference.width;
  sky_frames.height = reference.height;
  if (!fits && (has_option(command, "--orbits") || has_option(command, "--site")))
    return report_failure(output, "--orbits and --site need FITS frames with a world coordinate system");
  if (!fits && has_option(command, "--solve"))
    return report_failure(output,
                          "--solve needs FITS frames (the header gives the scale, and ra dec its pixels)");
  if (has_option(command, "--png"))
    report_warning(output, "--png draws image files only; --cutouts DIR writes a pair about each change");
  CameraFindOptions options;
  options.min_snr = find.min_snr;
  options.max_move_px = find.max_move;
  options.keep_frames = has_option(command, "--cutouts");
  const int height = reference.height;
  CameraFind found;
  if (!find_camera_changes(std::move(reference), reference_header, std::move(source), source_header, options,
                           &found, &error)) {
    output->err += camera_find_summary(found);
    return report_failure(output, error);
  }
  output->err += camera_find_summary(found);
  if (options.keep_frames) {
    std::vector<CutoutSpot> spots;
    for (size_t i = 0; i < found.changes.size(); ++i) {
      const Change& c = found.changes[i];
      spots.push_back({static_cast<int>(i + 1), change_kind_name(c.kind), c.x, c.y, c.x2, c.y2});
    }
    CutoutFrames frames{&found.reference, &found.matched_source, &reference_header, found.matched_fwhm_px,
                        found.frames[0].saturation};
    if (!write_cutouts(frames, spots, command.options.at("--cutouts")[0], &error))
      return report_failure(output, error);
  }
  to_file_positions(height, fits, &found.changes);
  sky_frames.reference_stars = std::move(found.reference_stars);
  std::string table = change_table(found.changes), notes;
  if (fits && !add_sky_columns(command, sky_frames, found.changes, &table, &notes, &error)) {
    output->err += notes;
    return report_failure(output, error);
  }
  output->err += notes;
  output->out += table;
  return EXIT_OK;
}

}  // namespace

int run_find(const ParsedCommand& command, ToolOutput* output) {
  FindOptions options{};
  int scale = 0;
  std::string error;
  int solve_time_s = 0;
  if (!find_options(command, &options, &error) || !scale_option(command, &scale, &error) ||
      !solve_time_option(command, &solve_time_s, &error))
    return report_usage(output, "find", error);
  FindInput inputs[2];
  size_t sizes[2] = {};
  if (!find_input(command.arguments[0], &inputs[0], &sizes[0], &error) ||
      !find_input(command.arguments[1], &inputs[1], &sizes[1], &error))
    return report_failure(output, error);
  if ((inputs[0] == FindInput::ImageFile) != (inputs[1] == FindInput::ImageFile)) {
    int picture = inputs[0] == FindInput::ImageFile ? 1 : 0;
    return report_failure(
        output, file_error(command.arguments[picture],
                           "not an image file (" + std::to_string(sizes[picture]) +
                               " bytes) but a camera picture, and " + command.arguments[1 - picture] +
                               " is an image file: find compares two image files or two "
                               "camera pictures"));
  }
  if (inputs[0] != FindInput::ImageFile)
    return run_camera_find(command, options, inputs[0] == FindInput::Fits, output);
  if (has_option(command, "--cutouts"))
    return report_usage(output, "find", "--cutouts is for camera pictures (FITS, PNG, PGM)");
  if (has_option(command, "--solve"))
    return report_usage(output, "find", "--solve is for FITS camera frames");
  if (options.max_move == 0) options.max_move = FIND_MAX_MOVE;
  Bytes reference, source;
  if (!read_pair(command, &reference, &source, &error)) return report_failure(output, error);
  std::vector<Change> changes = find_changes(reference, source, options);
  if (has_option(command, "--png")) {
    const std::string& out = command.options.at("--png")[0];
    ViewOptions view{};
    view.auto_contrast = true;
    ContrastPair used{};
    Bytes picture = difference_picture(reference, source, view, scale, &used), encoded;
    mark_changes(changes, scale, &picture);
    if (!encode_png(FRAME_COLUMNS * scale, FRAME_ROWS * scale, 3, picture.data(), {}, &encoded, &error))
      return report_failure(output, file_error(out, error));
    if (!write_replacing(out, encoded, &error)) return report_failure(output, error);
  }
  output->out += change_table(changes);
  return EXIT_OK;
}
