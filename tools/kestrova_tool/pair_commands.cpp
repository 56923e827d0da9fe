// The commands on a pair of image files: blink (an endless animated GIF of
// the two images as blink mode shows them), diff (a still picture of what
// changed) and align (the program's alignment of the Source).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/state.h"
#include "tools/kestrova_tool/auto_align.h"
#include "tools/kestrova_tool/commands.h"
#include "tools/kestrova_tool/pair_pictures.h"
#include "tools/kestrova_tool/pictures.h"
#include "tools/kestrova_tool/program_views.h"

namespace {

constexpr double TICKS_PER_SECOND = 18.2;
constexpr int DEFAULT_DELAY_TICKS = 9;
constexpr int DEFAULT_SCALE = 2;
constexpr int MAX_SCALE = 16;
// Colours of the difference at full strength: brighter in the Source, brighter in the Reference.
constexpr uint8_t SOURCE_BRIGHTER_COLOUR[3] = {255, 160, 0};
constexpr uint8_t REFERENCE_BRIGHTER_COLOUR[3] = {0, 160, 255};

}  // namespace

bool read_pair(const ParsedCommand& command, Bytes* reference, Bytes* source, std::string* error) {
  return read_image_file(command.arguments[0], reference, error) &&
         read_image_file(command.arguments[1], source, error);
}

namespace {

bool contrast_option(const ParsedCommand& command, const char* name, ContrastPair* pair, bool* given,
                     std::string* error) {
  if (!has_option(command, name)) return true;
  *given = true;
  return option_int(command, name, 0, 0, 255, &pair->background, error) &&
         option_int(command, name, 1, 1, 255, &pair->range, error);
}

// Contrast, smoothing and negative from the command line. A contrast given
// for one image only holds for the other as well; none given is automatic.
bool view_options(const ParsedCommand& command, ViewOptions* view, std::string* error) {
  bool both = false, reference = false, source = false;
  ContrastPair pair{}, pairs[2] = {};
  if (!contrast_option(command, "--contrast", &pair, &both, error) ||
      !contrast_option(command, "--ref-contrast", &pairs[0], &reference, error) ||
      !contrast_option(command, "--src-contrast", &pairs[1], &source, error))
    return false;
  view->auto_contrast = !both && !reference && !source;
  view->given[0] = reference ? pairs[0] : both ? pair : pairs[1];
  view->given[1] = source ? pairs[1] : both ? pair : pairs[0];
  view->smoothing = has_option(command, "--smooth");
  view->negative = has_option(command, "--negative");
  return true;
}

}  // namespace

bool scale_option(const ParsedCommand& command, int* scale, std::string* error) {
  *scale = DEFAULT_SCALE;
  return !has_option(command, "--scale") || option_int(command, "--scale", 0, 1, MAX_SCALE, scale, error);
}

namespace {

std::string pair_text(const char* name, ContrastPair pair) {
  return std::string(name) + " " + std::to_string(pair.background) + "/" + std::to_string(pair.range);
}

}  // namespace

