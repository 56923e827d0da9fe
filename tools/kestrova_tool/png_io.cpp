// PNG pictures through libpng from memory, and to memory through the
// program's one PNG encoder (platform/png_encoder.h). Any PNG is read: palette
// and low bit depths are expanded, alpha is dropped, colour becomes the
// luminance 0.2126 R + 0.7152 G + 0.0722 B, and 16-bit samples keep their
// precision; values are taken as stored (no gamma). tEXt chunks give the
// header values. libpng reports errors by a long jump, so everything that
// lives across one is kept in the caller's frame. Crafted files are held in
// bounds by libpng's limits on chunk sizes and by checking the picture's
// size against what the file's compressed data can hold before any
// picture memory is taken.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/png_encoder.h"
#include "tools/kestrova_tool/pictures.h"

namespace {

// State shared with libpng's callbacks.
struct PngStream {
  const FileBytes* input;  // the file read
  size_t position;         // next byte of input to hand out
  std::string message;     // libpng's last error
  bool truncated;          // the file ended before libpng was done
};

void on_error(png_structp png, png_const_charp message) {
  static_cast<PngStream*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep data, size_t length) {
  PngStream* stream = static_cast<PngStream*>(png_get_io_ptr(png));
  if (!read_file_bytes(*stream->input, stream->position, length, data)) {
    stream->truncated = true;
    png_error(png, "the file ends early");
  }
  stream->position += length;
}

// Largest ancillary chunk (text, profile) kept, compressed or not, in bytes.
constexpr png_alloc_size_t MAX_CHUNK_BYTES = 1 << 21;
// Most ancillary chunks kept: text chunks inflate to MAX_CHUNK_BYTES each,
// so this bounds the memory a file of many small compressed ones can take.
constexpr png_uint_32 MAX_KEPT_CHUNKS = 32;
// Largest width or height read.
constexpr png_uint_32 MAX_SIDE = 1000000;
// Deflate turns one byte into at most about 1032; a picture needing more
// bytes than the file's size times this cannot be in the file.
constexpr double MAX_INFLATE_RATIO = 1100.0;

void set_read_limits(png_structp png) {
  png_set_user_limits(png, MAX_SIDE, MAX_SIDE);
  png_set_chunk_malloc_max(png, MAX_CHUNK_BYTES);
  png_set_chunk_cache_max(png, MAX_KEPT_CHUNKS);
}

// One sample of row `row` at `index`, 8 or 16 bits.
double sample(const uint8_t* row, size_t index, int bit_depth) {
  if (bit_depth == 16) return row[2 * index] * 256.0 + row[2 * index + 1];
  return row[index];
}

// Turns one decoded row into values.
void row_values(const uint8_t* row, png_uint_32 width, int channels, int bit_depth, float* values) {
  for (png_uint_32 x = 0; x < width; ++x) {
    double value = channels >= 3 ? 0.2126 * sample(row, x * channels, bit_depth) +
                                       0.7152 * sample(row, x * channels + 1, bit_depth) +
                                       0.0722 * sample(row, x * channels + 2, bit_depth)
                                 : sample(row, x * channels, bit_depth);
    values[x] = static_cast<float>(value);
  }
}

// Reads the picture once libpng's jump target is set; every object it fills
// lives in the caller. Rows go straight into the values, but an interlaced
// picture needs all its rows before the last pass.
void read_png_body(png_structp png, png_infop info, size_t file_size, Bytes* rows, Picture* picture,
                   HeaderValues* header) {
  png_read_info(png, info);
  int color_type = png_get_color_type(png, info);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
  png_set_strip_alpha(png);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (static_cast<long long>(width) * height > MAX_PICTURE_PIXELS) png_error(png, "the image is too large");
  size_t row_bytes = png_get_rowbytes(png, info);
  if (static_cast<double>(row_bytes) * height > MAX_INFLATE_RATIO * static_cast<double>(file_size))
    png_error(png, "the file is too small for its image size");
  int channels = png_get_channels(png, info), bit_depth = png_get_bit_depth(png, info);
  picture->width = static_cast<int>(width);
  picture->height = static_cast<int>(height);
  picture->values.assign(static_cast<size_t>(width) * height, 0.0f);
  picture->stored = StoredSamples{};
  bool interlaced = passes > 1;
  rows->assign(row_bytes * (interlaced ? height : 1), 0);
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      uint8_t* row = rows->data() + (interlaced ? y * row_bytes : 0);
      png_read_row(png, row, nullptr);
      if (pass == passes - 1)
        row_values(row, width, channels, bit_depth, picture->values.data() + static_cast<size_t>(y) * width);
    }
  }
  png_read_end(png, info);
  png_textp texts = nullptr;
  int count = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < count; ++i)
    (*header)[std::strcmp(texts[i].key, PNG_NOTE_KEY) == 0 ? "NOTE" : texts[i].key] = texts[i].text;
}

// Walks the chunks before libpng sees them: none may run past the end of
// the file or, IDAT apart, be larger than the tool keeps; libpng would
// otherwise take memory for the length a chunk claims.
bool check_chunks(const FileBytes& bytes, std::string* reason) {
  size_t position = 8;
  if (bytes.size() < position) {
    *reason = "not a PNG file";
    return false;
  }
  while (bytes.size() - position >= 8) {
    uint8_t head[8];
    if (!read_file_bytes(bytes, position, sizeof head, head)) break;
    uint32_t length = static_cast<uint32_t>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
    bool is_data = std::memcmp(head + 4, "IDAT", 4) == 0;
    if (static_cast<uint64_t>(length) + 12 > bytes.size() - position) {
      *reason = "truncated: a chunk runs past the end of the file";
      return false;
    }
    if (!is_data && length > MAX_CHUNK_BYTES) {
      *reason = "a chunk of " + std::to_string(length) + " bytes is larger than the tool reads";
      return false;
    }
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    position += 12 + static_cast<size_t>(length);
  }
  return true;
}

}  // namespace

bool read_png(const FileBytes& bytes, const std::string& path, Picture* picture, HeaderValues* header,
              std::string* error) {
  std::string reason;
  if (!check_chunks(bytes, &reason)) {
    *error = file_error(path, reason);
    return false;
  }
  PngStream stream{&bytes, 0, "", false};
  Bytes rows;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &stream, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = file_error(path, "out of memory");
    return false;
  }
  bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &stream, read_bytes);
    set_read_limits(png);
    read_png_body(png, info, bytes.size(), &rows, picture, header);
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok && stream.truncated) *error = file_error(path, "truncated: the file ends early");
  if (!ok && !stream.truncated) *error = file_error(path, "not a readable PNG file: " + stream.message);
  return ok;
}

bool encode_png(int width, int height, int channels, const uint8_t* pixels, const TextChunks& texts,
                Bytes* out, std::string* error) {
  std::string reason;
  if (png_encode(width, height, channels, pixels, texts, out, &reason)) return true;
  *error = "cannot build the PNG file: " + reason;
  return false;
}
