// What every form of picture of the graphics screen shares: the forms a
// terminal can show, the 4:3 fit of the picture inside the terminal, from
// the top-left, and a hash of the screen's pixels under which a picture
// that comes back (the two pages of blink mode) is found again. Character
// blocks are made by terminal_cells.h, sixels and kitty images of the
// screen's own pixels by terminal_pixels.h.
#pragma once
#include <cstdint>

enum class PictureForm : uint8_t {
  Blocks,  // character blocks with colours
  Sixel,   // DEC sixel graphics
  Kitty,   // kitty graphics protocol
};

// Cell size assumed when the terminal does not report it (pixels).
constexpr int DEFAULT_CELL_WIDTH = 10, DEFAULT_CELL_HEIGHT = 20;
// Pictures kept for a screen that comes back.
constexpr int PICTURE_CACHE_SIZE = 4;

struct PictureFit {
  int columns, rows;  // terminal cells the picture covers
};

// The largest 4:3 picture that fits the terminal. A pixel picture leaves the
// last row free, since reaching it would scroll the terminal.
PictureFit picture_fit(int columns, int rows, int cell_width, int cell_height, PictureForm form);

// A hash of the pixels and their size, independent of where they came from.
uint64_t picture_hash(const uint32_t* pixels, int width, int height);
