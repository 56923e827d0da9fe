// The import and export commands: camera pictures into image files of the
// program, and image files out to FITS or PNG with their trailer values.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/state.h"
#include "tools/kestrova_tool/commands.h"
#include "tools/kestrova_tool/import.h"
#include "tools/kestrova_tool/zscale.h"

namespace {

constexpr double MM_PER_INCH = 25.4;

// The import options of the command line; false with a message on a bad value.
bool import_options(const ParsedCommand& command, ImportOptions* options, int* hdu, StretchKind* stretch,
                    std::string* error) {
  *stretch = StretchKind::Zscale;
  if (has_option(command, "--stretch") &&
      !stretch_kind_from_name(command.options.at("--stretch")[0], stretch)) {
    *error = "--stretch: \"" + command.options.at("--stretch")[0] + "\" is neither zscale nor full";
    return false;
  }
  if (has_option(command, "--hdu") && !option_int(command, "--hdu", 0, 1, 9999, hdu, error)) return false;
  if (has_option(command, "--region")) {
    Region r{};
    if (!option_int(command, "--region", 0, 1, 1 << 30, &r.x, error) ||
        !option_int(command, "--region", 1, 1, 1 << 30, &r.y, error) ||
        !option_int(command, "--region", 2, 1, 1 << 30, &r.width, error) ||
        !option_int(command, "--region", 3, 1, 1 << 30, &r.height, error))
      return false;
    options->region = Region{r.x - 1, r.y - 1, r.width, r.height};
  }
  struct RealOption {
    const char* name;               // option
    double min, max;                // accepted values
    std::optional<double>* target;  // where it goes
  };
  const RealOption reals[] = {{"--black", -1e30, 1e30, &options->black},
                              {"--white", -1e30, 1e30, &options->white},
                              {"--factor1", 0, 1e9, &options->factor1},
                              {"--factor2", 0, 1e9, &options->factor2}};
  for (const RealOption& real : reals) {
    double value = 0;
    if (!has_option(command, real.name)) continue;
    if (!option_real(command, real.name, 0, real.min, real.max, &value, error)) return false;
    *real.target = value;
  }
  if (has_option(command, "--pixel-shape") &&
      !pixel_shape_from_name(command.options.at("--pixel-shape")[0], &options->shape)) {
    *error =
        "--pixel-shape: \"" + command.options.at("--pixel-shape")[0] + "\" is neither program nor square";
    return false;
  }
  int bin = 0;
  if (has_option(command, "--bin")) {
    if (!option_int(command, "--bin", 0, 1, 10000, &bin, error)) return false;
    options->bin = bin;
  }
  if (options->black && options->white && *options->white <= *options->black) {
    *error = "--white must be above --black";
    return false;
  }
  return true;
}

std::string number_text(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

bool has_value(const std::vector<double>& values) {
  for (double v : values)
    if (!std::isnan(v)) return true;
  return false;
}

// True when some pixel of the picture has a value.
bool picture_has_value(const Picture& picture) {
  std::vector<float> row(static_cast<size_t>(picture.width));
  for (int y = 0; y < picture.height; ++y) {
    picture_row(picture, y, 0, picture.width, row.data());
    for (float v : row)
      if (!std::isnan(v)) return true;
  }
  return false;
}

// Why a frame has no value: a picture without any, or one whose pixels
// with a value all lie outside the part the frame is made of.
std::string no_value_reason(const Picture& picture, const FitGeometry& g) {
  if (!picture_has_value(picture)) return "no pixel of the image has a value";
  const Region& r = g.region;
  int x0 = std::max(g.left, r.x), x1 = std::min(g.left + FRAME_COLUMNS * g.bin, r.x + r.width);
  int y0 = std::max(g.top, r.y);
  int y1 = std::min(static_cast<int>(std::ceil(g.top + FRAME_ROWS * g.bin_rows)), r.y + r.height);
  char text[300];
  std::snprintf(
      text, sizeof text,
      "no pixel with a value lies in the part of the picture the frame is made of (%d x %d pixels "
      "from column %d, row %d); every pixel with a value lies outside it (--region chooses the part)",
      x1 - x0, y1 - y0, x0 + 1, y0 + 1);
  return text;
}

// Where the levels came from: the stretch that found them, or the command line.
std::string levels_source(StretchKind stretch, const ImportOptions& options) {
  std::string found = stretch == StretchKind::Full ? "full" : "zscale";
  if (options.black && options.white) return "given";
  if (options.black) return "black given, white " + found;
  if (options.white) return "black " + found + ", white given";
  return found;
}

std::string import_summary(const std::string& in, const std::string& out, const Picture& picture,
                           const FitGeometry& g, StretchLevels levels, const std::string& source,
                           const Bytes& frame) {
  long saturated = std::count(frame.begin(), frame.begin() + FRAME_PIXELS, 255);
  char text[400];
  std::snprintf(text, sizeof text,
                "%s: %d x %d pixels, binned %d x %.6g from column %d, row %d; black %g, white %g (%s); "
                "%ld pixels saturated\n",
                out.c_str(), picture.width, picture.height, g.bin, g.bin_rows, g.left + 1, g.top + 1,
                levels.black, levels.white, source.c_str(), saturated);
  return in + " -> " + text;
}

// A picture read in with what came with it.
struct ReadPicture {
  Picture picture;      // the values
  HeaderValues header;  // its header
};

// The frame of `values` stretched with `levels`, its trailer from the header.
Bytes stretched_frame(const std::vector<double>& values, StretchLevels levels, const std::string& in,
                      const HeaderValues& header, const ImportOptions& options, ToolOutput* output) {
  Bytes frame(FRAME_BYTES, 0);
  stretch_frame_values(values, levels, frame.data());
  std::vector<std::string> warnings;
  ImageInfo info = info_from_header(header, options, &warnings);
  format_trailer(frame.data() + FRAME_PIXELS, &info);
  for (const std::string& warning : warnings) report_warning(output, file_error(in, warning));
  return frame;
}

enum class ExportKind { Fits, Png, Unknown };

ExportKind export_kind(const std::string& path) {
  std::string extension = lower_extension(path);
  if (extension == "fits" || extension == "fit" || extension == "fts") return ExportKind::Fits;
  if (extension == "png") return ExportKind::Png;
  return ExportKind::Unknown;
}

// The trailer values as header keywords.
std::vector<HeaderCard> trailer_cards(const ImageInfo& info) {
  std::string note = info.note;
  return {
      {"OBJECT", false, note.substr(0, 68), 0, "note of the image"},
      {"NOTE", false, note, 0, "the whole note"},
      {"EXPTIME", true, "", info.exposure / 100.0, "[s] exposure time"},
      {"FOCALLEN", true, "", info.focal_length * MM_PER_INCH, "[mm] focal length"},
      {FACTOR1_KEY, true, "", info.zero_point_factor1, "photometric factor 1"},
      {FACTOR2_KEY, true, "", info.zero_point_factor2, "photometric factor 2"},
  };
}

// The same values as PNG text: the note under Title, the numbers under their FITS keywords.
TextChunks trailer_texts(const ImageInfo& info) {
  TextChunks texts;
  for (const HeaderCard& card : trailer_cards(info)) {
    if (card.key == "OBJECT") continue;
    char number[40];
    std::snprintf(number, sizeof number, "%.3f", card.number);
    texts.push_back({card.key == "NOTE" ? PNG_NOTE_KEY : card.key, card.is_number ? number : card.text});
  }
  return texts;
}

}  // namespace

int run_import(const ParsedCommand& command, ToolOutput* output) {
  const std::string& in = command.arguments[0];
  const std::string& out = command.arguments[1];
  ImportOptions options;
  int hdu = 0;
  StretchKind stretch{};
  std::string error;
  if (!import_options(command, &options, &hdu, &stretch, &error))
    return report_usage(output, "import", error);
  Picture picture;
  HeaderValues header;
  if (!read_picture(in, hdu, &picture, &header, &error)) return report_failure(output, error);
  FitGeometry geometry{};
  if (!fit_geometry(picture, options, &geometry, &error))
    return report_failure(output, file_error(in, error));
  FrameBins bins = bin_picture(picture, geometry, levels_need_peaks(stretch, options));
  const std::vector<double>& values = bins.values;
  if (!has_value(values)) return report_failure(output, file_error(in, no_value_reason(picture, geometry)));
  StretchLevels levels = choose_levels(stretch, picture, geometry, bins, options);
  if (levels.white <= levels.black)
    return report_usage(output, "import",
                        "--white must be above the black level " + number_text(levels.black));
  Bytes frame = stretched_frame(values, levels, in, header, options, output);
  if (!write_replacing(out, frame, &error)) return report_failure(output, error);
  output->out += import_summary(in, out, picture, geometry, levels, levels_source(stretch, options), frame);
  return EXIT_OK;
}

namespace {

// The levels of the two frames of a pair and the skies they were set by.
struct PairLevels {
  StretchLevels levels[2];  // the Reference's, the Source's
  double skies[2];          // the median of each frame's values
  bool same;                // the Source took the Reference's levels as they are
};

// The Source keeps the Reference's range on its own sky, or (`same`) the very same levels.
PairLevels pair_levels(StretchLevels reference, const std::vector<double>& reference_values,
                       const std::vector<double>& source_values, bool same) {
  PairLevels pair{{reference, reference}, {frame_sky(reference_values), frame_sky(source_values)}, same};
  if (!same) pair.levels[1] = levels_on_sky(reference, pair.skies[0], pair.skies[1]);
  return pair;
}

// Where frame `i`'s levels came from, with its sky.
std::string pair_levels_source(const PairLevels& pair, int i, const std::string& found) {
  std::string sky = "; sky " + number_text(pair.skies[i]);
  if (i == 0) return found + sky;
  if (pair.same) return "the Reference's levels, --same-levels" + sky;
  char moved[40];
  std::snprintf(moved, sizeof moved, "%+.4g", pair.levels[1].black - pair.levels[0].black);
  return std::string("the Reference's range, black moved by the sky difference ") + moved + sky;
}

}  // namespace

// Both pictures through the Reference's geometry and the Reference's
// stretch range, the Source's black moved by the difference of the skies
// (or, with --same-levels, at the Reference's black), so that an unchanged
// star stands as high above the sky in both frames and the sky has one level.
int run_import_pair(const ParsedCommand& command, ToolOutput* output) {
  const std::string* ins = &command.arguments[0];
  const std::string* outs = &command.arguments[2];
  ImportOptions options;
  int hdu = 0;
  StretchKind stretch{};
  std::string error;
  if (!import_options(command, &options, &hdu, &stretch, &error))
    return report_usage(output, "import-pair", error);
  ReadPicture read[2];
  for (int i = 0; i < 2; ++i)
    if (!read_picture(ins[i], hdu, &read[i].picture, &read[i].header, &error))
      return report_failure(output, error);
  const Picture &reference = read[0].picture, &source = read[1].picture;
  if (!options.region && (source.width != reference.width || source.height != reference.height))
    return report_failure(
        output,
        file_error(ins[1], std::to_string(source.width) + " x " + std::to_string(source.height) +
                               " pixels, but the Reference has " + std::to_string(reference.width) + " x " +
                               std::to_string(reference.height) + "; give --region to crop both alike"));
  FitGeometry geometry{};
  for (int i = 0; i < 2; ++i)
    if (!fit_geometry(read[i].picture, options, &geometry, &error))
      return report_failure(output, file_error(ins[i], error));
  fit_geometry(reference, options, &geometry, &error);
  FrameBins bins[2] = {bin_picture(reference, geometry, levels_need_peaks(stretch, options)),
                       bin_picture(source, geometry, false)};
  for (int i = 0; i < 2; ++i)
    if (!has_value(bins[i].values))
      return report_failure(output, file_error(ins[i], no_value_reason(read[i].picture, geometry)));
  StretchLevels levels = choose_levels(stretch, reference, geometry, bins[0], options);
  if (levels.white <= levels.black)
    return report_usage(output, "import-pair",
                        "--white must be above the black level " + number_text(levels.black));
  PairLevels pair = pair_levels(levels, bins[0].values, bins[1].values, has_option(command, "--same-levels"));
  Bytes frames[2];
  for (int i = 0; i < 2; ++i)
    frames[i] = stretched_frame(bins[i].values, pair.levels[i], ins[i], read[i].header, options, output);
  if (!write_replacing_all({outs[0], outs[1]}, {&frames[0], &frames[1]}, &error))
    return report_failure(output, error);
  for (int i = 0; i < 2; ++i)
    output->out += import_summary(ins[i], outs[i], read[i].picture, geometry, pair.levels[i],
                                  pair_levels_source(pair, i, levels_source(stretch, options)), frames[i]);
  return EXIT_OK;
}

int run_export(const ParsedCommand& command, ToolOutput* output) {
  const std::string& in = command.arguments[0];
  const std::string& out = command.arguments[1];
  ExportKind kind = export_kind(out);
  if (kind == ExportKind::Unknown)
    return report_usage(output, "export", out + ": the name must end in .fits or .png");
  Bytes frame, encoded;
  std::string error;
  if (!read_image_file(in, &frame, &error)) return report_failure(output, error);
  ImageInfo info{};
  parse_trailer(frame.data() + FRAME_PIXELS, &info);
  bool built =
      kind == ExportKind::Fits
          ? encode_fits(FRAME_COLUMNS, FRAME_ROWS, frame.data(), trailer_cards(info), &encoded, &error)
          : encode_png(FRAME_COLUMNS, FRAME_ROWS, 1, frame.data(), trailer_texts(info), &encoded, &error);
  if (!built) return report_failure(output, file_error(out, error));
  if (!write_replacing(out, encoded, &error)) return report_failure(output, error);
  output->out += in + " -> " + out + "\n";
  return EXIT_OK;
}
