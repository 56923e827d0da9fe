// The kitty commands and the images the terminal holds.
#include "platform/frontends/terminal/lib/terminal_kitty.h"

#include <zlib.h>

#include <algorithm>

namespace {

// What the terminal shows of kitty images: one per process.
KittyPicture terminal_kitty;

const char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_base64(const uint8_t* data, size_t length, std::string& out) {
  for (size_t i = 0; i < length; i += 3) {
    uint32_t group = uint32_t(data[i]) << 16;
    if (i + 1 < length) group |= uint32_t(data[i + 1]) << 8;
    if (i + 2 < length) group |= data[i + 2];
    out += BASE64[group >> 18 & 63];
    out += BASE64[group >> 12 & 63];
    out += i + 1 < length ? BASE64[group >> 6 & 63] : '=';
    out += i + 2 < length ? BASE64[group & 63] : '=';
  }
}

std::string zlib_compress(const uint8_t* data, size_t length) {
  uLongf size = compressBound(uLong(length));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, data, uLong(length), Z_DEFAULT_COMPRESSION) !=
      Z_OK)
    return {};
  packed.resize(size);
  return packed;
}

// RGB bytes of a rectangle of the pixels.
std::vector<uint8_t> rgb_bytes(const uint32_t* pixels, int width, PixelRect rect) {
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t(rect.width) * rect.height * 3);
  for (int y = rect.y; y < rect.y + rect.height; y++)
    for (int x = rect.x; x < rect.x + rect.width; x++) {
      uint32_t pixel = pixels[size_t(y) * width + x];
      rgb.push_back(uint8_t(pixel >> 16));
      rgb.push_back(uint8_t(pixel >> 8));
      rgb.push_back(uint8_t(pixel));
    }
  return rgb;
}

// A kitty command carrying data: `keys` on the first chunk, the payload
// (compressed, base64) cut into chunks. The one place the images' data is encoded.
void kitty_with_data(const std::string& keys, const std::vector<uint8_t>& rgb, std::string& out) {
  std::string packed = zlib_compress(rgb.data(), rgb.size());
  std::string payload;
  append_base64(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), payload);
  for (size_t at = 0; at < payload.size() || at == 0; at += KITTY_CHUNK_BYTES) {
    bool more = at + KITTY_CHUNK_BYTES < payload.size();
    out += "\033_G";
    if (at == 0) out += keys + ",o=z,q=2,";
    out += more ? "m=1;" : "m=0;";
    out.append(payload, at, KITTY_CHUNK_BYTES);
    out += "\033\\";
    if (payload.empty()) break;
  }
}

bool small_enough(const std::vector<PixelRect>& rects, int grid_width, int grid_height) {
  long area = 0;
  for (const PixelRect& rect : rects) area += long(rect.width) * rect.height;
  return area * 16 <= long(grid_width) * grid_height * PATCH_LIMIT_SIXTEENTHS;
}

KittyImage* kitty_find(KittyPicture& pictures, uint64_t hash) {
  for (KittyImage& image : pictures.images)
    if (image.hash == hash && image.id != 0) return &image;
  return nullptr;
}

KittyImage* kitty_new_slot(KittyPicture& pictures, std::string& out) {
  KittyImage* victim = &pictures.images[0];
  for (KittyImage& image : pictures.images) {
    if (image.id == 0) return &image;
    if (image.id != pictures.shown_id &&
        (victim->id == pictures.shown_id || image.last_used < victim->last_used))
      victim = &image;
  }
  kitty_free(victim->id, out);
  victim->id = 0;
  return victim;
}

// Shows image `image` in place of the one on show.
void kitty_show(KittyPicture& pictures, KittyImage& image, std::string& out) {
  image.last_used = ++pictures.uses;
  if (pictures.shown && image.id == pictures.shown_id) return;
  PictureFit fit = picture_fit(pictures.columns, pictures.rows, pictures.cell_width, pictures.cell_height,
                               PictureForm::Kitty);
  out += "\033[H";
  kitty_place(image.id, fit.columns, fit.rows, out);
  if (pictures.shown_id != 0 && pictures.shown_id != image.id)
    kitty_delete_placements(pictures.shown_id, out);
  pictures.shown_id = image.id;
  pictures.placements++;
}

// Patches the image on show when the new pixels differ from it in a small part.
bool kitty_patch_shown(KittyPicture& pictures, const std::vector<uint32_t>& pixels, int width, int height,
                       uint64_t hash, std::string& out) {
  KittyImage* shown = nullptr;
  for (KittyImage& image : pictures.images)
    if (pictures.shown && image.id != 0 && image.id == pictures.shown_id) shown = &image;
  if (!shown) return false;
  std::vector<SourceSpan> columns = even_steps(width, KITTY_TILE), rows = even_steps(height, KITTY_TILE);
  std::vector<PixelRect> rects =
      changed_rects(pictures.shown_pixels.data(), pixels.data(), width, columns, rows);
  if (!small_enough(rects, int(columns.size()), int(rows.size()))) return false;
  for (const PixelRect& tiles : rects) {
    PixelRect rect = {tiles.x * KITTY_TILE, tiles.y * KITTY_TILE, tiles.width * KITTY_TILE,
                      tiles.height * KITTY_TILE};
    rect.width = std::min(rect.width, width - rect.x);
    rect.height = std::min(rect.height, height - rect.y);
    kitty_patch(shown->id, pixels.data(), width, rect, out);
  }
  shown->hash = hash;
  shown->last_used = ++pictures.uses;
  pictures.patches += int(rects.size());
  return true;
}

