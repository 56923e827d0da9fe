// The graphics screen as a terminal picture, made by libchafa in the best
// form the terminal shows: kitty graphics, sixels, or character blocks in
// colour. The picture keeps the 4:3 shape of the PC's screen, whatever its
// resolution, and is as large as the terminal allows, from the top-left.
// Encoding costs far more than sending, so each distinct screen content is
// encoded once: the encoder keeps the bytes of the last few pictures under
// a hash of their pixels, and a picture that comes back (the two pages of
// blink mode) is sent again from there.
// The front end itself takes only the fit and the hash from here: it draws
// character blocks with terminal_cells.h, and sixels and kitty images of
// the screen's own pixels with terminal_pixels.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/frontends/terminal/lib/terminal_colours.h"

typedef struct ChafaTermInfo ChafaTermInfo;
typedef struct ChafaCanvasConfig ChafaCanvasConfig;

enum class PictureForm : uint8_t {
  Blocks,  // character blocks with colours
  Sixel,   // DEC sixel graphics
  Kitty,   // kitty graphics protocol
};

// Cell size assumed when the terminal does not report it (pixels).
constexpr int DEFAULT_CELL_WIDTH = 10, DEFAULT_CELL_HEIGHT = 20;
// Pictures whose bytes are kept.
constexpr int PICTURE_CACHE_SIZE = 4;

struct PictureFit {
  int columns, rows;  // terminal cells the picture covers
};

// The largest 4:3 picture that fits the terminal. A pixel picture leaves the
// last row free, since reaching it would scroll the terminal.
PictureFit picture_fit(int columns, int rows, int cell_width, int cell_height, PictureForm form);

// A hash of the pixels and their size, independent of where they came from.
uint64_t picture_hash(const uint32_t* pixels, int width, int height);

struct CachedPicture {
  uint64_t hash;       // picture_hash of the pixels
  uint64_t last_used;  // encoder's use count when last sent; 0 for an empty slot
  std::string bytes;   // what the terminal is sent for it
};

struct PictureEncoder {
  PictureForm form;                         // the kind of picture made
  ColourDepth depth;                        // colours for character blocks
  int cell_width, cell_height;              // pixels of one terminal cell
  PictureFit fit;                           // cells the picture covers
  ChafaTermInfo* term_info;                 // the terminal's sequences for libchafa
  ChafaCanvasConfig* config;                // canvas settings for the current fit
  CachedPicture cache[PICTURE_CACHE_SIZE];  // the last pictures sent
  uint64_t uses;                            // pictures asked for so far
  int encodes;                              // pictures actually encoded
  std::vector<uint32_t> pixels;             // scan-out of the screen
  std::vector<uint8_t> rgba;                // the scan-out as libchafa takes it
};

// Sets the encoder up for a terminal; `envp` is the environment libchafa
// reads the terminal's name from.
void picture_setup(PictureEncoder& encoder, PictureForm form, ColourDepth depth, char** envp);
// A new terminal size: the picture is fitted again and the cache emptied.
void picture_resize(PictureEncoder& encoder, int columns, int rows, int cell_width, int cell_height);
void picture_release(PictureEncoder& encoder);
// The bytes for these pixels (0xRRGGBB), from the cache or freshly encoded.
const std::string& picture_bytes(PictureEncoder& encoder, const std::vector<uint32_t>& pixels, int width,
                                 int height);
// Appends what shows the current graphics screen: the scan-out, then its
// picture from the top-left.
void picture_draw(PictureEncoder& encoder, std::string& out);
// Appends what removes a picture from the terminal (before text comes back).
void picture_remove(const PictureEncoder& encoder, std::string& out);