// A frame of 192 x 165 pixels of `channels` bytes, each pixel made a block of scale x scale.
Bytes scaled_frame(const uint8_t* pixels, int channels, int scale) {
  int width = FRAME_COLUMNS * scale;
  Bytes out(static_cast<size_t>(width) * FRAME_ROWS * scale * channels);
  for (int y = 0; y < FRAME_ROWS * scale; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        out[(static_cast<size_t>(y) * width + x) * channels + c] =
            pixels[((y / scale) * FRAME_COLUMNS + x / scale) * channels + c];
  return out;
}

// One pixel of the difference: each part's grey on screen, tinted with its colour.
static void difference_colour(uint8_t source_grey, uint8_t reference_grey, uint8_t* rgb) {
  for (int c = 0; c < 3; ++c) {
    int value =
        (source_grey * SOURCE_BRIGHTER_COLOUR[c] + reference_grey * REFERENCE_BRIGHTER_COLOUR[c]) / 255;
    rgb[c] = static_cast<uint8_t>(std::min(value, 255));
  }
}

Bytes difference_picture(const Bytes& reference, const Bytes& source, const ViewOptions& view, int scale,
                         ContrastPair* used) {
  Bytes source_brighter, reference_brighter;
  render_difference(reference, source, view, &source_brighter, &reference_brighter, used);
  uint8_t palette[256][3];
  display_palette(palette);
  Bytes rgb(static_cast<size_t>(FRAME_PIXELS) * 3);
  for (int i = 0; i < FRAME_PIXELS; ++i)
    difference_colour(palette[source_brighter[i]][0], palette[reference_brighter[i]][0], &rgb[i * 3]);
  return scaled_frame(rgb.data(), 3, scale);
}

int blink_delay_cs(int ticks) {
  return static_cast<int>(std::lround(ticks * 100 / TICKS_PER_SECOND));
}

int run_blink(const ParsedCommand& command, ToolOutput* output) {
  const std::string& out = command.arguments[2];
  ViewOptions view{};
  int scale = 0, ticks = DEFAULT_DELAY_TICKS;
  std::string error;
  if (!view_options(command, &view, &error) || !scale_option(command, &scale, &error) ||
      (has_option(command, "--delay") && !option_int(command, "--delay", 0, 1, 1000, &ticks, &error)))
    return report_usage(output, "blink", error);
  Bytes reference, source, levels[2], encoded;
  if (!read_pair(command, &reference, &source, &error)) return report_failure(output, error);
  ContrastPair used[2];
  render_blink_pair(reference, source, view, levels, used);
  uint8_t palette[256][3];
  display_palette(palette);
  std::vector<Bytes> frames = {scaled_frame(levels[0].data(), 1, scale),
                               scaled_frame(levels[1].data(), 1, scale)};
  if (!encode_gif(FRAME_COLUMNS * scale, FRAME_ROWS * scale, frames, palette, blink_delay_cs(ticks), &encoded,
                  &error))
    return report_failure(output, file_error(out, error));
  if (!write_replacing(out, encoded, &error)) return report_failure(output, error);
  output->out += out + ": contrast " + pair_text("Reference", used[0]) + ", " + pair_text("Source", used[1]) +
                 (view.auto_contrast ? " (automatic)" : "") + "; " + std::to_string(blink_delay_cs(ticks)) +
                 " cs a frame\n";
  return EXIT_OK;
}

int run_diff(const ParsedCommand& command, ToolOutput* output) {
  const std::string& out = command.arguments[2];
  ViewOptions view{};
  int scale = 0;
  std::string error;
  if (!view_options(command, &view, &error) || !scale_option(command, &scale, &error))
    return report_usage(output, "diff", error);
  Bytes reference, source, encoded;
  if (!read_pair(command, &reference, &source, &error)) return report_failure(output, error);
  ContrastPair used{};
  Bytes picture = difference_picture(reference, source, view, scale, &used);
  if (!encode_png(FRAME_COLUMNS * scale, FRAME_ROWS * scale, 3, picture.data(), {}, &encoded, &error))
    return report_failure(output, file_error(out, error));
  if (!write_replacing(out, encoded, &error)) return report_failure(output, error);
  output->out += out + ": contrast " + std::to_string(used.background) + "/" + std::to_string(used.range) +
                 (view.auto_contrast ? " (automatic)" : "") + "\n";
  return EXIT_OK;
}

namespace {

// The rotation of a mapping in degrees, clockwise on the screen.
double rotation_degrees(const RigidMapping& mapping) {
  return mapping.angle * 180.0 / 3.14159265358979323846;
}

// The eight points of align --auto, with what it found printed.
int automatic_points(const Bytes& reference, const Bytes& source, double points[8], ToolOutput* output) {
  AutoAlignment found{};
  std::string error;
  if (!find_alignment(reference, source, &found, &error)) return report_failure(output, error);
  constexpr double FRAME_CENTRE_X = (FRAME_COLUMNS - 1) / 2.0, FRAME_CENTRE_Y = (FRAME_ROWS - 1) / 2.0;
  double centre_x, centre_y;
  map_point(found.match.mapping, FRAME_CENTRE_X, FRAME_CENTRE_Y, &centre_x, &centre_y);
  char text[300];
  std::snprintf(text, sizeof text,
                "stars: %d in the Reference, %d in the Source, %zu matched\n"
                "rotation %.3f degrees, the frame centre shifted by %.2f, %.2f pixels; residual %.3f pixels "
                "(rms of the matched stars)\n",
                found.reference_stars, found.source_stars, found.match.pairs.size(),
                rotation_degrees(found.match.mapping), centre_x - FRAME_CENTRE_X, centre_y - FRAME_CENTRE_Y,
                found.match.residual);
  output->out += text;
  output->out += "--points " + found.points_text + "\n";
  std::copy(found.points, found.points + 8, points);
  return EXIT_OK;
}

}  // namespace

int run_align(const ParsedCommand& command, ToolOutput* output) {
  const std::string& out = command.arguments[2];
  double points[8];
  std::string error;
  bool automatic = has_option(command, "--auto");
  if (automatic == has_option(command, "--points"))
    return report_usage(output, "align", "give either --points or --auto");
  for (int i = 0; i < 8 && !automatic; ++i) {
    double maximum = i % 2 == 0 ? FRAME_COLUMNS : FRAME_ROWS;  // columns, then rows
    if (!option_real(command, "--points", i, 1.0, maximum, &points[i], &error))
      return report_usage(output, "align", error);
  }
  Bytes reference, source;
  if (!read_pair(command, &reference, &source, &error)) return report_failure(output, error);
  if (automatic) {
    int status = automatic_points(reference, source, points, output);
    if (status != EXIT_OK) return status;
  }
  align_pair(reference, &source, points);
  if (!write_replacing(out, source, &error)) return report_failure(output, error);
  output->out += command.arguments[1] + " aligned onto " + command.arguments[0] + " -> " + out + "\n";
  return EXIT_OK;
}
