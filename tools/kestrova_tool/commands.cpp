// The table of the tool's commands with their options and help, and the
// dispatch from the command line.
#include "tools/kestrova_tool/commands.h"

#include <cstdio>
#include <new>

#include "tools/kestrova_tool/host_files.h"

namespace {

// Options shared by blink and diff.
const OptionSpec CONTRAST_OPTION = {"--contrast", 2, "B R",
                                    "background and range of both images (0-255, 1-255)"};
const OptionSpec SMOOTH_OPTION = {"--smooth", 0, "", "3 x 3 smoothing"};
const OptionSpec SCALE_OPTION = {"--scale", 1, "N", "each image pixel N x N pixels (1-16, default 2)"};

// Options of import and import-pair.
const std::vector<OptionSpec> IMPORT_OPTIONS = {
    {"--hdu", 1, "N", "read HDU N of a FITS file (1 is the primary HDU)"},
    {"--region", 4, "X Y W H", "use W x H pixels from column X, row Y (from 1, top left)"},
    {"--bin", 1, "N", "bin N columns (and N x 192/165 rows) into one pixel"},
    {"--pixel-shape", 1, "program|square", "program: rows 192/165 of a column high (default); square: N x N"},
    {"--stretch", 1, "zscale|full", "how black and white are found (default zscale)"},
    {"--black", 1, "V", "value shown as 0"},
    {"--white", 1, "V", "value shown as 255"},
    {"--factor1", 1, "F", "photometric factor 1 (default 75.0)"},
    {"--factor2", 1, "F", "photometric factor 2 (default 12000.0)"}};

// Options of import-pair: those of import and the choice of one set of levels.
std::vector<OptionSpec> pair_import_options() {
  std::vector<OptionSpec> options = IMPORT_OPTIONS;
  options.push_back(
      {"--same-levels", 0, "", "the Source with the Reference's very levels, not on its own sky"});
  return options;
}

// The commands, in the order the help lists them.
const CommandSpec COMMANDS[] = {
    {"import", "IN OUT", 2, "a FITS, PNG or PGM picture into an image file",
     "Reads IN (FITS: the first image HDU, 8-, 16-, 32-bit integer or real data;\n"
     "PNG; PGM P2 or P5), turns it upright as FITS viewers show it, fits it into\n"
     "192 x 165 pixels (the largest integer binning that still covers the frame,\n"
     "then a centred crop) and stretches it linearly to 8 bits. A frame pixel is\n"
     "N columns wide and N x 192/165 rows high (rows cut at fractions count by\n"
     "their part), the shape of the program's pixel, so the sky keeps its shape\n"
     "and turns as the program turns it; --pixel-shape square bins N x N, for\n"
     "pictures already in the program's shape (such as export writes). The default\n"
     "stretch (zscale) takes black and white from a line fitted to the sorted\n"
     "values, so the sky sits well above black and faint objects show; with\n"
     "--stretch full black is the 1st percentile and white the brightest pixel\n"
     "once lone hot pixels are left out, so stars keep their light for\n"
     "photometry. The count of saturated pixels (255) is printed.\n"
     "The trailer takes the note from NOTE, or OBJECT and DATE-OBS; the exposure\n"
     "from EXPTIME (s); the focal length from FOCALLEN (mm); the photometric\n"
     "factors from ZPFACT1 and ZPFACT2 or 75.0 and 12000.0. Absent values take\n"
     "the program's defaults (120 s, 110 inches); out-of-range ones are clamped.",
     IMPORT_OPTIONS, run_import},
    {"import-pair", "REFIN SRCIN REFOUT SRCOUT", 4,
     "two pictures into a pair: one crop, bin and stretch range",
     "Imports REFIN into REFOUT and SRCIN into SRCOUT as import does, but both\n"
     "with the crop, the binning and the stretch range (white - black) found\n"
     "from REFIN. The Source keeps its own sky: its black is the Reference's\n"
     "moved by the difference of the two skies (the median of each frame), so\n"
     "the sky has one level in both frames, an unchanged star stands as high\n"
     "above it, and a brighter sky on the second night saturates nothing;\n"
     "--same-levels gives the Source the Reference's very levels instead. The\n"
     "summary prints each frame's levels and sky. Both pictures must have one\n"
     "size unless --region is given. Each frame takes its trailer from its own\n"
     "header.",
     pair_import_options(), run_import_pair},
    {"export",
     "IN OUT",
     2,
     "an image file to FITS (.fits) or PNG (.png)",
     "Writes the pixels of image file IN to OUT, a FITS file (8 bits, upright as\n"
     "FITS viewers show it) or an 8-bit grey PNG, named by its ending. The trailer\n"
     "values go along: as the keywords OBJECT and NOTE (the note), EXPTIME (s),\n"
     "FOCALLEN (mm), ZPFACT1 and ZPFACT2 (the photometric factors), or in PNG as\n"
     "text chunks Title (the note), EXPTIME, FOCALLEN, ZPFACT1 and ZPFACT2.",
     {},
     run_export},
    {"blink",
     "REF SRC OUT.gif",
     3,
     "the two images as an endless animated GIF",
     "Renders image files REF and SRC as blink mode shows them on the 256-colour\n"
     "adapter (contrast from each image's histogram unless given, smoothing,\n"
     "negative) and writes them to OUT as a GIF that alternates them for ever.",
     {CONTRAST_OPTION,
      {"--ref-contrast", 2, "B R", "background and range of REF only"},
      {"--src-contrast", 2, "B R", "background and range of SRC only"},
      SMOOTH_OPTION,
      {"--negative", 0, "", "inverted grey levels"},
      {"--delay", 1, "TICKS", "time each image is shown, in 1/18.2 s (default 9)"},
      SCALE_OPTION},
     run_blink},
    {"diff",
     "REF SRC OUT.png",
     3,
     "the difference of the two images as a PNG",
     "Writes the absolute difference of image files REF and SRC, stretched as the\n"
     "display stretches an image (contrast from the difference's histogram unless\n"
     "given), in orange where SRC is brighter and in blue where REF is brighter.\n"
     "An unchanged pixel is black.",
     {CONTRAST_OPTION, SMOOTH_OPTION, SCALE_OPTION},
     run_diff},
    {"align",
     "REF SRC OUT (--points RX RY RAX RAY SX SY SAX SAY | --auto)",
     3,
     "the Source aligned onto the Reference",
     "Rotates and shifts image file SRC onto REF with the program's alignment and\n"
     "writes the result, with SRC's trailer, to OUT. The points are those of the\n"
     "Align form, counted from 1: the Reference pivot and angle reference, then\n"
     "the Source pivot and angle reference (columns 1-192, rows 1-165).\n"
     "With --auto the tool finds the stars of both images, matches them by\n"
     "triangles of bright stars, fits one rotation and shift to all matched\n"
     "stars and picks eight points that make the program apply exactly that\n"
     "rotation; it prints them and the residual of the matched stars. When\n"
     "the stars do not match it writes nothing and fails; so it does when they\n"
     "form a regular pattern that matches nearly as well one step further on.",
     {{"--points", 8, "RX RY RAX RAY SX SY SAX SAY", "the eight coordinates"},
      {"--auto", 0, "", "find the eight coordinates from the stars"}},
     run_align},
    {"find",
     "REF SRC",
     2,
     "what changed between an aligned pair, or two camera pictures, as a table",
     "Lists the objects that changed between image files REF and an aligned SRC,\n"
     "one tab-separated row each under the header kind x y x2 y2 dmag snr:\n"
     "moving (an object in one image paired with an unpaired one in the other:\n"
     "x y in REF, x2 y2 in SRC), brighter and fainter (a star whose flux above\n"
     "the sky changed by more than its noise allows; dmag in magnitudes, SRC\n"
     "minus REF), new (only in SRC) and gone (only in REF). Positions are\n"
     "pixels counted from 1; \"-\" where a field does not apply. Sorted by snr,\n"
     "the signal-to-noise ratio of the change, strongest first. Single sharp\n"
     "pixels (cosmic-ray hits, hot pixels) are left out.\n"
     "REF and SRC may instead be two camera pictures (FITS, PNG or PGM): they are\n"
     "registered, matched in seeing and brightness and compared at the camera's\n"
     "resolution, x y in REF's own pixels (FITS: x along NAXIS1, y along NAXIS2,\n"
     "the first pixel's centre 1 1; PNG, PGM: from 1 at the top left), x2 y2 a\n"
     "mover's place in SRC in the same coordinates. A summary of what was\n"
     "measured goes to standard error. When REF's FITS header holds a world\n"
     "coordinate system, each row also gets ra dec (ICRS degrees; a mover's\n"
     "REF place), and with --orbits the column known; --solve finds the system\n"
     "from REF's stars when the header has none.",
     {{"--png", 1, "OUT.png", "the difference picture with each candidate circled and numbered"},
      {"--min-snr", 1, "S", "list changes of at least this snr (default 5)"},
      {"--max-move", 1, "D",
       "farthest a moving object is paired, in pixels (default 10; camera pictures: 1/40 of width + height, "
       "at least 60)"},
      {"--cutouts", 1, "DIR", "camera pictures: a pair of image files about each change, and DIR/index.tsv"},
      {"--orbits", 1, "FILE",
       "FITS frames with a world coordinate system: the column known, the minor planet of FILE (MPCORB, also "
       "gzip'ed, or the JSON list of kstars-data) within 10 arcsec of the row, or -"},
      {"--site", 1, "LON,LAT,HEIGHT", "with --orbits: places seen from this site (degrees east, degrees, m)"},
      {"--solve", 0, "",
       "FITS frames without a world coordinate system: solve the plate from REF's stars (astrometry.net's "
       "solve-field and an astrometry-data-tycho2-* index) and use it as the header's; a header's system is "
       "used as it is"},
      {"--solve-time", 1, "SECONDS",
       "with --solve: the solver's CPU limit (default 60; stopped at twice it)"},
      SCALE_OPTION},
     run_find},
    {"track",
     "F1 F2 F3 ... (3 to 64 camera files)",
     3,
     "movers tracked over a sequence of camera frames, as a table",
     "Reads 3 to 64 camera frames of one field (FITS, PNG, PGM) in any order,\n"
     "orders them by the middle of their exposures (DATE-AVG or MJD-AVG, else\n"
     "DATE-OBS or MJD-OBS plus half of EXPTIME), registers each onto the earliest\n"
     "by its stars, takes off the static sky (the clipped median of all frames)\n"
     "and links what is left in each frame into tracklets of constant motion,\n"
     "seen in at least 3 frames. One tab-separated row per frame of each\n"
     "tracklet under the header track frame time x y mag snr: the tracklet's\n"
     "number (strongest first), the file's place on the command line (from 1),\n"
     "the mid-exposure time (UTC), the place its fitted motion gives in the\n"
     "earliest frame's pixels (FITS: first pixel's centre 1 1, y upwards; PNG and\n"
     "PGM: y from the top row), the magnitude measured there against the median\n"
     "star of the earliest frame (\"-\" where no light is measured) and its snr.\n"
     "Frames of another size or field are named and left out. A summary goes to\n"
     "standard error: each frame, each tracklet's rate and residual, and what\n"
     "was left out (still objects such as variables, places fixed on the\n"
     "detector such as hot pixels, faint or crooked tracklets). When the\n"
     "earliest frame's FITS header holds a world coordinate system, each row\n"
     "also gets ra dec (ICRS degrees), and with --orbits the column known;\n"
     "--solve finds the system from that frame's stars when the header has none.",
     {{"--interval", 1, "SECONDS", "frames in command-line order this far apart (for frames without a time)"},
      {"--min-snr", 1, "S", "list tracklets of at least this summed snr (default 10)"},
      {"--max-rate", 1, "PX", "fastest motion sought, pixels per frame interval (default 30)"},
      {"--cutouts", 1, "DIR",
       "image files of the first and last frame each tracklet is seen in, and index.tsv"},
      {"--gif", 1, "OUT.gif", "the registered sequence as an animated GIF, each tracklet marked"},
      {"--orbits", 1, "FILE",
       "FITS frames with a world coordinate system: the column known, the minor planet of FILE (MPCORB, also "
       "gzip'ed, or the JSON list of kstars-data) whose places fit the tracklet within 10 arcsec, or -"},
      {"--site", 1, "LON,LAT,HEIGHT", "with --orbits: places seen from this site (degrees east, degrees, m)"},
      {"--solve", 0, "",
       "FITS frames without a world coordinate system: solve the plate from the earliest frame's stars "
       "(astrometry.net's "
       "solve-field and an astrometry-data-tycho2-* index) and use it as the header's; a header's system is "
       "used as it is"},
      {"--solve-time", 1, "SECONDS",
       "with --solve: the solver's CPU limit (default 60; stopped at twice it)"},
      {"--report", 2, "ades|mpc80 OUT",
       "the tracklets that are not known objects as astrometry to send (ADES PSV or the 80-column form); "
       "magnitudes on the catalogue's stars when FILTER is V or clear"},
      {"--report-known", 0, "", "with --report: known objects too, under their designations"},
      {"--station", 1, "CODE", "with --report: the observatory code"},
      {"--observer", 1, "NAME", "with --report: the observers"},
      {"--measurer", 1, "NAME", "with --report: who measured"},
      {"--telescope", 1, "TEXT", "with --report: the telescope and camera"}},
     run_track,
     64},
};

std::string tool_help() {
  std::string text =
      "usage: kestrova-tool COMMAND ARGUMENTS [OPTIONS]\n\n"
      "Companion of KESTROVA for its image files (192 x 165 pixels and a trailer).\n\n"
      "commands:\n";
  for (const CommandSpec& command : COMMANDS) {
    char line[200];
    std::snprintf(line, sizeof line, "  %-11s %s\n", command.name, command.summary);
    text += line;
  }
  text +=
      "\n\"kestrova-tool COMMAND --help\" describes a command. An existing output file is\n"
      "replaced only by a complete new one. Exit status: 0 done, 1 failed, 2 bad\n"
      "command line.\n";
  return text;
}

// How many of a command's arguments, counted from the end, are files it
// writes: two for import-pair, none for find, else the last one.
size_t output_arguments(const CommandSpec& spec) {
  std::string name = spec.name;
  return name == "import-pair" ? 2 : name == "find" || name == "track" ? 0 : 1;
}

// The files the command reads.
std::vector<std::string> command_inputs(const CommandSpec& spec, const ParsedCommand& command) {
  return {command.arguments.begin(), command.arguments.end() - static_cast<long>(output_arguments(spec))};
}

// The files the command writes: its last arguments and the picture of --png or --gif.
std::vector<std::string> command_outputs(const CommandSpec& spec, const ParsedCommand& command) {
  std::vector<std::string> outputs(command.arguments.end() - static_cast<long>(output_arguments(spec)),
                                   command.arguments.end());
  if (has_option(command, "--png")) outputs.push_back(command.options.at("--png")[0]);
  if (has_option(command, "--gif")) outputs.push_back(command.options.at("--gif")[0]);
  return outputs;
}

// No output may be one of the inputs, nor two outputs one file.
bool outputs_apart(const CommandSpec& spec, const ParsedCommand& command, std::string* error) {
  std::vector<std::string> taken = command_inputs(spec, command);
  for (const std::string& out : command_outputs(spec, command)) {
    if (!output_apart_from(out, taken, error)) return false;
    taken.push_back(out);
  }
  return true;
}

// The command, with running out of memory a failure that names its inputs.
int run_within_memory(const CommandSpec& spec, const ParsedCommand& command, ToolOutput* output) {
  try {
    return spec.run(command, output);
  } catch (const std::bad_alloc&) {
    std::string inputs;
    for (const std::string& input : command_inputs(spec, command))
      inputs += (inputs.empty() ? "" : ", ") + input;
    return report_failure(output, file_error(inputs, "out of memory"));
  }
}

bool asks_for_help(const std::string& word) {
  return word == "--help" || word == "-h";
}

}  // namespace

int run_tool(const std::vector<std::string>& args, ToolOutput* output) {
  if (args.empty() || asks_for_help(args[0])) {
    (args.empty() ? output->err : output->out) += tool_help();
    return args.empty() ? EXIT_USAGE : EXIT_OK;
  }
  for (const CommandSpec& command : COMMANDS) {
    if (args[0] != command.name) continue;
    std::vector<std::string> words(args.begin() + 1, args.end());
    for (const std::string& word : words) {
      if (!asks_for_help(word)) continue;
      output->out += command_help(command);
      return EXIT_OK;
    }
    ParsedCommand parsed;
    std::string error;
    if (!parse_command(command, words, &parsed, &error)) return report_usage(output, command.name, error);
    if (!outputs_apart(command, parsed, &error)) return report_failure(output, error);
    return run_within_memory(command, parsed, output);
  }
  output->err += "kestrova-tool: unknown command \"" + args[0] + "\"\n\n" + tool_help();
  return EXIT_USAGE;
}
