// Text attributes as terminal renditions. A colour attribute (background
// × 16 + foreground, bit 7 blink) is shown in the 16 DOS colours as
// exactly as the terminal allows: direct colour, else the nearest of the
// 256-colour cube, else the 16 (or 8) ANSI colours; the terminal's own
// palette is never changed. In the monochrome text mode the attribute is
// read as the monochrome adapter does: normal, bright, underlined,
// reverse or invisible.
#pragma once
#include <cstdint>
#include <string>

enum class ColourDepth : uint8_t {
  None,     // no colours: bold, underline and reverse only
  Ansi8,    // 8 colours; bright foregrounds as bold
  Ansi16,   // 16 colours
  Cube256,  // the 256-colour palette
  Direct,   // 24-bit colour
};

// The depth to use: direct when COLORTERM says truecolor or 24bit, else by
// the number of colours the terminal description reports.
ColourDepth colour_depth_for(const char* colorterm, int terminfo_colours);

// The 16 DOS colours, 0xRRGGBB.
extern const uint32_t DOS_RGB[16];
// The nearest entry of the 6 × 6 × 6 cube (16 ... 231) of the 256-colour palette.
int cube_index(uint32_t rgb);
// The ANSI colour number (0 ... 15) of a DOS colour: the two orders differ
// in red and blue.
int ansi_index(int dos_colour);

struct CellLook {
  std::string sgr;  // the complete rendition, "\033[0;...m"
  bool blank;       // the character is not to be shown (invisible attribute)
};

// How a cell with this attribute is drawn.
CellLook cell_look(uint8_t attribute, bool monochrome_mode, ColourDepth depth);
