// Pictures from and to the outside world: FITS (read and written by
// hand), PNG (libpng), PGM (by hand) and animated GIF (giflib). A picture
// read in is upright, row 0 at the top as viewers show it, with one real
// value per pixel; the header values that came with it are kept by FITS
// keyword. Files are mapped for their headers, not read whole: FITS and raw
// PGM pictures keep the file and read and turn samples into reals only as
// rows are asked for, so a picture costs memory for a row (or a block of
// rows for a pass down it), whatever the size of its file.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/kestrova_tool/host_files.h"

// How a picture's samples are stored.
enum class SampleType : uint8_t {
  Real,  // as reals in Picture::values
  U8,    // unsigned bytes
  U16,   // unsigned 16-bit, most significant byte first
  I16,   // signed 16-bit, big-endian, and the wider ones alike
  I32,
  I64,
  F32,  // IEEE reals, big-endian
  F64,
};

// Samples kept as the file stores them.
struct StoredSamples {
  SampleType type = SampleType::Real;  // Real: the picture is in `values`
  size_t offset = 0;                   // byte of the first stored row in the file
  bool bottom_first = false;           // rows stored from the bottom (FITS)
  double scale = 1, zero = 0;          // value = stored * scale + zero
  std::optional<long long> blank;      // integer stored where a pixel has no value
};

// A picture read from a file.
struct Picture {
  int width = 0, height = 0;  // pixels
  std::vector<float> values;  // row-major from the top left; NaN where a pixel has no value
  FileBytes file;             // the file, when the samples are read from it
  StoredSamples stored;       // where and how the samples lie in `file`
  std::string header_cards;   // a FITS picture's header cards up to END, 80 characters each
};

// Header values by keyword: OBJECT, DATE-OBS, NOTE, EXPTIME, FOCALLEN, ZPFACT1, ZPFACT2.
using HeaderValues = std::map<std::string, std::string>;

// Text pairs written into a PNG as tEXt chunks.
using TextChunks = std::vector<std::pair<std::string, std::string>>;

// One keyword written into a FITS header.
struct HeaderCard {
  std::string key;      // FITS keyword
  bool is_number;       // a real value rather than a string
  std::string text;     // the string value
  double number;        // the real value
  std::string comment;  // the card's comment
};

// Keywords of the two photometric factors, in FITS headers and PNG text.
constexpr const char* FACTOR1_KEY = "ZPFACT1";
constexpr const char* FACTOR2_KEY = "ZPFACT2";
// PNG text key of the note.
constexpr const char* PNG_NOTE_KEY = "Title";

// Largest picture read, in pixels.
constexpr long long MAX_PICTURE_PIXELS = 100000000;

enum class PictureKind { Fits, Png, Pgm, Gzip, Unknown };

PictureKind picture_kind(const FileBytes& bytes);

// `hdu` 0 takes the first HDU holding an image, n > 0 the n-th HDU (1 the
// primary). FITS and PGM take the file by value: the picture keeps it.
// Every size is checked before a byte of pixel data is touched.
bool read_fits(FileBytes bytes, const std::string& path, int hdu, Picture* picture, HeaderValues* header,
               std::string* error);
bool read_png(const FileBytes& bytes, const std::string& path, Picture* picture, HeaderValues* header,
              std::string* error);
bool read_pgm(FileBytes bytes, const std::string& path, Picture* picture, std::string* error);
// Bytes of stored samples a pass down a picture reads from its file at once.
constexpr size_t ROW_BLOCK_BYTES = 256 * 1024;
// Rows of a picture held for a pass down it: a block of upright rows read
// from the file in one piece (about ROW_BLOCK_BYTES), so that a large
// picture costs few reads and no more memory than the block.
struct RowBlock {
  int first_y = 0, rows = 0;   // upright rows held
  int first_x = 0, count = 0;  // their pixels held, from first_x
  Bytes stored;                // the samples as the file has them, from the first stored row's pixel first_x
};
// Pixels first_x .. first_x + count - 1 of upright row `y` as reals, NaN
// where a pixel has no value; the pixels must lie in the picture. With a
// `block`, a pass down the picture reads the rows below in the same piece.
void picture_row(const Picture& picture, int y, int first_x, int count, float* out,
                 RowBlock* block = nullptr);
// True when no pixel can lack a value: integer samples as stored, without a BLANK.
bool every_pixel_has_value(const Picture& picture);
// Largest BZERO of whole samples: their values and a bin row's sums stay well within 32 bits.
constexpr double MOST_WHOLE_ZERO = 65536;
// True when every pixel's value is a whole number of at most 18 bits: samples
// of at most 16 bits without a BLANK, BSCALE 1 and a whole BZERO of at most
// MOST_WHOLE_ZERO (as cameras write unsigned 16-bit samples, BZERO 32768).
bool whole_samples(const Picture& picture);
// Pixels first_x .. first_x + count - 1 of upright row `y` of a picture with
// whole_samples, the same values picture_row gives, through `block` (which
// reads the rows below as well); false when the file was cut short after it
// was checked, and none of the row's pixels has a value.
bool picture_whole_row(const Picture& picture, int y, int first_x, int count, RowBlock* block, int32_t* out);
// Any of the three, told apart by their first bytes.
bool read_picture(const std::string& path, int hdu, Picture* picture, HeaderValues* header,
                  std::string* error);

// An 8-bit image of `width` x `height` bytes given from the top, stored
// bottom row first as FITS has it; a string card longer than a card holds
// continues over further cards.
bool encode_fits(int width, int height, const uint8_t* upright_pixels, const std::vector<HeaderCard>& cards,
                 Bytes* out, std::string* error);
// 8-bit PNG, 1 channel (grey) or 3 (RGB), rows from the top.
bool encode_png(int width, int height, int channels, const uint8_t* pixels, const TextChunks& texts,
                Bytes* out, std::string* error);
// Endless animated GIF of equal frames of palette indices, each shown `delay_cs` centiseconds.
bool encode_gif(int width, int height, const std::vector<Bytes>& frames, const uint8_t (*palette)[3],
                int delay_cs, Bytes* out, std::string* error);
