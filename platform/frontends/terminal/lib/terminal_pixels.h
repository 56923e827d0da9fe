// The graphics screen as pixels on the terminal, in sixels or as kitty
// images, sending only what changed. Both keep the emulated screen's own
// pixels and colours (no dithering, no resampling to the terminal's size):
//  - Sixel: the screen at a whole scale that fits the terminal, with the
//    colours of the screen's palette as colour registers. After the first
//    picture only the cell-aligned rectangles whose pixels changed are sent
//    again, each as a sixel image of its own at its cell.
//  - Kitty: each distinct picture is sent once, under an image id, and
//    shown again by placing that id; a picture that differs from the one on
//    show in a small part is patched in place (the image's frame edited).
//    The terminal scales the image to the cells of the 4:3 fit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/frontends/terminal/lib/terminal_picture.h"

// Pixels of a kitty tile when finding what changed.
constexpr int KITTY_TILE = 16;
// Base64 bytes in one chunk of a kitty transfer.
constexpr int KITTY_CHUNK_BYTES = 4096;
// The largest whole scale of a sixel picture (a cell size the terminal
// misreports must not make pictures of millions of pixels).
constexpr int MAX_SIXEL_SCALE = 8;
// A picture whose changed part is larger than this share of it (in
// sixteenths) is sent whole.
constexpr int PATCH_LIMIT_SIXTEENTHS = 6;

struct PixelRect {
  int x, y, width, height;  // in the units of the grid it was found on
  bool operator==(const PixelRect&) const = default;
};

// The part of the picture one grid step covers, along one axis: first and
// last source pixel, inclusive.
struct SourceSpan {
  int first, last;  // source pixels of the step
};

// The steps of a grid whose pixels differ between two pictures of
// width x height, merged into rectangles: runs of steps along each row of
// the grid, joined with the same run on the rows below.
std::vector<PixelRect> changed_rects(const uint32_t* before, const uint32_t* after, int width,
                                     const std::vector<SourceSpan>& columns,
                                     const std::vector<SourceSpan>& rows);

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
// the picture at `scale`, with the picture's palette as its colour
// registers; pixels left unpainted keep what the terminal showed.
void sixel_encode(const IndexedPicture& picture, SixelScale scale, PixelRect output, std::string& out);

// The kitty commands.
void kitty_transmit(uint32_t id, const uint32_t* pixels, int width, int height, std::string& out);
void kitty_patch(uint32_t id, const uint32_t* pixels, int width, PixelRect rect, std::string& out);
void kitty_place(uint32_t id, int columns, int rows, std::string& out);
void kitty_delete_placements(uint32_t id, std::string& out);
void kitty_free(uint32_t id, std::string& out);

// A kitty image the terminal holds.
struct KittyImage {
  uint64_t hash;       // picture_hash of its pixels; 0 for an empty slot
  uint32_t id;         // its image id
  uint64_t last_used;  // the use count when last shown
};

// The bytes of one sixel update, kept: blinking goes from one page to the
// other and back, and each way costs the same bytes every time.
struct SixelUpdate {
  uint64_t from, to;    // picture_hash of the picture shown before (0: none) and after
  size_t palette_size;  // colours in the palette when it was made
  uint64_t last_used;   // the use count when last sent; 0 for an empty slot
  int rects;            // sixel images in it
  std::string bytes;    // what was sent
};

struct PixelPictures {
  PictureForm form;                         // Sixel or Kitty
  int columns, rows;                        // the terminal's size in cells
  int cell_width, cell_height;              // pixels of a cell
  bool shown;                               // the terminal shows shown_pixels
  int width, height;                        // size of shown_pixels
  std::vector<uint32_t> shown_pixels;       // the picture on the terminal
  uint32_t shown_id;                        // kitty: the image placed, 0 for none
  KittyImage images[PICTURE_CACHE_SIZE];    // kitty: images the terminal holds
  uint64_t uses;                            // kitty: pictures shown so far
  uint32_t next_id;                         // kitty: the id the next new image gets
  uint64_t shown_hash;                      // picture_hash of shown_pixels
  IndexedPicture indexed;                   // sixel: the picture being sent, and the palette
  SixelUpdate updates[PICTURE_CACHE_SIZE];  // sixel: updates sent lately
  int transmits, patches, placements;       // counts of what was sent, for tests and benchmarks
  int encodes;                              // sixel updates made rather than taken from the kept ones
};

void pixels_setup(PixelPictures& pictures, PictureForm form, int columns, int rows, int cell_width,
                  int cell_height);
// Appends what brings the terminal from the picture it shows to these
// pixels (nothing when they are the same).
void pixels_draw(PixelPictures& pictures, const std::vector<uint32_t>& pixels, int width, int height,
                 std::string& out);
// The terminal was cleared: the next picture is sent whole (kitty: placed again).
void pixels_forget(PixelPictures& pictures);
// Appends what takes the picture off the terminal; kitty keeps the images.
void pixels_remove(PixelPictures& pictures, std::string& out);
