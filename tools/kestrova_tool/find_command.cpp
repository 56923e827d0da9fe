// find: the table of what changed, and with --png the difference picture
// with each candidate circled and numbered by its row in the table.
#include <cmath>
#include <cstdio>

#include "core/state.h"
#include "tools/kestrova_tool/commands.h"
#include "tools/kestrova_tool/find_changes.h"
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

bool find_options(const ParsedCommand& command, FindOptions* options, std::string* error) {
  options->min_snr = FIND_MIN_SNR;
  options->max_move = FIND_MAX_MOVE;
  return (!has_option(command, "--min-snr") ||
          option_real(command, "--min-snr", 0, 0.1, 1e6, &options->min_snr, error)) &&
         (!has_option(command, "--max-move") ||
          option_real(command, "--max-move", 0, 1.0, FRAME_COLUMNS, &options->max_move, error));
}

}  // namespace

int run_find(const ParsedCommand& command, ToolOutput* output) {
  FindOptions options{};
  int scale = 0;
  std::string error;
  if (!find_options(command, &options, &error) || !scale_option(command, &scale, &error))
    return report_usage(output, "find", error);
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
