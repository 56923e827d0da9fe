// The PNG encoder, through libpng writing into memory. libpng reports an
// error by a long jump back into png_encode, so everything that lives
// across one is kept in png_encode's frame or in the stream it hands over.
#include "platform/png_encoder.h"

#include <png.h>

#include <csetjmp>

namespace {

// State shared with libpng's callbacks.
struct PngOutput {
  std::vector<uint8_t>* bytes;  // the file made so far
  std::string message;          // libpng's last error
};

void on_error(png_structp png, png_const_charp message) {
  static_cast<PngOutput*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void write_bytes(png_structp png, png_bytep data, size_t length) {
  std::vector<uint8_t>* bytes = static_cast<PngOutput*>(png_get_io_ptr(png))->bytes;
  bytes->insert(bytes->end(), data, data + length);
}

void flush_bytes(png_structp) {}

// The texts as libpng takes them; they point into `texts`.
std::vector<png_text> text_chunks(const PngTexts& texts) {
  std::vector<png_text> chunks(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    chunks[i] = png_text{};
    chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[i].key = const_cast<char*>(texts[i].first.c_str());
    chunks[i].text = const_cast<char*>(texts[i].second.c_str());
    chunks[i].text_length = texts[i].second.size();
  }
  return chunks;
}

void write_body(png_structp png, png_infop info, int width, int height, int channels, const uint8_t* pixels,
                const std::vector<png_text>& texts) {
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * channels);
  png_write_end(png, info);
}

}  // namespace

bool png_encode(int width, int height, int channels, const uint8_t* pixels, const PngTexts& texts,
                std::vector<uint8_t>* out, std::string* error) {
  out->clear();
  if (channels != 1 && channels != 3) {
    *error = "a PNG picture has 1 or 3 samples a pixel, not " + std::to_string(channels);
    return false;
  }
  PngOutput output{out, ""};
  std::vector<png_text> chunks = text_chunks(texts);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &output, write_bytes, flush_bytes);
    write_body(png, info, width, height, channels, pixels, chunks);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    out->clear();
    *error = info ? output.message : std::string("out of memory");
  }
  return ok;
}
