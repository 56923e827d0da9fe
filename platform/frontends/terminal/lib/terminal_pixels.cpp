// Sixel and kitty pictures made here, from the scan-out's exact colours:
// change finding on a grid, the sixel encoder (colour registers, six-row
// bands, run lengths), and the kitty commands (zlib-compressed RGB in
// base64 chunks, placements, frame patches).
#include "platform/frontends/terminal/lib/terminal_pixels.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace {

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

std::string format(const char* pattern, long a, long b = 0, long c = 0, long d = 0, long e = 0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b, c, d, e);
  return text;
}

// Which grid steps have a changed pixel: one flag per step, row by row.
std::vector<uint8_t> changed_steps(const uint32_t* before, const uint32_t* after, int width,
                                   const std::vector<SourceSpan>& columns,
                                   const std::vector<SourceSpan>& rows) {
  std::vector<uint8_t> changed(columns.size() * rows.size(), 0);
  for (size_t r = 0; r < rows.size(); r++)
    for (int y = rows[r].first; y <= rows[r].last; y++) {
      const uint32_t* a = before + size_t(y) * width;
      const uint32_t* b = after + size_t(y) * width;
      for (size_t c = 0; c < columns.size(); c++) {
        uint8_t& flag = changed[r * columns.size() + c];
        for (int x = columns[c].first; x <= columns[c].last && !flag; x++) flag = a[x] != b[x];
      }
    }
  return changed;
}

// Runs of changed steps along grid row r.
std::vector<PixelRect> row_runs(const std::vector<uint8_t>& changed, int grid_width, int r) {
  std::vector<PixelRect> runs;
  for (int c = 0; c < grid_width; c++) {
    if (!changed[size_t(r) * grid_width + c]) continue;
    int start = c;
    while (c + 1 < grid_width && changed[size_t(r) * grid_width + c + 1]) c++;
    runs.push_back({start, r, c - start + 1, 1});
  }
  return runs;
}

// Pixels of the sixel output row band [y, y + 6) in colour `colour`, as
// sixel characters across [x0, x1); trailing empties left out.
void sixel_colour_row(const IndexedPicture& picture, SixelScale scale, int x0, int x1, int y, int y_end,
                      uint8_t colour, std::string& out) {
  std::string row;
  int run_char = -1, run_length = 0;
  auto flush = [&]() {
    if (run_length == 0) return;
    if (run_length > 3)
      row += "!" + std::to_string(run_length) + char(run_char);
    else
      row.append(size_t(run_length), char(run_char));
  };
  int source_rows[6];
  int bands = std::min(6, y_end - y);
  for (int i = 0; i < bands; i++) source_rows[i] = (y + i) * scale.source_height / scale.height;
  for (int x = x0; x < x1; x++) {
    int source_x = x * scale.source_width / scale.width;
    int bits = 0;
    for (int i = 0; i < bands; i++)
      if (picture.index[size_t(source_rows[i]) * picture.width + source_x] == colour) bits |= 1 << i;
    int character = 63 + bits;
    if (character != run_char) {
      flush();
      run_char = character;
      run_length = 0;
    }
    run_length++;
  }
  if (run_char != 63) flush();
  out += row;
}

