// The sixel encoder: colour registers, six-row bands, run lengths, and the
// update from one picture to the next.
#include "platform/frontends/terminal/lib/terminal_sixel.h"

#include <algorithm>

namespace {

// What the terminal shows of sixels: one per process.
SixelPicture terminal_sixels;

// Appends `count` sixel characters `character`: runs of more than three
// alike are counted.
void sixel_run(char character, int count, std::string& out) {
  if (count > 3)
    out += "!" + std::to_string(count) + character;
  else
    out.append(size_t(count), character);
}

// Characters a run of `count` alike takes.
int sixel_run_chars(int count) {
  if (count <= 3) return count;
  int digits = 1;
  for (int rest = count; rest >= 10; rest /= 10) digits++;
  return 1 + digits + 1;
}

// One band's columns, adjacent equal ones merged: what each of its six
// rows shows.
struct BandSegment {
  int length;         // output columns
  int16_t colour[6];  // colour index of each row; -1 below the picture
  uint8_t changed;    // bit i set where row i changed (all set for a whole picture)
};

// Rows of a segment a pass may paint: `must` those of its colour, `may`
// those of colours painted later (each later pass paints over them).
struct PassRows {
  uint8_t must, may;  // bit i for row i
};

// The sixel characters of one colour pass over a band's segments, one per
// segment, the fewest characters the runs allow: each segment paints all
// its `must` rows and any of its `may` rows, so runs can go on across
// pixels a later pass paints over. Trailing empties are left out. Returns
// the rows painted in each segment.
std::vector<uint8_t> sixel_pass(const std::vector<BandSegment>& segments, const std::vector<PassRows>& rows,
                                std::string& out) {
  size_t count = segments.size();
  size_t last = count;
  while (last > 0 && rows[last - 1].must == 0) last--;
  // cost[b] after each segment: the fewest characters ending in character b,
  // for the b set in `reached` (the others cannot end there); bit b of
  // went_on[s]: whether segment s went on from b (else from the best before).
  int buffers[2][64] = {};
  int *cost = buffers[0], *next = buffers[1];
  std::vector<uint8_t> best_before(last);
  std::vector<uint64_t> went_on(last, 0);
  uint64_t reached = 1;
  int best = 0;
  for (size_t s = 0; s < last; s++) {
    int start = cost[size_t(best)] + sixel_run_chars(segments[s].length);
    best_before[s] = uint8_t(best);
    uint8_t must = rows[s].must, may = rows[s].may;
    uint64_t reached_next = 0;
    int next_best = 64, next_best_cost = 1 << 29;
    for (uint8_t extra = may;; extra = uint8_t((extra - 1) & may)) {
      uint8_t b = must | extra;
      bool on = s > 0 && (reached >> b & 1) && cost[b] <= start;
      next[b] = on ? cost[b] : start;
      went_on[s] |= uint64_t(on) << b;
      reached_next |= uint64_t(1) << b;
      if (next[b] < next_best_cost || (next[b] == next_best_cost && b < next_best))
        next_best = b, next_best_cost = next[b];
      if (extra == 0) break;
    }
    best = next_best;
    reached = reached_next;
    std::swap(cost, next);
  }
  std::vector<uint8_t> chosen(count, 0);
  int b = best;
  for (size_t s = last; s-- > 0;) {
    chosen[s] = uint8_t(b);
    if (!(went_on[s] >> b & 1)) b = best_before[s];
  }
  for (size_t s = 0; s < last;) {
    int run = 0;
    size_t end = s;
    while (end < last && chosen[end] == chosen[s]) run += segments[end++].length;
    sixel_run(char(63 + chosen[s]), run, out);
    s = end;
  }
  return chosen;
}

// Brightness of a colour, for the order of the passes.
int colour_brightness(uint32_t c) {
  return int((c >> 16 & 255) * 3 + (c >> 8 & 255) * 6 + (c & 255));
}

// How a band's pixels that did not change may be painted.
enum class Unchanged {
  Kept,     // never: they keep what the terminal shows
  Painted,  // always, in their own colour's pass, like the changed ones
  Free,     // by any pass before their colour's, which then paints them again
};

// One band's passes, the colours painted in `order`. Empty when nothing is
// to be painted.
std::string sixel_band(const std::vector<BandSegment>& segments, const std::vector<int>& order,
                       Unchanged unchanged) {
  std::vector<int> rank(256, -1);
  for (size_t i = 0; i < order.size(); i++) rank[size_t(order[i])] = int(i);
  // Each pass looks only at the segments that hold its colour: rows[s]
  // otherwise stays {0, the rows of colours still to come}.
  std::vector<PassRows> rows(segments.size(), {0, 0});
  std::vector<std::vector<std::pair<uint32_t, uint8_t>>> holding(
      order.size());  // segment, rows of the colour
  for (size_t s = 0; s < segments.size(); s++) {
    const BandSegment& segment = segments[s];
    for (int i = 0; i < 6; i++) {
      int colour = segment.colour[i];
      uint8_t bit = uint8_t(1 << i);
      if (colour < 0 || (!(segment.changed & bit) && unchanged == Unchanged::Kept)) continue;
      rows[s].may |= bit;
      auto& list = holding[size_t(rank[size_t(colour)])];
      if (list.empty() || list.back().first != s)
        list.push_back({uint32_t(s), bit});
      else
        list.back().second |= bit;
    }
  }
  std::string out;
  std::vector<uint8_t> dirty(segments.size(), 0);  // rows that did not change painted in another colour
  for (size_t k = 0; k < order.size(); k++) {
    bool any = false;
    for (auto [s, bits] : holding[k]) {
      uint8_t later = rows[s].may & ~bits;
      uint8_t must = (segments[s].changed | dirty[s] | (unchanged == Unchanged::Painted ? 63 : 0)) & bits;
      rows[s] = {must, uint8_t(later | (bits & ~must))};
      any = any || must;
    }
    if (any) {
      if (!out.empty()) out += '$';
      out += "#" + std::to_string(order[k]);
      std::vector<uint8_t> painted = sixel_pass(segments, rows, out);
      if (unchanged == Unchanged::Free)
        for (size_t s = 0; s < segments.size(); s++) {
          uint8_t over = painted[s] & ~segments[s].changed;
          for (int i = 0; i < 6; i++)
            if (over >> i & 1)
              dirty[s] =
                  uint8_t(segments[s].colour[i] == order[k] ? dirty[s] & ~(1 << i) : dirty[s] | 1 << i);
        }
    }
    for (auto [s, bits] : holding[k]) rows[s] = {0, uint8_t(rows[s].may & ~bits)};
  }
  return out;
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

// The segments of the band of output rows [y, y + 6) across the output
// columns, with `changed` (a flag per screen pixel) the rows that changed;
// without it every row counts as changed.
std::vector<BandSegment> band_segments(const IndexedPicture& picture, const OutputMap& map, PixelRect output,
                                       int y, const std::vector<uint8_t>* changed) {
  std::vector<BandSegment> segments;
  int y_end = output.y + output.height;
  for (int x = output.x; x < output.x + output.width; x++) {
    BandSegment segment = {1, {-1, -1, -1, -1, -1, -1}, 0};
    for (int i = 0; i < 6 && y + i < y_end; i++) {
      size_t at = size_t(map.rows[size_t(y + i)]) * size_t(picture.width) + size_t(map.columns[size_t(x)]);
      segment.colour[i] = picture.index[at];
      if (!changed || (*changed)[at]) segment.changed |= uint8_t(1 << i);
    }
    BandSegment* previous = segments.empty() ? nullptr : &segments.back();
    if (previous && previous->changed == segment.changed &&
        std::equal(segment.colour, segment.colour + 6, previous->colour))
      previous->length++;
    else
      segments.push_back(segment);
  }
  return segments;
}

// The shortest passes of a band among the orders (darkest, brightest and
// most frequent first) and the ways of painting pixels that did not
// change (only with `patch`: else every pixel changed). Empty when nothing
// changed in the band.
std::string shortest_band(const std::vector<BandSegment>& segments, const std::vector<int>& dark_first,
                          bool patch) {
  std::vector<int> counts(dark_first.size(), 0);
  bool any_changed = false;
  for (const BandSegment& segment : segments) {
    any_changed = any_changed || segment.changed;
    for (int i = 0; i < 6; i++)
      if (segment.colour[i] >= 0) counts[size_t(segment.colour[i])] += segment.length;
  }
  if (!any_changed) return {};
  const std::vector<int> bright_first(dark_first.rbegin(), dark_first.rend());
  std::vector<int> frequent_first = dark_first;
  std::stable_sort(frequent_first.begin(), frequent_first.end(),
                   [&](int a, int b) { return counts[size_t(a)] > counts[size_t(b)]; });
  const std::vector<int>* orders[] = {&dark_first, &bright_first, &frequent_first};
  std::string best;
  for (Unchanged unchanged : {Unchanged::Kept, Unchanged::Painted, Unchanged::Free}) {
    if (unchanged != Unchanged::Kept && !patch) continue;
    for (const std::vector<int>* order : orders) {
      std::string band = sixel_band(segments, *order, unchanged);
      if (best.empty() || band.size() < best.size()) best = std::move(band);
    }
  }
  return best;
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
  std::vector<int> dark_first(picture.palette.size());
  for (size_t i = 0; i < dark_first.size(); i++) dark_first[i] = int(i);
  std::stable_sort(dark_first.begin(), dark_first.end(), [&](int a, int b) {
    return colour_brightness(picture.palette[size_t(a)]) < colour_brightness(picture.palette[size_t(b)]);
  });
  std::vector<std::string> bands;
  bool used[256] = {false};
  for (int y = output.y; y < output.y + output.height; y += 6) {
    std::vector<BandSegment> segments = band_segments(picture, map, output, y, changed);
    bands.push_back(shortest_band(segments, dark_first, changed != nullptr));
    const std::string& band = bands.back();
    for (size_t at = band.find('#'); at != std::string::npos; at = band.find('#', at + 1))
      used[std::stoi(band.substr(at + 1))] = true;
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
    out += bands[band];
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
