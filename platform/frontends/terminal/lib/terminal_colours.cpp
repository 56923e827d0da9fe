// Renditions for text attributes, built as ECMA-48 SGR sequences that every
// terminal in use understands: "38;2;r;g;b" for direct colour, "38;5;n"
// for the 256-colour palette, 30-37/90-97 and 40-47 for the ANSI colours.
#include "platform/frontends/terminal/lib/terminal_colours.h"

#include <strings.h>

#include <cstdlib>

namespace {

// The levels of one channel in the 256-colour cube.
const int CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};

int nearest_cube_level(int value) {
  int best = 0;
  for (int i = 1; i < 6; i++)
    if (std::abs(value - CUBE_LEVELS[i]) < std::abs(value - CUBE_LEVELS[best])) best = i;
  return best;
}

std::string rgb_parameters(uint32_t rgb) {
  return std::to_string(rgb >> 16 & 0xFF) + ";" + std::to_string(rgb >> 8 & 0xFF) + ";" +
         std::to_string(rgb & 0xFF);
}

// The SGR parameters for a DOS foreground (0 ... 15) on a DOS background.
std::string colour_parameters(int foreground, int background, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Direct:
      return "38;2;" + rgb_parameters(DOS_RGB[foreground]) + ";48;2;" + rgb_parameters(DOS_RGB[background]);
    case ColourDepth::Cube256:
      return "38;5;" + std::to_string(cube_index(DOS_RGB[foreground])) + ";48;5;" +
             std::to_string(cube_index(DOS_RGB[background]));
    case ColourDepth::Ansi16: {
      int fg = ansi_index(foreground), bg = ansi_index(background);
      return std::to_string(fg < 8 ? 30 + fg : 90 + fg - 8) + ";" +
             std::to_string(bg < 8 ? 40 + bg : 100 + bg - 8);
    }
    case ColourDepth::Ansi8:
      return std::string(foreground >= 8 ? "1;" : "") + std::to_string(30 + ansi_index(foreground & 7)) +
             ";" + std::to_string(40 + ansi_index(background & 7));
    case ColourDepth::None:
      break;
  }
  std::string parameters = foreground >= 8 ? "1" : "";
  if (background != 0) parameters += parameters.empty() ? "7" : ";7";
  return parameters;
}

std::string sgr(const std::string& parameters, bool blink, bool underline) {
  std::string text = "\033[0";
  if (!parameters.empty()) text += ";" + parameters;
  if (underline) text += ";4";
  if (blink) text += ";5";
  return text + "m";
}

// The monochrome adapter's reading: invisible, reverse, underlined or
// normal, each possibly bright and blinking.
CellLook monochrome_look(uint8_t attribute, ColourDepth depth) {
  int foreground = attribute & 7, background = attribute >> 4 & 7;
  bool bright = attribute & 8, blink = attribute & 0x80;
  bool invisible = foreground == 0 && background == 0;
  bool reverse = foreground == 0 && background == 7;
  bool underline = foreground == 1 && background == 0;
  if (invisible) return {sgr(colour_parameters(0, 0, depth), false, false), true};
  if (reverse) return {sgr(colour_parameters(0, 7, depth), blink, false), false};
  return {sgr(colour_parameters(bright ? 15 : 7, 0, depth), blink, underline), false};
}

}  // namespace

const uint32_t DOS_RGB[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

ColourDepth colour_depth_for(const char* colorterm, int terminfo_colours) {
  if (colorterm && (strcasecmp(colorterm, "truecolor") == 0 || strcasecmp(colorterm, "24bit") == 0))
    return ColourDepth::Direct;
  if (terminfo_colours >= 256) return ColourDepth::Cube256;
  if (terminfo_colours >= 16) return ColourDepth::Ansi16;
  if (terminfo_colours >= 8) return ColourDepth::Ansi8;
  return ColourDepth::None;
}

int cube_index(uint32_t rgb) {
  return 16 + 36 * nearest_cube_level(rgb >> 16 & 0xFF) + 6 * nearest_cube_level(rgb >> 8 & 0xFF) +
         nearest_cube_level(rgb & 0xFF);
}

int ansi_index(int dos_colour) {
  // DOS bit 0 is blue and bit 2 red; ANSI has them the other way round.
  return (dos_colour & 0x0A) | (dos_colour & 1) << 2 | (dos_colour & 4) >> 2;
}

CellLook cell_look(uint8_t attribute, bool monochrome_mode, ColourDepth depth) {
  if (monochrome_mode) return monochrome_look(attribute, depth);
  int foreground = attribute & 15, background = attribute >> 4 & 7;
  bool blank = depth == ColourDepth::None && foreground == background;
  return {sgr(colour_parameters(foreground, background, depth), attribute & 0x80, false), blank};
}
