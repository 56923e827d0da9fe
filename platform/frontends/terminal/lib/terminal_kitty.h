// The graphics screen as kitty images, of the screen's own pixels: each
// distinct picture is sent once, under an image id, and shown again by
// placing that id; a picture that differs from the one on show in a small
// part is patched in place (the image's frame edited). The terminal
// scales the image to the cells of the 4:3 fit. Every kitty escape of the
// front end is made here: the images' data (zlib-compressed RGB in base64
// chunks, made in kitty_with_data), placements, deletions, and freeing
// every image at a new start and at exit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/frontends/terminal/lib/terminal_picture.h"
#include "platform/frontends/terminal/lib/terminal_pixels.h"

// Pixels of a kitty tile when finding what changed.
constexpr int KITTY_TILE = 16;
// Base64 bytes in one chunk of a kitty transfer.
constexpr int KITTY_CHUNK_BYTES = 4096;
// A picture whose changed part is larger than this share of it (in
// sixteenths) is sent whole.
constexpr int PATCH_LIMIT_SIXTEENTHS = 6;
// Frees every image the program left in the terminal.
constexpr const char KITTY_FREE_ALL[] = "\033_Ga=d,d=A,q=2\033\\";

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

struct KittyPicture {
  int columns, rows;                      // the terminal's size in cells
  int cell_width, cell_height;            // pixels of a cell
  bool shown;                             // the terminal shows shown_pixels
  int width, height;                      // size of shown_pixels
  std::vector<uint32_t> shown_pixels;     // the picture on the terminal
  uint32_t shown_id;                      // the image placed, 0 for none
  KittyImage images[PICTURE_CACHE_SIZE];  // images the terminal holds
  uint64_t uses;                          // pictures shown so far
  uint32_t next_id;                       // the id the next new image gets
  int transmits, patches, placements;     // counts of what was sent, for tests and benchmarks
};

// Forgets every image (the caller frees them in the terminal: KITTY_FREE_ALL).
void kitty_setup(KittyPicture& picture, int columns, int rows, int cell_width, int cell_height);
// Appends what brings the terminal from the picture it shows to these
// pixels (nothing when they are the same).
void kitty_draw(KittyPicture& picture, const std::vector<uint32_t>& pixels, int width, int height,
                std::string& out);
// The terminal was cleared: the next picture is placed again.
void kitty_forget(KittyPicture& picture);
// Appends what takes the picture off the terminal; the images are kept.
void kitty_remove(KittyPicture& picture, std::string& out);
