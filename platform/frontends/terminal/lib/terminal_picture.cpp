// Pictures through libchafa: one canvas configuration per terminal fit,
// a fresh canvas per encode, and a small cache, least recently sent out
// first, of the printed bytes.
#include "platform/frontends/terminal/lib/terminal_picture.h"

#include <chafa.h>

#include <algorithm>

#include "platform/video.h"

namespace {

// Kitty: delete every image with its data.
const char KITTY_DELETE_ALL[] = "\033_Ga=d,d=A\033\\";

ChafaCanvasMode canvas_mode(ColourDepth depth, PictureForm form) {
  if (form != PictureForm::Blocks) return CHAFA_CANVAS_MODE_TRUECOLOR;
  switch (depth) {
    case ColourDepth::Direct:
      return CHAFA_CANVAS_MODE_TRUECOLOR;
    case ColourDepth::Cube256:
      return CHAFA_CANVAS_MODE_INDEXED_240;
    case ColourDepth::Ansi16:
      return CHAFA_CANVAS_MODE_INDEXED_16;
    case ColourDepth::Ansi8:
      return CHAFA_CANVAS_MODE_INDEXED_8;
    case ColourDepth::None:
      break;
  }
  return CHAFA_CANVAS_MODE_FGBG;
}

ChafaPixelMode pixel_mode(PictureForm form) {
  switch (form) {
    case PictureForm::Sixel:
      return CHAFA_PIXEL_MODE_SIXELS;
    case PictureForm::Kitty:
      return CHAFA_PIXEL_MODE_KITTY;
    case PictureForm::Blocks:
      break;
  }
  return CHAFA_PIXEL_MODE_SYMBOLS;
}

ChafaCanvasConfig* make_config(const PictureEncoder& encoder) {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, encoder.fit.columns, encoder.fit.rows);
  chafa_canvas_config_set_cell_geometry(config, encoder.cell_width, encoder.cell_height);
  chafa_canvas_config_set_pixel_mode(config, pixel_mode(encoder.form));
  chafa_canvas_config_set_canvas_mode(config, canvas_mode(encoder.depth, encoder.form));
  // Every cell is sent: a skipped cell would keep what the other page left there.
  chafa_canvas_config_set_optimizations(config, CHAFA_OPTIMIZATION_REUSE_ATTRIBUTES);
  if (encoder.form == PictureForm::Blocks) {
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(symbols, ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_HALF |
                                                          CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_SPACE));
    chafa_canvas_config_set_symbol_map(config, symbols);
    chafa_symbol_map_unref(symbols);
  }
  return config;
}

// Character blocks come as rows ended by "\n"; the terminal is in raw mode,
// where a line feed does not return to the first column.
std::string with_carriage_returns(const char* text, size_t length) {
  std::string result;
  result.reserve(length + length / 64);
  for (size_t i = 0; i < length; i++) {
    if (text[i] == '\n') result += '\r';
    result += text[i];
  }
  return result;
}

void encode(PictureEncoder& encoder, const std::vector<uint32_t>& pixels, int width, int height,
            std::string& bytes) {
  encoder.rgba.resize(size_t(width) * height * 4);
  for (size_t i = 0; i < size_t(width) * height; i++) {
    encoder.rgba[4 * i] = uint8_t(pixels[i] >> 16);
    encoder.rgba[4 * i + 1] = uint8_t(pixels[i] >> 8);
    encoder.rgba[4 * i + 2] = uint8_t(pixels[i]);
    encoder.rgba[4 * i + 3] = 0xFF;
  }
  ChafaCanvas* canvas = chafa_canvas_new(encoder.config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, encoder.rgba.data(), width, height,
                               width * 4);
  GString* printed = chafa_canvas_print(canvas, encoder.term_info);
  if (encoder.form == PictureForm::Blocks)
    bytes = with_carriage_returns(printed->str, printed->len) + "\033[0m";
  else
    bytes.assign(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  encoder.encodes++;
}

}  // namespace

