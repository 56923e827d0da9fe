// The table of the tool's commands with their options and help, and the
// dispatch from the command line.
#include "tools/kestrova_tool/commands.h"

#include <cstdio>

namespace {

// Options shared by blink and diff.
const OptionSpec CONTRAST_OPTION = {"--contrast", 2, "B R",
                                    "background and range of both images (0-255, 1-255)"};
const OptionSpec SMOOTH_OPTION = {"--smooth", 0, "", "3 x 3 smoothing"};
const OptionSpec SCALE_OPTION = {"--scale", 1, "N", "each image pixel N x N pixels (1-16, default 2)"};

// The commands, in the order the help lists them.
const CommandSpec COMMANDS[] = {
    {"import",
     "IN OUT",
     2,
     "a FITS, PNG or PGM picture into an image file",
     "Reads IN (FITS: the first image HDU, 8-, 16-, 32-bit integer or real data;\n"
     "PNG; PGM P2 or P5), turns it upright as FITS viewers show it, fits it into\n"
     "192 x 165 pixels (the largest integer binning that still covers the frame,\n"
     "then a centred crop) and stretches it linearly to 8 bits: black at the 1st\n"
     "percentile, white at the brightest pixel once lone hot pixels are left out.\n"
     "The trailer takes the note from NOTE, or OBJECT and DATE-OBS; the exposure\n"
     "from EXPTIME (s); the focal length from FOCALLEN (mm); the photometric\n"
     "factors from ZPFACT1 and ZPFACT2 or 75.0 and 12000.0. Absent values take\n"
     "the program's defaults (120 s, 110 inches); out-of-range ones are clamped.",
     {{"--hdu", 1, "N", "read HDU N of a FITS file (1 is the primary HDU)"},
      {"--region", 4, "X Y W H", "use W x H pixels from column X, row Y (from 1, top left)"},
      {"--bin", 1, "N", "bin N x N pixels into one"},
      {"--black", 1, "V", "value shown as 0"},
      {"--white", 1, "V", "value shown as 255"},
      {"--factor1", 1, "F", "photometric factor 1 (default 75.0)"},
      {"--factor2", 1, "F", "photometric factor 2 (default 12000.0)"}},
     run_import},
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
     "REF SRC OUT --points RX RY RAX RAY SX SY SAX SAY",
     3,
     "the Source aligned onto the Reference",
     "Rotates and shifts image file SRC onto REF with the program's alignment and\n"
     "writes the result, with SRC's trailer, to OUT. The points are those of the\n"
     "Align form, counted from 1: the Reference pivot and angle reference, then\n"
     "the Source pivot and angle reference (columns 1-192, rows 1-165).",
     {{"--points", 8, "RX RY RAX RAY SX SY SAX SAY", "the eight coordinates"}},
     run_align},
};

std::string tool_help() {
  std::string text =
      "usage: kestrova-tool COMMAND ARGUMENTS [OPTIONS]\n\n"
      "Companion of KESTROVA for its image files (192 x 165 pixels and a trailer).\n\n"
      "commands:\n";
  for (const CommandSpec& command : COMMANDS) {
    char line[200];
    std::snprintf(line, sizeof line, "  %-8s %s\n", command.name, command.summary);
    text += line;
  }
  text +=
      "\n\"kestrova-tool COMMAND --help\" describes a command. An existing output file is\n"
      "replaced only by a complete new one. Exit status: 0 done, 1 failed, 2 bad\n"
      "command line.\n";
  return text;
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
    return command.run(parsed, output);
  }
  output->err += "kestrova-tool: unknown command \"" + args[0] + "\"\n\n" + tool_help();
  return EXIT_USAGE;
}