// The colours that output rows [y, y_end) across [x0, x1) use.
void colours_in_band(const IndexedPicture& picture, SixelScale scale, int x0, int x1, int y, int y_end,
                     bool used[256]) {
  std::fill(used, used + 256, false);
  for (int row = y; row < y_end; row++) {
    const uint8_t* line = &picture.index[size_t(row * scale.source_height / scale.height) * picture.width];
    for (int x = x0; x < x1; x++) used[line[x * scale.source_width / scale.width]] = true;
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
// (compressed, base64) cut into chunks.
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

// Indexes the pixels, keeping the colours already in the palette at their
// index. False when the palette runs out of room, unless told to go on
// (a pixel of a colour beyond 256 then takes its left neighbour's index).
bool index_pixels(const uint32_t* pixels, IndexedPicture& picture, bool overflow_allowed) {
  // Open addressing over 1024 slots: colour + 1, 0 for empty.
  uint32_t slots[1024] = {0};
  uint8_t slot_index[1024];
  auto find = [&](uint32_t colour) {
    uint32_t at = (colour * 2654435761u) >> 22;
    while (slots[at] != 0 && slots[at] != colour + 1) at = (at + 1) & 1023;
    return at;
  };
  for (size_t i = 0; i < picture.palette.size(); i++) {
    uint32_t at = find(picture.palette[i]);
    slots[at] = picture.palette[i] + 1;
    slot_index[at] = uint8_t(i);
  }
  for (size_t i = 0; i < size_t(picture.width) * picture.height; i++) {
    uint32_t colour = pixels[i] & 0xFFFFFF;
    uint32_t at = find(colour);
    if (slots[at] == 0) {
      if (picture.palette.size() == 256) {
        if (!overflow_allowed) return false;
        picture.index[i] = i ? picture.index[i - 1] : 0;
        continue;
      }
      slots[at] = colour + 1;
      slot_index[at] = uint8_t(picture.palette.size());
      picture.palette.push_back(colour);
    }
    picture.index[i] = slot_index[at];
  }
  return true;
}

std::vector<SourceSpan> steps(int length, int step) {
  std::vector<SourceSpan> spans;
  for (int first = 0; first < length; first += step)
    spans.push_back({first, std::min(first + step, length) - 1});
  return spans;
}

// Source pixels under each terminal cell of a sixel picture `output` pixels long.
std::vector<SourceSpan> cell_spans(int output, int cell, int source) {
  std::vector<SourceSpan> spans;
  for (int first = 0; first < output; first += cell) {
    int last = std::min(first + cell, output) - 1;
    spans.push_back({first * source / output, last * source / output});
  }
  return spans;
}

bool small_enough(const std::vector<PixelRect>& rects, int grid_width, int grid_height) {
  long area = 0;
  for (const PixelRect& rect : rects) area += long(rect.width) * rect.height;
  return area * 16 <= long(grid_width) * grid_height * PATCH_LIMIT_SIXTEENTHS;
}

// Encodes the update from the picture shown to these pixels.
int sixel_update(PixelPictures& pictures, const std::vector<uint32_t>& pixels, int width, int height,
                 std::string& out) {
  SixelScale scale = sixel_scale(width, height, pictures.columns * pictures.cell_width,
                                 (pictures.rows - 1) * pictures.cell_height);
  int output_width = scale.width, output_height = scale.height;
  std::vector<SourceSpan> columns = cell_spans(output_width, pictures.cell_width, width);
  std::vector<SourceSpan> rows = cell_spans(output_height, pictures.cell_height, height);
  std::vector<PixelRect> rects = {{0, 0, int(columns.size()), int(rows.size())}};
  if (pictures.shown)
    rects = changed_rects(pictures.shown_pixels.data(), pixels.data(), width, columns, rows);
  if (rects.empty()) return 0;
  size_t colours = pictures.indexed.palette.size();
  index_picture(pixels.data(), width, height, pictures.indexed);
  if (pictures.indexed.palette.size() <
      colours)  // a new palette: updates made with the old one are wrong now
    for (SixelUpdate& update : pictures.updates) update.last_used = 0;
  for (const PixelRect& cells : rects) {
    PixelRect output = {cells.x * pictures.cell_width, cells.y * pictures.cell_height,
                        cells.width * pictures.cell_width, cells.height * pictures.cell_height};
    output.width = std::min(output.width, output_width - output.x);
    output.height = std::min(output.height, output_height - output.y);
    out += format("\033[%ld;%ldH", cells.y + 1, cells.x + 1);
    sixel_encode(pictures.indexed, scale, output, out);
  }
  return int(rects.size());
}

// Sends the update from the picture shown to these pixels, from the kept
// updates when it was made before.
void sixel_draw(PixelPictures& pictures, const std::vector<uint32_t>& pixels, int width, int height,
                uint64_t hash, std::string& out) {
  uint64_t from = pictures.shown ? pictures.shown_hash : 0;
  size_t colours = pictures.indexed.palette.size();
  SixelUpdate* sent = nullptr;
  SixelUpdate* victim = &pictures.updates[0];
  for (SixelUpdate& update : pictures.updates) {
    if (update.last_used != 0 && update.from == from && update.to == hash && update.palette_size == colours)
      sent = &update;
    if (update.last_used < victim->last_used) victim = &update;
  }
  if (!sent) {
    std::string bytes;
    int rects = sixel_update(pictures, pixels, width, height, bytes);
    *victim = {from, hash, pictures.indexed.palette.size(), 0, rects, std::move(bytes)};
    sent = victim;
    pictures.encodes++;
  }
  sent->last_used = ++pictures.uses;
  out += sent->bytes;
  pictures.patches += pictures.shown ? sent->rects : 0;
  pictures.transmits += pictures.shown ? 0 : 1;
}

KittyImage* kitty_find(PixelPictures& pictures, uint64_t hash) {
  for (KittyImage& image : pictures.images)
    if (image.hash == hash && image.id != 0) return &image;
  return nullptr;
}

KittyImage* kitty_new_slot(PixelPictures& pictures, std::string& out) {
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
void kitty_show(PixelPictures& pictures, KittyImage& image, std::string& out) {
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
bool kitty_patch_shown(PixelPictures& pictures, const std::vector<uint32_t>& pixels, int width, int height,
                       uint64_t hash, std::string& out) {
  KittyImage* shown = nullptr;
  for (KittyImage& image : pictures.images)
    if (pictures.shown && image.id != 0 && image.id == pictures.shown_id) shown = &image;
  if (!shown) return false;
  std::vector<SourceSpan> columns = steps(width, KITTY_TILE), rows = steps(height, KITTY_TILE);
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

void kitty_draw(PixelPictures& pictures, const std::vector<uint32_t>& pixels, int width, int height,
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

}  // namespace

std::vector<PixelRect> changed_rects(const uint32_t* before, const uint32_t* after, int width,
                                     const std::vector<SourceSpan>& columns,
                                     const std::vector<SourceSpan>& rows) {
  std::vector<uint8_t> changed = changed_steps(before, after, width, columns, rows);
  int grid_width = int(columns.size());
  std::vector<PixelRect> done, open;
  for (int r = 0; r < int(rows.size()); r++) {
    std::vector<PixelRect> runs = row_runs(changed, grid_width, r), still_open;
    for (PixelRect& rect : open) {
      auto same = std::find_if(runs.begin(), runs.end(), [&](const PixelRect& run) {
        return run.x == rect.x && run.width == rect.width;
      });
      if (same == runs.end()) {
        done.push_back(rect);
        continue;
      }
      rect.height++;
      still_open.push_back(rect);
      runs.erase(same);
    }
    still_open.insert(still_open.end(), runs.begin(), runs.end());
    open = still_open;
  }
  done.insert(done.end(), open.begin(), open.end());
  std::sort(done.begin(), done.end(),
            [](const PixelRect& a, const PixelRect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  return done;
}

SixelScale sixel_scale(int width, int height, int area_width, int area_height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  for (int up = std::min(area_width / width, MAX_SIXEL_SCALE); up >= 1; up--) {
    int tall = up * width * 3 / 4;  // 4:3: for square pixels the same whole scale
    if (tall <= area_height) return {up * width, tall, width, height};
  }
  // Even the screen's own size does not fit: the largest 4:3 size that does.
  int wide = std::max(std::min(area_width, area_height * 4 / 3), 1);
  return {wide, std::max(wide * 3 / 4, 1), width, height};
}

void index_picture(const uint32_t* pixels, int width, int height, IndexedPicture& picture) {
  picture.width = width;
  picture.height = height;
  picture.index.resize(size_t(width) * height);
  if (!index_pixels(pixels, picture, false)) {
    picture.palette.clear();  // a new palette: start afresh
    index_pixels(pixels, picture, true);
  }
}

void sixel_encode(const IndexedPicture& picture, SixelScale scale, PixelRect output, std::string& out) {
  // Square pixels; P2 = 1: pixels of colour registers not painted keep what was there.
  out += "\033P9;1;0q";
  out += format("\"1;1;%ld;%ld", output.width, output.height);
  bool used[256];
  colours_in_band(picture, scale, output.x, output.x + output.width, output.y, output.y + output.height,
                  used);
  for (size_t i = 0; i < picture.palette.size(); i++) {
    if (!used[i]) continue;
    uint32_t c = picture.palette[i];
    out += format("#%ld;2;%ld;%ld;%ld", long(i), ((c >> 16 & 255) * 100 + 127) / 255,
                  ((c >> 8 & 255) * 100 + 127) / 255, ((c & 255) * 100 + 127) / 255);
  }
  int y_end = output.y + output.height;
  for (int y = output.y; y < y_end; y += 6) {
    colours_in_band(picture, scale, output.x, output.x + output.width, y, std::min(y + 6, y_end), used);
    bool first = true;
    for (int colour = 0; colour < int(picture.palette.size()); colour++) {
      if (!used[colour]) continue;
      if (!first) out += '$';
      first = false;
      out += "#" + std::to_string(colour);
      sixel_colour_row(picture, scale, output.x, output.x + output.width, y, y_end, uint8_t(colour), out);
    }
    if (y + 6 < y_end) out += '-';
  }
  out += "\033\\";
}

void kitty_transmit(uint32_t id, const uint32_t* pixels, int width, int height, std::string& out) {
  std::vector<uint8_t> rgb = rgb_bytes(pixels, width, {0, 0, width, height});
  kitty_with_data(format("a=t,i=%ld,f=24,s=%ld,v=%ld", long(id), width, height), rgb, out);
}

void kitty_patch(uint32_t id, const uint32_t* pixels, int width, PixelRect rect, std::string& out) {
  std::vector<uint8_t> rgb = rgb_bytes(pixels, width, rect);
  kitty_with_data(
      format("a=f,r=1,i=%ld,x=%ld,y=%ld,s=%ld,v=%ld", long(id), rect.x, rect.y, rect.width, rect.height) +
          ",f=24,X=1",
      rgb, out);
}

void kitty_place(uint32_t id, int columns, int rows, std::string& out) {
  out += format("\033_Ga=p,i=%ld,p=1,c=%ld,r=%ld,C=1,q=2\033\\", long(id), columns, rows);
}

void kitty_delete_placements(uint32_t id, std::string& out) {
  out += format("\033_Ga=d,d=i,i=%ld,q=2\033\\", long(id));
}

void kitty_free(uint32_t id, std::string& out) {
  out += format("\033_Ga=d,d=I,i=%ld,q=2\033\\", long(id));
}

void pixels_setup(PixelPictures& pictures, PictureForm form, int columns, int rows, int cell_width,
                  int cell_height) {
  pictures.form = form;
  pictures.columns = std::max(columns, 1);
  pictures.rows = std::max(rows, 2);
  pictures.cell_width = cell_width > 0 ? cell_width : DEFAULT_CELL_WIDTH;
  pictures.cell_height = cell_height > 0 ? cell_height : DEFAULT_CELL_HEIGHT;
  pictures.shown = false;
  pictures.shown_id = 0;
  pictures.indexed.palette.clear();
  for (KittyImage& image : pictures.images) image = {};
  for (SixelUpdate& update : pictures.updates) update.last_used = 0;
  pictures.uses = 0;
  if (pictures.next_id == 0) pictures.next_id = 1;
}

void pixels_draw(PixelPictures& pictures, const std::vector<uint32_t>& pixels, int width, int height,
                 std::string& out) {
  if (pictures.shown && (width != pictures.width || height != pictures.height)) pixels_forget(pictures);
  if (pictures.shown && pictures.shown_pixels == pixels) return;
  uint64_t hash = picture_hash(pixels.data(), width, height);
  if (pictures.form == PictureForm::Kitty)
    kitty_draw(pictures, pixels, width, height, hash, out);
  else
    sixel_draw(pictures, pixels, width, height, hash, out);
  pictures.shown_hash = hash;
  pictures.shown = true;
  pictures.width = width;
  pictures.height = height;
  pictures.shown_pixels = pixels;
}

void pixels_forget(PixelPictures& pictures) {
  pictures.shown = false;
  pictures.shown_id = 0;
}

void pixels_remove(PixelPictures& pictures, std::string& out) {
  if (pictures.form == PictureForm::Kitty && pictures.shown_id != 0)
    kitty_delete_placements(pictures.shown_id, out);
  pixels_forget(pictures);
}
