// The graphics screen in DEC sixels: the screen at a whole scale that fits
// the terminal, with the colours of the screen's palette as colour
// registers, its own pixels and colours (no dithering, no resampling to
// the terminal's size). The first picture is sent whole; after it, each
// update is one sixel image from the first to the last cell row that
// changed, each colour it uses defined once, and the six-row bands with
// nothing to paint left empty. Each band is painted colour by colour, in
// the order (darkest, brightest or most frequent first) and the way that
// takes fewest characters: only the pixels that changed (the others left
// unpainted keep what the terminal shows), the band whole, or the changed
// ones with runs going on over unchanged pixels that their own colour's
// pass paints again. A colour's runs go on over pixels that a later pass
// paints over, so the picture shown is always exactly the screen's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/frontends/terminal/lib/terminal_picture.h"
#include "platform/frontends/terminal/lib/terminal_pixels.h"

// The largest whole scale of a sixel picture (a cell size the terminal
// misreports must not make pictures of millions of pixels).
constexpr int MAX_SIXEL_SCALE = 8;

// The size of a sixel picture: output pixel (X, Y) shows source pixel
// (X * source_width / width, Y * source_height / height).
struct SixelScale {
  int width, height;                // output pixels
  int source_width, source_height;  // the screen's pixels
};
// The screen at the largest whole scale across that fits area_width x
// area_height pixels, 4:3 tall: square-pixel screens (640 x 480) at the
// same whole scale down, the others (320 x 200, 640 x 350, 720 x 348) with
// rows repeated as evenly as 4:3 needs, so no pixel is lost. A terminal too
// small for the screen's own width gets the largest 4:3 size that fits.
// The scale is MAX_SIXEL_SCALE at most.
SixelScale sixel_scale(int width, int height, int area_width, int area_height);

// The screen's colours: each pixel as an index into at most 256 colours.
struct IndexedPicture {
  int width, height;              // pixels
  std::vector<uint8_t> index;     // colour index of each pixel
  std::vector<uint32_t> palette;  // 0xRRGGBB of each index, in order of first use
};
// Indexes the pixels. Colours already in the palette keep their index, so
// a colour keeps its sixel colour register from picture to picture (on a
// terminal whose registers all images share, a register given a new colour
// would recolour the pictures already shown); only a picture that needs
// more than the room left starts a new palette.
void index_picture(const uint32_t* pixels, int width, int height, IndexedPicture& picture);

// One sixel image of the output pixels [x, x + width) x [y, y + height) of
// the picture at `scale`, with the colours it paints as its colour
// registers: every pixel, or with `changed` (a flag per screen pixel) only
// those that changed; pixels left unpainted keep what the terminal showed.
void sixel_encode(const IndexedPicture& picture, SixelScale scale, PixelRect output,
                  const std::vector<uint8_t>* changed, std::string& out);

// The bytes of one sixel update, kept: blinking goes from one page to the
// other and back, and each way costs the same bytes every time.
struct SixelUpdate {
  uint64_t from, to;    // picture_hash of the picture shown before (0: none) and after
  size_t palette_size;  // colours in the palette when it was made
  uint64_t last_used;   // the use count when last sent; 0 for an empty slot
  std::string bytes;    // what was sent
};

struct SixelPicture {
  int columns, rows;                        // the terminal's size in cells
  int cell_width, cell_height;              // pixels of a cell
  bool shown;                               // the terminal shows shown_pixels
  int width, height;                        // size of shown_pixels
  std::vector<uint32_t> shown_pixels;       // the picture on the terminal
  uint64_t shown_hash;                      // picture_hash of shown_pixels
  IndexedPicture indexed;                   // the picture being sent, and the palette
  SixelUpdate updates[PICTURE_CACHE_SIZE];  // updates sent lately
  uint64_t uses;                            // updates sent so far
  int transmits, patches;                   // whole pictures and updates sent, for tests and benchmarks
  int encodes;                              // updates made rather than taken from the kept ones
};

void sixel_setup(SixelPicture& picture, int columns, int rows, int cell_width, int cell_height);
// Appends what brings the terminal from the picture it shows to these
// pixels (nothing when they are the same).
void sixel_draw(SixelPicture& picture, const std::vector<uint32_t>& pixels, int width, int height,
                std::string& out);
// The terminal was cleared: the next picture is sent whole.
void sixel_forget(SixelPicture& picture);
