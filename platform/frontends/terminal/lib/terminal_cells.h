// The graphics screen as character cells, for terminals that show no
// pixels (and for tmux): the character-block form of terminal_picture.h
// (BLOCK_FORM), whose rule holds on every terminal. A grid of cells is composed in three layers:
// libchafa's block symbols for the picture; the marks the graphics library
// drew (the arms of the cross-hair) as a line character at their cell, in
// a colour that stands out from the picture there; and every text still
// whole on the screen as real characters at the cells its pixels fall on,
// in its colour on the picture's local background, the other cells under
// its pixels left blank. Texts on the same pixel line form one line of
// cells; when an earlier line already holds those cells (lines 8 pixels
// apart can fall on one row) the line moves to the nearest free row.
// Only the cells that differ from what the terminal shows are sent: a cell
// of a text or a mark whenever it looks different, a cell of the picture
// only where the screen's pixels under it really changed against the noise
// of the two screens (terminal_cell_changes.h), so that the noise of a sky
// stretched to full contrast does not resend every cell at each blink
// switch while a faint change does show. Such a cell is drawn so that the
// change shows: a change fainter than STRONG_CHANGE is drawn that strong,
// the cell's colours moved in the direction of the change by half the
// shortfall on each picture, and the cell never looks like the one it
// replaces. A cell drawn stronger whose pixels then stay as they are (the
// cross-hair moved on over a still picture) is drawn as it is at the next
// picture.
// Grey cells are written as the 256-colour palette's greys even in direct
// colour: the palette's 30 greys are exact there and take half the bytes.
// Whoever drops bytes of a picture before they reached the terminal calls
// cells_forget, so that the next picture is sent whole.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/frontends/terminal/lib/terminal_colours.h"
#include "platform/frontends/terminal/lib/terminal_picture.h"
#include "platform/graphics.h"

typedef struct ChafaCanvasConfig ChafaCanvasConfig;

// The terminal's own colour, in place of a palette index or 0xRRGGBB.
constexpr int32_t DEFAULT_COLOUR = -1;
// The mean of a cell that shows a text or a mark: such a cell is always exact.
constexpr uint32_t OVERLAY_MEAN = 0xFF000000;
// Difference of a channel less the brightness (0 ... 255) of the mean colour
// under a cell of the picture from which the cell is sent again: a new hue.
constexpr int VISIBLE_CHANGE = 24;
// Smallest difference of brightness (0 ... 255) between two colours of a cell that shows.
constexpr int VISIBLE_STEP = 8;
// Smallest change of the mean brightness (0 ... 255) a changed cell of the
// picture is drawn with: a fainter change is drawn this strong.
constexpr int STRONG_CHANGE = 40;

struct BlockCell {
  char32_t code_point;  // the character shown
  int32_t fg, bg;  // 0xRRGGBB in direct colour, else a palette index; DEFAULT_COLOUR for the terminal's own
};

struct CellGrid {
  int columns, rows;             // size; 0 x 0 when nothing is known
  std::vector<BlockCell> cells;  // row by row
  std::vector<uint32_t> means;   // mean 0xRRGGBB of the screen pixels under each cell, or OVERLAY_MEAN
  int width, height;             // of the screen under the cells, pixels
  std::vector<uint32_t> pixels;  // the screen under the cells (0xRRGGBB), texts painted out
};

struct CachedCells {
  uint64_t hash;       // picture_hash of the pixels encoded
  uint64_t last_used;  // use count when last asked for; 0 for an empty slot
  CellGrid grid;       // libchafa's cells for them
};

struct BlockPicture {
  ColourDepth depth;                      // colours the terminal shows
  int terminal_columns;                   // width of the terminal (the cursor wraps past it)
  int cell_width, cell_height;            // pixels of one terminal cell
  PictureFit fit;                         // cells the picture covers, from the top-left
  ChafaCanvasConfig* config;              // libchafa's settings for the fit
  CachedCells cache[PICTURE_CACHE_SIZE];  // the pictures of the last screens, before texts and marks
  uint64_t uses;                          // pictures asked for so far
  int encodes;                            // pictures libchafa actually made
  CellGrid shown;                         // what the terminal shows now, and the pixels its cells show
  std::vector<uint8_t> drawn_stronger;    // 1 where a cell shown was drawn stronger than its pixels
  std::vector<uint32_t> scanout;          // the screen as scanned out
  std::vector<uint32_t> pixels;           // the same with the texts' areas painted over
  std::vector<uint8_t> rgba;              // the same as libchafa takes it
};

void cells_setup(BlockPicture& picture, ColourDepth depth);
// A new terminal size: the picture is fitted again, the cache emptied and the terminal's cells forgotten.
void cells_resize(BlockPicture& picture, int columns, int rows, int cell_width, int cell_height);
void cells_release(BlockPicture& picture);
// The terminal shows something else now: the next picture is sent whole.
void cells_forget(BlockPicture& picture);

// The grid for a screen of these pixels (0xRRGGBB) with these texts and marks on it.
void cells_compose(BlockPicture& picture, const std::vector<uint32_t>& pixels, int width, int height,
                   const std::vector<DrawnText>& texts, const std::vector<DrawnMark>& marks, CellGrid& grid);
// Appends what brings the terminal from the cells it shows to `grid`, and
// remembers what it shows then: the cells sent, and under them grid's pixels.
void cells_send(BlockPicture& picture, const CellGrid& grid, std::string& out);
// Appends what shows these pixels of the graphics screen with the
// library's texts and marks on them: the cells that changed.
void cells_show(BlockPicture& picture, const std::vector<uint32_t>& pixels, int width, int height,
                std::string& out);
// The same for the current graphics screen, scanned out.
void cells_draw(BlockPicture& picture, std::string& out);

// The terminal colour nearest an 0xRRGGBB colour at a depth.
int32_t terminal_colour(uint32_t rgb, ColourDepth depth);