void kitty_update(KittyPicture& pictures, const std::vector<uint32_t>& pixels, int width, int height,
                  uint64_t hash, std::string& out) {
  if (KittyImage* known = kitty_find(pictures, hash)) {
    kitty_show(pictures, *known, out);
    return;
  }
  if (kitty_patch_shown(pictures, pixels, width, height, hash, out)) return;
  KittyImage* slot = kitty_new_slot(pictures, out);
  slot->hash = hash;
  slot->id = pictures.next_id++;
  kitty_transmit(slot->id, pixels.data(), width, height, out);
  pictures.transmits++;
  kitty_show(pictures, *slot, out);
}

bool kitty_shown_by(const PictureEnvironment& environment, const TerminalAnswers&) {
  const char* term = environment_value(environment, "TERM");
  return environment_value(environment, "KITTY_WINDOW_ID") ||
         (term && std::string(term).rfind("xterm-kitty", 0) == 0);
}

void kitty_form_setup(const PictureTerminal& terminal) {
  kitty_setup(terminal_kitty, terminal.columns, terminal.rows, terminal.cell_width, terminal.cell_height);
}

void kitty_form_draw(const std::vector<uint32_t>& pixels, int width, int height, std::string& out) {
  kitty_draw(terminal_kitty, pixels, width, height, out);
}

void kitty_form_forget() {
  kitty_forget(terminal_kitty);
}

void kitty_form_remove(std::string& out) {
  kitty_remove(terminal_kitty, out);
}

void kitty_form_reset(std::string& out) {
  out += KITTY_FREE_ALL;
}

}  // namespace

const PictureFormOps KITTY_FORM = {PictureForm::Kitty, "kitty",         kitty_shown_by,
                                   kitty_form_setup,   kitty_form_draw, kitty_form_forget,
                                   kitty_form_remove,  kitty_form_reset};

void kitty_transmit(uint32_t id, const uint32_t* pixels, int width, int height, std::string& out) {
  std::vector<uint8_t> rgb = rgb_bytes(pixels, width, {0, 0, width, height});
  kitty_with_data(format_escape("a=t,i=%ld,f=24,s=%ld,v=%ld", long(id), width, height), rgb, out);
}

void kitty_patch(uint32_t id, const uint32_t* pixels, int width, PixelRect rect, std::string& out) {
  std::vector<uint8_t> rgb = rgb_bytes(pixels, width, rect);
  kitty_with_data(format_escape("a=f,r=1,i=%ld,x=%ld,y=%ld,s=%ld,v=%ld", long(id), rect.x, rect.y, rect.width,
                                rect.height) +
                      ",f=24,X=1",
                  rgb, out);
}

void kitty_place(uint32_t id, int columns, int rows, std::string& out) {
  out += format_escape("\033_Ga=p,i=%ld,p=1,c=%ld,r=%ld,C=1,q=2\033\\", long(id), columns, rows);
}

void kitty_delete_placements(uint32_t id, std::string& out) {
  out += format_escape("\033_Ga=d,d=i,i=%ld,q=2\033\\", long(id));
}

void kitty_free(uint32_t id, std::string& out) {
  out += format_escape("\033_Ga=d,d=I,i=%ld,q=2\033\\", long(id));
}

void kitty_setup(KittyPicture& picture, int columns, int rows, int cell_width, int cell_height) {
  picture.columns = std::max(columns, 1);
  picture.rows = std::max(rows, 2);
  picture.cell_width = cell_width > 0 ? cell_width : DEFAULT_CELL_WIDTH;
  picture.cell_height = cell_height > 0 ? cell_height : DEFAULT_CELL_HEIGHT;
  picture.shown = false;
  picture.shown_id = 0;
  for (KittyImage& image : picture.images) image = {};
  picture.uses = 0;
  if (picture.next_id == 0) picture.next_id = 1;
}

void kitty_draw(KittyPicture& picture, const std::vector<uint32_t>& pixels, int width, int height,
                std::string& out) {
  if (picture.shown && (width != picture.width || height != picture.height)) kitty_forget(picture);
  if (picture.shown && picture.shown_pixels == pixels) return;
  uint64_t hash = picture_hash(pixels.data(), width, height);
  kitty_update(picture, pixels, width, height, hash, out);
  picture.shown = true;
  picture.width = width;
  picture.height = height;
  picture.shown_pixels = pixels;
}

void kitty_forget(KittyPicture& picture) {
  picture.shown = false;
  picture.shown_id = 0;
}

void kitty_remove(KittyPicture& picture, std::string& out) {
  if (picture.shown_id != 0) kitty_delete_placements(picture.shown_id, out);
  kitty_forget(picture);
}
