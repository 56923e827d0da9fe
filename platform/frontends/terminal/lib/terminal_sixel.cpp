// The sixel encoder: colour registers, six-row bands, run lengths, and the
// update from one picture to the next.
#include "platform/frontends/terminal/lib/terminal_sixel.h"

#include <algorithm>

namespace {

// What the terminal shows of sixels: one per process.
SixelPicture terminal_sixels;

// Sixel characters of one colour across output columns [x0, x1) of a band:
// bit i set where row i of the band paints `colour`. Runs of more than
// three alike are counted; trailing empties are left out.
void sixel_colour_row(const std::vector<uint8_t>& bits, int x0, int x1, std::string& out) {
  int end = x1;
  while (end > x0 && bits[size_t(end - 1)] == 0) end--;
  for (int x = x0; x < end;) {
    int run = 1;
    while (x + run < end && bits[size_t(x + run)] == bits[size_t(x)]) run++;
    char character = char(63 + bits[size_t(x)]);
    if (run > 3)
      out += "!" + std::to_string(run) + character;
    else
      out.append(size_t(run), character);
    x += run;
  }
}

// The source pixel under each output row and column.
struct OutputMap {
  std::vector<int> rows, columns;  // source row of each output row, source column of each output column
};

OutputMap output_map(SixelScale scale) {
  OutputMap map;
  for (int y = 0; y < scale.height; y++) map.rows.push_back(y * scale.source_height / scale.height);
  for (int x = 0; x < scale.width; x++) map.columns.push_back(x * scale.source_width / scale.width);
  return map;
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

SixelScale scale_for(const SixelPicture& picture, int width, int height) {
  return sixel_scale(width, height, picture.columns * picture.cell_width,
                     (picture.rows - 1) * picture.cell_height);
}

// The screen pixels that differ, and the first and last output rows and
// columns that show one; false when none does.
bool changed_pixels(const SixelPicture& picture, const std::vector<uint32_t>& pixels, SixelScale scale,
                    std::vector<uint8_t>& changed, PixelRect& bounds) {
  changed.assign(pixels.size(), 0);
  int top = scale.height, bottom = -1, left = scale.width, right = -1;
  OutputMap map = output_map(scale);
  for (size_t i = 0; i < pixels.size(); i++) changed[i] = pixels[i] != picture.shown_pixels[i];
  for (int y = 0; y < scale.height; y++) {
    const uint8_t* row = &changed[size_t(map.rows[size_t(y)]) * scale.source_width];
    for (int x = 0; x < scale.width; x++) {
      if (!row[map.columns[size_t(x)]]) continue;
      top = std::min(top, y), bottom = std::max(bottom, y);
      left = std::min(left, x), right = std::max(right, x);
    }
  }
  bounds = {left, top, right - left + 1, bottom - top + 1};
  return bottom >= 0;
}

// Encodes the update from the picture shown to these pixels: the whole
// picture first, then one image from the cell that holds the first changed
// output pixel to the last changed one.
std::string sixel_update(SixelPicture& picture, const std::vector<uint32_t>& pixels, int width, int height) {
  SixelScale scale = scale_for(picture, width, height);
  PixelRect output = {0, 0, scale.width, scale.height};
  std::vector<uint8_t> changed;
  if (picture.shown) {
    PixelRect bounds;
    if (!changed_pixels(picture, pixels, scale, changed, bounds)) return {};
    int column = bounds.x / picture.cell_width, row = bounds.y / picture.cell_height;
    output = {column * picture.cell_width, row * picture.cell_height,
              bounds.x + bounds.width - column * picture.cell_width,
              bounds.y + bounds.height - row * picture.cell_height};
  }
  size_t colours = picture.indexed.palette.size();
  index_picture(pixels.data(), width, height, picture.indexed);
  if (picture.indexed.palette.size() < colours)  // a new palette: updates made with the old one are wrong now
    for (SixelUpdate& update : picture.updates) update.last_used = 0;
  std::string out =
      format_escape("\033[%ld;%ldH", output.y / picture.cell_height + 1, output.x / picture.cell_width + 1);
  sixel_encode(picture.indexed, scale, output, picture.shown ? &changed : nullptr, out);
  return out;
}

// The picture's own operations on the process's sixels.
bool sixel_shown_by(const PictureEnvironment&, const TerminalAnswers& answers) {
  return answers.sixel;
}

void sixel_form_setup(const PictureTerminal& terminal) {
  sixel_setup(terminal_sixels, terminal.columns, terminal.rows, terminal.cell_width, terminal.cell_height);
}

void sixel_form_draw(const std::vector<uint32_t>& pixels, int width, int height, std::string& out) {
  sixel_draw(terminal_sixels, pixels, width, height, out);
}

void sixel_form_forget() {
  sixel_forget(terminal_sixels);
}

void sixel_form_remove(std::string&) {
  sixel_forget(terminal_sixels);
}

void sixel_form_reset(std::string&) {}

}  // namespace

const PictureFormOps SIXEL_FORM = {PictureForm::Sixel, "sixel",         sixel_shown_by,
                                   sixel_form_setup,   sixel_form_draw, sixel_form_forget,
                                   sixel_form_remove,  sixel_form_reset};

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

void sixel_encode(const IndexedPicture& picture, SixelScale scale, PixelRect output,
                  const std::vector<uint8_t>* changed, std::string& out) {
  OutputMap map = output_map(scale);
  int x0 = output.x, x1 = output.x + output.width, y_end = output.y + output.height;
  // Per band: the bits of each colour across the columns; the colours it paints.
  std::vector<std::vector<std::vector<uint8_t>>> bands;
  std::vector<std::vector<int>> band_colours;
  bool used[256] = {false};
  for (int y = output.y; y < y_end; y += 6) {
    std::vector<std::vector<uint8_t>> bits(picture.palette.size());
    std::vector<int> colours;
    for (int i = 0; i < 6 && y + i < y_end; i++) {
      size_t row = size_t(map.rows[size_t(y + i)]) * size_t(picture.width);
      for (int x = x0; x < x1; x++) {
        size_t at = row + size_t(map.columns[size_t(x)]);
        if (changed && !(*changed)[at]) continue;
        std::vector<uint8_t>& line = bits[picture.index[at]];
        if (line.empty()) {
          line.assign(size_t(x1), 0);
          colours.push_back(picture.index[at]);
        }
        line[size_t(x)] |= uint8_t(1 << i);
        used[picture.index[at]] = true;
      }
    }
    std::sort(colours.begin(), colours.end());
    bands.push_back(std::move(bits));
    band_colours.push_back(std::move(colours));
  }
  // Square pixels; P2 = 1: pixels of colour registers not painted keep what was there.
  out += "\033P9;1;0q";
  out += format_escape("\"1;1;%ld;%ld", output.width, output.height);
  for (size_t i = 0; i < picture.palette.size(); i++) {
    if (!used[i]) continue;
    uint32_t c = picture.palette[i];
    out += format_escape("#%ld;2;%ld;%ld;%ld", long(i), ((c >> 16 & 255) * 100 + 127) / 255,
                         ((c >> 8 & 255) * 100 + 127) / 255, ((c & 255) * 100 + 127) / 255);
  }
  for (size_t band = 0; band < bands.size(); band++) {
    for (size_t k = 0; k < band_colours[band].size(); k++) {
      if (k > 0) out += '$';
      int colour = band_colours[band][k];
      out += "#" + std::to_string(colour);
      sixel_colour_row(bands[band][size_t(colour)], x0, x1, out);
    }
    if (band + 1 < bands.size()) out += '-';
  }
  out += "\033\\";
}

void sixel_setup(SixelPicture& picture, int columns, int rows, int cell_width, int cell_height) {
  picture.columns = std::max(columns, 1);
  picture.rows = std::max(rows, 2);
  picture.cell_width = cell_width > 0 ? cell_width : DEFAULT_CELL_WIDTH;
  picture.cell_height = cell_height > 0 ? cell_height : DEFAULT_CELL_HEIGHT;
  picture.shown = false;
  picture.indexed.palette.clear();
  for (SixelUpdate& update : picture.updates) update.last_used = 0;
  picture.uses = 0;
}

void sixel_draw(SixelPicture& picture, const std::vector<uint32_t>& pixels, int width, int height,
                std::string& out) {
  if (picture.shown && (width != picture.width || height != picture.height)) sixel_forget(picture);
  if (picture.shown && picture.shown_pixels == pixels) return;
  uint64_t hash = picture_hash(pixels.data(), width, height);
  uint64_t from = picture.shown ? picture.shown_hash : 0;
  size_t colours = picture.indexed.palette.size();
  SixelUpdate* sent = nullptr;
  SixelUpdate* victim = &picture.updates[0];
  for (SixelUpdate& update : picture.updates) {
    if (update.last_used != 0 && update.from == from && update.to == hash && update.palette_size == colours)
      sent = &update;
    if (update.last_used < victim->last_used) victim = &update;
  }
  if (!sent) {
    std::string bytes = sixel_update(picture, pixels, width, height);
    *victim = {from, hash, picture.indexed.palette.size(), 0, std::move(bytes)};
    sent = victim;
    picture.encodes++;
  }
  sent->last_used = ++picture.uses;
  out += sent->bytes;
  (picture.shown ? picture.patches : picture.transmits)++;
  picture.shown_hash = hash;
  picture.shown = true;
  picture.width = width;
  picture.height = height;
  picture.shown_pixels = pixels;
}

void sixel_forget(SixelPicture& picture) {
  picture.shown = false;
}