PictureFit picture_fit(int columns, int rows, int cell_width, int cell_height, PictureForm form) {
  if (form != PictureForm::Blocks) rows--;
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  double cell_shape = double(cell_width) / cell_height;  // width over height
  int columns_for_rows = int(rows * 4.0 / 3.0 / cell_shape + 0.5);
  if (columns_for_rows <= columns) return {std::max(columns_for_rows, 1), rows};
  return {columns, std::max(int(columns * cell_shape * 3.0 / 4.0 + 0.5), 1)};
}

uint64_t picture_hash(const uint32_t* pixels, int width, int height) {
  uint64_t hash = 0xCBF29CE484222325ull ^ (uint64_t(width) << 32 | uint32_t(height));
  for (size_t i = 0; i < size_t(width) * height; i++) hash = (hash ^ pixels[i]) * 0x100000001B3ull;
  return hash;
}

void picture_setup(PictureEncoder& encoder, PictureForm form, ColourDepth depth, char** envp) {
  encoder.form = form;
  encoder.depth = depth;
  ChafaTermDb* database = chafa_term_db_get_default();
  encoder.term_info = chafa_term_db_detect(database, envp);
  // The database does not know every terminal's picture and colour
  // sequences; the form was chosen from what the terminal answered.
  ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(database);
  chafa_term_info_supplement(encoder.term_info, fallback);
  chafa_term_info_unref(fallback);
  encoder.config = nullptr;
  encoder.uses = 0;
  encoder.encodes = 0;
  picture_resize(encoder, 80, 25, DEFAULT_CELL_WIDTH, DEFAULT_CELL_HEIGHT);
}

void picture_resize(PictureEncoder& encoder, int columns, int rows, int cell_width, int cell_height) {
  encoder.cell_width = cell_width > 0 ? cell_width : DEFAULT_CELL_WIDTH;
  encoder.cell_height = cell_height > 0 ? cell_height : DEFAULT_CELL_HEIGHT;
  encoder.fit = picture_fit(columns, rows, encoder.cell_width, encoder.cell_height, encoder.form);
  if (encoder.config) chafa_canvas_config_unref(encoder.config);
  encoder.config = make_config(encoder);
  for (CachedPicture& entry : encoder.cache) {
    entry.last_used = 0;
    entry.bytes.clear();
  }
}

void picture_release(PictureEncoder& encoder) {
  if (encoder.config) chafa_canvas_config_unref(encoder.config);
  if (encoder.term_info) chafa_term_info_unref(encoder.term_info);
  encoder.config = nullptr;
  encoder.term_info = nullptr;
}

const std::string& picture_bytes(PictureEncoder& encoder, const std::vector<uint32_t>& pixels, int width,
                                 int height) {
  uint64_t hash = picture_hash(pixels.data(), width, height);
  encoder.uses++;
  CachedPicture* victim = &encoder.cache[0];
  for (CachedPicture& entry : encoder.cache) {
    if (entry.last_used != 0 && entry.hash == hash) {
      entry.last_used = encoder.uses;
      return entry.bytes;
    }
    if (entry.last_used < victim->last_used) victim = &entry;
  }
  encode(encoder, pixels, width, height, victim->bytes);
  victim->hash = hash;
  victim->last_used = encoder.uses;
  return victim->bytes;
}

void picture_draw(PictureEncoder& encoder, std::string& out) {
  int width = 0, height = 0;
  video_scanout(encoder.pixels, &width, &height);
  if (width <= 0 || height <= 0 || encoder.pixels.size() < size_t(width) * height) return;
  const std::string& bytes = picture_bytes(encoder, encoder.pixels, width, height);
  if (encoder.form == PictureForm::Kitty) out += KITTY_DELETE_ALL;
  out += "\033[H";
  out += bytes;
}

void picture_remove(const PictureEncoder& encoder, std::string& out) {
  if (encoder.form == PictureForm::Kitty) out += KITTY_DELETE_ALL;
  out += "\033[0m\033[H\033[2J";
}
