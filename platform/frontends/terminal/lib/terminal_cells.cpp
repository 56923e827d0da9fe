// Cells of the graphics screen. A screen pixel (x, y) of a W x H screen
// falls on cell column x * columns / W and row y * rows / H of the fit, as
// libchafa scales the whole screen onto the fit. Texts are painted out of
// the pixels libchafa sees, so that the cells around them hold no bits of
// glyphs; what libchafa made of a screen is kept under a hash of those
// pixels, and the two pages of blink mode are encoded once each.
#include "platform/frontends/terminal/lib/terminal_cells.h"

#include <chafa.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/frontends/terminal/lib/terminal_cell_changes.h"
#include "platform/frontends/terminal/lib/terminal_screen.h"
#include "platform/video.h"

namespace {

constexpr char32_t SPACE = U' ', FULL_BLOCK = U'\u2588';
// The cross-hair's arms: one, the other, both in the cell.
constexpr char32_t HORIZONTAL_LINE = U'\u2500', VERTICAL_LINE = U'\u2502', CROSSING_LINES = U'\u253C';
// A rendition the terminal is not known to be in.
constexpr int32_t UNKNOWN_COLOUR = -2;
// Smallest difference of luma (0 ... 255) between a text and its background.
constexpr int MIN_CONTRAST = 96;
// Largest difference of two channels (0 ... 255) of a colour taken for a grey.
constexpr int GREY_TOLERANCE = 2;
// The cross-hair's colours: on a dark cell, on a bright one (DOS yellow and blue).
constexpr uint32_t STANDOUT_ON_DARK = 0xFFFF55, STANDOUT_ON_BRIGHT = 0x0000AA;
constexpr uint32_t BLACK = 0x000000, WHITE = 0xFFFFFF;

// A pixel rectangle, both corners included.
struct Box {
  int left, top, right, bottom;  // pixels
};

// How one text is drawn in cells.
struct TextLook {
  uint32_t fg_rgb, bg_rgb;  // colours on the screen
  int32_t fg, bg;           // the same as terminal colours
};

// The screen's size and the grid it is shown on.
struct Geometry {
  int width, height;  // screen pixels
  int columns, rows;  // cells
};

int column_of(const Geometry& g, int x) {
  return std::clamp(x * g.columns / g.width, 0, g.columns - 1);
}

int row_of(const Geometry& g, int y) {
  return std::clamp(y * g.rows / g.height, 0, g.rows - 1);
}

// The pixel at the centre of a cell.
int centre_x(const Geometry& g, int column) {
  return (2 * column + 1) * g.width / (2 * g.columns);
}

int centre_y(const Geometry& g, int row) {
  return (2 * row + 1) * g.height / (2 * g.rows);
}

bool inside(const Box& box, int x, int y) {
  return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
}

Box clipped(Box box, const Geometry& g) {
  return {std::max(box.left, 0), std::max(box.top, 0), std::min(box.right, g.width - 1),
          std::min(box.bottom, g.height - 1)};
}

Box text_box(const DrawnText& text) {
  return {text.x, text.y, text.x + text.size * int(text.text.size()) - 1, text.y + text.size - 1};
}

int luma(uint32_t rgb) {
  return int(((rgb >> 16 & 0xFF) * 299 + (rgb >> 8 & 0xFF) * 587 + (rgb & 0xFF) * 114) / 1000);
}

// The 256-colour palette's colour of an index from 16 on: the 6 x 6 x 6 cube, then 24 greys.
uint32_t palette_rgb(int index) {
  static const int LEVELS[6] = {0, 95, 135, 175, 215, 255};
  if (index >= 232) return uint32_t(8 + 10 * (index - 232)) * 0x010101;
  int i = index - 16;
  return uint32_t(LEVELS[i / 36] << 16 | LEVELS[i / 6 % 6] << 8 | LEVELS[i % 6]);
}

int distance(uint32_t a, uint32_t b) {
  int dr = int(a >> 16 & 0xFF) - int(b >> 16 & 0xFF), dg = int(a >> 8 & 0xFF) - int(b >> 8 & 0xFF),
      db = int(a & 0xFF) - int(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

// The nearer of the cube's colour and the grey ramp's.
int nearest_256(uint32_t rgb) {
  int cube = cube_index(rgb), grey = 232 + std::clamp((luma(rgb) - 3) / 10, 0, 23);
  return distance(palette_rgb(grey), rgb) < distance(palette_rgb(cube), rgb) ? grey : cube;
}

int nearest_dos(uint32_t rgb) {
  int best = 0;
  for (int i = 1; i < 16; i++)
    if (distance(DOS_RGB[i], rgb) < distance(DOS_RGB[best], rgb)) best = i;
  return best;
}

bool is_grey(uint32_t rgb) {
  int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
  return std::max({r, g, b}) - std::min({r, g, b}) <= GREY_TOLERANCE;
}

// The index of the 256-colour palette that is exactly this colour, a grey; -1 when none is.
int palette_grey_index(uint32_t rgb) {
  static const int CUBE_GREYS[6][2] = {{0, 16}, {95, 59}, {135, 102}, {175, 145}, {215, 188}, {255, 231}};
  int level = int(rgb & 0xFF);
  if (rgb != uint32_t(level) * 0x010101) return -1;
  for (const auto& grey : CUBE_GREYS)
    if (grey[0] == level) return grey[1];
  if (level >= 8 && level <= 238 && (level - 8) % 10 == 0) return 232 + (level - 8) / 10;
  return -1;
}

// The nearest of the palette's 30 greys (the cube's 6 and the ramp's 24).
uint32_t nearest_palette_grey(uint32_t rgb) {
  // The nearest grey of each level, made once.
  static const std::array<uint8_t, 256> NEAREST = [] {
    std::array<uint8_t, 256> nearest{};
    for (int level = 0; level < 256; level++)
      for (int candidate = 0; candidate < 256; candidate++)
        if (palette_grey_index(uint32_t(candidate) * 0x010101) >= 0 &&
            std::abs(candidate - level) < std::abs(nearest[size_t(level)] - level))
          nearest[size_t(level)] = uint8_t(candidate);
    return nearest;
  }();
  return uint32_t(NEAREST[size_t(luma(rgb))]) * 0x010101;
}

// A colour of the picture as the terminal gets it: in direct colour a grey
// becomes the nearest of the palette's greys.
int32_t picture_colour(uint32_t rgb, ColourDepth depth) {
  if (depth == ColourDepth::Direct && is_grey(rgb)) return int32_t(nearest_palette_grey(rgb));
  return terminal_colour(rgb, depth);
}

// 0xRRGGBB of a terminal colour.
uint32_t colour_rgb(int32_t colour, ColourDepth depth) {
  if (colour < 0) return BLACK;
  if (depth == ColourDepth::Direct) return uint32_t(colour);
  if (colour >= 16) return palette_rgb(colour);
  return DOS_RGB[ansi_index(colour)];  // the two orders differ by a swap, both ways
}

// The terminal colour of `colour` moved `levels` brighter (darker below 0).
int32_t moved_colour(int32_t colour, int levels, ColourDepth depth) {
  uint32_t rgb = colour_rgb(colour, depth), moved = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    moved |= uint32_t(std::clamp(int(rgb >> shift & 0xFF) + levels, 0, 255)) << shift;
  return picture_colour(moved, depth);
}

// Two looks of a cell that the eye tells apart: a colour moved by a
// visible step, or another symbol of colours that differ visibly.
bool looks_apart(const BlockCell& a, const BlockCell& b, ColourDepth depth) {
  if (depth == ColourDepth::None) return !(a.code_point == b.code_point && a.fg == b.fg && a.bg == b.bg);
  int a_fg = luma(colour_rgb(a.fg, depth)), a_bg = luma(colour_rgb(a.bg, depth));
  int b_fg = luma(colour_rgb(b.fg, depth)), b_bg = luma(colour_rgb(b.bg, depth));
  if (std::abs(a_fg - b_fg) >= VISIBLE_STEP || std::abs(a_bg - b_bg) >= VISIBLE_STEP) return true;
  return a.code_point != b.code_point &&
         (std::abs(a_fg - a_bg) >= VISIBLE_STEP || std::abs(b_fg - b_bg) >= VISIBLE_STEP);
}

ChafaCanvasMode canvas_mode(ColourDepth depth) {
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

ChafaCanvasConfig* make_config(const BlockPicture& picture) {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, picture.fit.columns, picture.fit.rows);
  chafa_canvas_config_set_cell_geometry(config, picture.cell_width, picture.cell_height);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_canvas_mode(config, canvas_mode(picture.depth));
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(symbols, ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_HALF |
                                                        CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_SPACE));
  chafa_canvas_config_set_symbol_map(config, symbols);
  chafa_symbol_map_unref(symbols);
  return config;
}

// A space shows only its background and a full block only its foreground:
// the colour that does not show is set to the other, so equal looks compare equal.
BlockCell normal_cell(char32_t code_point, int32_t fg, int32_t bg) {
  if (code_point == SPACE) fg = bg;
  if (code_point == FULL_BLOCK) bg = fg;
  return {code_point, fg, bg};
}

bool same_cell(const BlockCell& a, const BlockCell& b) {
  return a.code_point == b.code_point && a.fg == b.fg && a.bg == b.bg;
}

// A cell of the picture that changed, drawn so that the change shows: a
// change of the mean brightness under the cell smaller than STRONG_CHANGE
// is drawn as STRONG_CHANGE, half of the difference on each of the two
// pictures (the cell's colours moved brighter, `sign` 1, or darker, -1);
// and the cell never looks like the one shown.
BlockCell stronger(const BlockCell& cell, const BlockCell& shown, uint32_t mean, uint32_t shown_mean,
                   int sign, ColourDepth depth) {
  int levels = std::max(STRONG_CHANGE - std::abs(luma(mean) - luma(shown_mean)), 0);
  for (levels = (levels + 1) / 2;; levels += VISIBLE_STEP) {
    BlockCell moved = normal_cell(cell.code_point, moved_colour(cell.fg, sign * levels, depth),
                                  moved_colour(cell.bg, sign * levels, depth));
    if (looks_apart(moved, shown, depth) || levels > 255) return levels > 255 ? cell : moved;
  }
}

// The hue of the cell's mean colour moved: a channel less the brightness
// changed by VISIBLE_CHANGE (a change of brightness alone is left to the
// pixels and their noise).
bool colour_moved(uint32_t a, uint32_t b) {
  for (int shift = 0; shift <= 16; shift += 8)
    if (std::abs((int(a >> shift & 0xFF) - luma(a)) - (int(b >> shift & 0xFF) - luma(b))) >= VISIBLE_CHANGE)
      return true;
  return false;
}

// The mean colour of the pixels under each cell.
void cell_means(const std::vector<uint32_t>& pixels, int width, int height, CellGrid& grid) {
  std::vector<uint32_t> sums(grid.cells.size() * 4, 0);
  for (int y = 0; y < height; y++) {
    size_t row = size_t(y * grid.rows / height) * grid.columns;
    for (int x = 0; x < width; x++) {
      uint32_t rgb = pixels[size_t(y) * width + x], *sum = &sums[(row + x * grid.columns / width) * 4];
      sum[0] += rgb >> 16 & 0xFF, sum[1] += rgb >> 8 & 0xFF, sum[2] += rgb & 0xFF, sum[3]++;
    }
  }
  grid.means.assign(grid.cells.size(), 0);
  for (size_t cell = 0; cell < grid.cells.size(); cell++) {
    const uint32_t* sum = &sums[cell * 4];
    uint32_t n = std::max(sum[3], 1u);
    grid.means[cell] = (sum[0] / n) << 16 | (sum[1] / n) << 8 | sum[2] / n;
  }
}

// A colour libchafa gave: 0xRRGGBB in direct colour (a grey made a palette grey), else a palette index.
int32_t raw_colour(int colour, bool coloured, ColourDepth depth) {
  if (!coloured || colour < 0) return DEFAULT_COLOUR;
  return depth == ColourDepth::Direct ? picture_colour(uint32_t(colour), depth) : colour;
}

void encode(BlockPicture& picture, const std::vector<uint32_t>& pixels, int width, int height,
            CellGrid& grid) {
  picture.rgba.resize(size_t(width) * height * 4);
  for (size_t i = 0; i < size_t(width) * height; i++) {
    picture.rgba[4 * i] = uint8_t(pixels[i] >> 16);
    picture.rgba[4 * i + 1] = uint8_t(pixels[i] >> 8);
    picture.rgba[4 * i + 2] = uint8_t(pixels[i]);
    picture.rgba[4 * i + 3] = 0xFF;
  }
  ChafaCanvas* canvas = chafa_canvas_new(picture.config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, picture.rgba.data(), width, height,
                               width * 4);
  grid.columns = picture.fit.columns;
  grid.rows = picture.fit.rows;
  grid.cells.resize(size_t(grid.columns) * grid.rows);
  bool coloured = picture.depth != ColourDepth::None;
  for (int row = 0; row < grid.rows; row++)
    for (int column = 0; column < grid.columns; column++) {
      int fg = 0, bg = 0;
      chafa_canvas_get_raw_colors_at(canvas, column, row, &fg, &bg);
      grid.cells[size_t(row) * grid.columns + column] =
          normal_cell(chafa_canvas_get_char_at(canvas, column, row), raw_colour(fg, coloured, picture.depth),
                      raw_colour(bg, coloured, picture.depth));
    }
  chafa_canvas_unref(canvas);
  cell_means(pixels, width, height, grid);
  grid.width = width;
  grid.height = height;
  grid.pixels.assign(pixels.begin(), pixels.begin() + size_t(width) * height);
  picture.encodes++;
}

// libchafa's cells for these pixels, from the cache or freshly made.
const CellGrid& picture_cells(BlockPicture& picture, const std::vector<uint32_t>& pixels, int width,
                              int height) {
  uint64_t hash = picture_hash(pixels.data(), width, height);
  picture.uses++;
  CachedCells* victim = &picture.cache[0];
  for (CachedCells& entry : picture.cache) {
    if (entry.last_used != 0 && entry.hash == hash) {
      entry.last_used = picture.uses;
      return entry.grid;
    }
    if (entry.last_used < victim->last_used) victim = &entry;
  }
  encode(picture, pixels, width, height, victim->grid);
  victim->hash = hash;
  victim->last_used = picture.uses;
  return victim->grid;
}

// The commonest colour in a box other than `fg`; `fg` when the box holds no other.
uint32_t commonest_colour(const std::vector<uint32_t>& pixels, const Geometry& g, Box box, uint32_t fg) {
  std::vector<std::pair<uint32_t, int>> counts;
  for (int y = box.top; y <= box.bottom; y++)
    for (int x = box.left; x <= box.right; x++) {
      uint32_t rgb = pixels[size_t(y) * g.width + x];
      if (rgb == fg) continue;
      auto found =
          std::find_if(counts.begin(), counts.end(), [rgb](const auto& c) { return c.first == rgb; });
      if (found == counts.end())
        counts.push_back({rgb, 1});
      else
        found->second++;
    }
  auto best = std::max_element(counts.begin(), counts.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  return best == counts.end() ? fg : best->first;
}

// The commonest colour in a box other than `fg`, or black or white where
// that stands too close to `fg` to read it on.
uint32_t local_background(const std::vector<uint32_t>& pixels, const Geometry& g, Box box, uint32_t fg) {
  uint32_t bg = commonest_colour(pixels, g, box, fg);
  if (std::abs(luma(bg) - luma(fg)) >= MIN_CONTRAST) return bg;
  return luma(fg) >= 128 ? BLACK : WHITE;
}

// The colour of the first pixel of the font the text set on the screen.
uint32_t text_rgb(const std::vector<uint32_t>& pixels, const Geometry& g, const DrawnText& text) {
  for (size_t i = 0; i < text.text.size(); i++)
    for (int line = 0; line < text.size && line < 8; line++) {
      uint8_t bits = FONT_8X8[uint8_t(text.text[i])][line];
      for (int column = 0; column < 8; column++) {
        int x = text.x + text.size * int(i) + column, y = text.y + line;
        if ((bits & (0x80 >> column)) && x >= 0 && y >= 0 && x < g.width && y < g.height)
          return pixels[size_t(y) * g.width + x];
      }
    }
  return WHITE;
}

TextLook text_look(const std::vector<uint32_t>& pixels, const Geometry& g, const DrawnText& text,
                   ColourDepth depth) {
  uint32_t fg = text_rgb(pixels, g, text);
  uint32_t bg = local_background(pixels, g, clipped(text_box(text), g), fg);
  return {fg, bg, terminal_colour(fg, depth), terminal_colour(bg, depth)};
}

void paint_box(std::vector<uint32_t>& pixels, const Geometry& g, Box box, uint32_t rgb) {
  if (box.left > box.right) return;
  for (int y = box.top; y <= box.bottom; y++)
    std::fill(pixels.begin() + size_t(y) * g.width + box.left,
              pixels.begin() + size_t(y) * g.width + box.right + 1, rgb);
}

// A cell of a text or a mark in place of the picture's.
void put_overlay(CellGrid& grid, int column, int row, BlockCell cell) {
  grid.cells[size_t(row) * grid.columns + column] = cell;
  grid.means[size_t(row) * grid.columns + column] = OVERLAY_MEAN;
}

// Each cell whose centre lies in the box shows the background.
void blank_box(CellGrid& grid, const Geometry& g, Box box, int32_t bg) {
  for (int row = row_of(g, box.top); row <= row_of(g, box.bottom); row++)
    for (int column = column_of(g, box.left); column <= column_of(g, box.right); column++)
      if (inside(box, centre_x(g, column), centre_y(g, row)))
        put_overlay(grid, column, row, normal_cell(SPACE, bg, bg));
}

// A mark's line character at the cell of its centre: both arms of the cross-hair meet there.
void place_marks(CellGrid& grid, const Geometry& g, const std::vector<uint32_t>& pixels,
                 const std::vector<DrawnMark>& marks, ColourDepth depth) {
  std::vector<uint8_t> arms(grid.cells.size(), 0);  // bit 0 horizontal, bit 1 vertical
  for (const DrawnMark& mark : marks) {
    Box box = clipped({mark.left, mark.top, mark.right, mark.bottom}, g);
    if (box.left > box.right || box.top > box.bottom) continue;
    int x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
    int column = column_of(g, x), row = row_of(g, y);
    uint8_t& cell_arms = arms[size_t(row) * grid.columns + column];
    cell_arms |= box.right - box.left >= box.bottom - box.top ? 1 : 0;
    cell_arms |= box.bottom - box.top >= box.right - box.left ? 2 : 0;
    char32_t line = cell_arms == 3 ? CROSSING_LINES : cell_arms == 1 ? HORIZONTAL_LINE : VERTICAL_LINE;
    uint32_t drawn = pixels[size_t(y) * g.width + x];
    // The background around it: the cell and half of each neighbour.
    Box cell = clipped({centre_x(g, column) - g.width / g.columns, centre_y(g, row) - g.height / g.rows,
                        centre_x(g, column) + g.width / g.columns, centre_y(g, row) + g.height / g.rows},
                       g);
    uint32_t bg = commonest_colour(pixels, g, cell, drawn);
    uint32_t fg = luma(bg) < 128 ? STANDOUT_ON_DARK : STANDOUT_ON_BRIGHT;
    put_overlay(grid, column, row, normal_cell(line, terminal_colour(fg, depth), terminal_colour(bg, depth)));
  }
}

// One text of a line of cells.
struct TextCells {
  const DrawnText* text;  // what it shows
  TextLook look;          // its colours
  int start;              // first column
};

bool row_free(const std::vector<uint8_t>& taken, const CellGrid& grid, const std::vector<TextCells>& line,
              int row) {
  for (const TextCells& t : line)
    for (int column = t.start; column < t.start + int(t.text->text.size()) && column < grid.columns; column++)
      if (taken[size_t(row) * grid.columns + column]) return false;
  return true;
}

// The row nearest the line's own (below first) where its cells are free.
int free_row(const std::vector<uint8_t>& taken, const CellGrid& grid, const std::vector<TextCells>& line,
             int own) {
  for (int step = 0; step < grid.rows; step++) {
    if (own + step < grid.rows && row_free(taken, grid, line, own + step)) return own + step;
    if (own - step >= 0 && row_free(taken, grid, line, own - step)) return own - step;
  }
  return own;
}

// Columns of the texts of one line, left to right: a text that adjoins the
// one before it on the screen (less than a glyph between them, as a value
// after its label) follows it at once; any other starts at its own column,
// one cell at least after the text before it. The line is then moved left
// as far as it must to end inside the grid.
void lay_out_columns(std::vector<TextCells>& line, const Geometry& g) {
  std::sort(line.begin(), line.end(),
            [](const TextCells& a, const TextCells& b) { return a.text->x < b.text->x; });
  int end = 0, pixel_end = 0;
  for (size_t i = 0; i < line.size(); i++) {
    const DrawnText& text = *line[i].text;
    bool adjoining = i > 0 && text.x - pixel_end < text.size;
    line[i].start = adjoining ? end : std::max(column_of(g, std::max(text.x, 0)), i > 0 ? end + 1 : 0);
    end = line[i].start + int(text.text.size());
    pixel_end = text.x + text.size * int(text.text.size());
  }
  int overflow = std::min(end - g.columns, line.front().start);
  if (overflow > 0)
    for (TextCells& t : line) t.start -= overflow;
}

void write_line(CellGrid& grid, std::vector<uint8_t>& taken, const std::vector<TextCells>& line, int row) {
  for (const TextCells& t : line)
    for (size_t i = 0; i < t.text->text.size() && t.start + int(i) < grid.columns; i++) {
      char32_t code_point = CP437_UNICODE[uint8_t(t.text->text[i])];
      if (code_point < SPACE || code_point == 0x7F) code_point = SPACE;
      put_overlay(grid, t.start + int(i), row, normal_cell(code_point, t.look.fg, t.look.bg));
      taken[size_t(row) * grid.columns + t.start + int(i)] = 1;
    }
}

// Lines of texts top to bottom, each text with its look.
void place_texts(CellGrid& grid, const Geometry& g, const std::vector<DrawnText>& texts,
                 const std::vector<TextLook>& looks) {
  std::vector<size_t> order(texts.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return texts[a].y < texts[b].y; });
  std::vector<uint8_t> taken(grid.cells.size(), 0);
  for (size_t first = 0; first < order.size();) {
    std::vector<TextCells> line;
    size_t next = first;
    for (; next < order.size() && texts[order[next]].y == texts[order[first]].y; next++)
      line.push_back({&texts[order[next]], looks[order[next]], 0});
    lay_out_columns(line, g);
    const DrawnText& lead = texts[order[first]];
    write_line(grid, taken, line, free_row(taken, grid, line, row_of(g, lead.y + lead.size / 2)));
    first = next;
  }
}

// Terminal output with the cursor and rendition it leaves the terminal in.
struct CellWriter {
  std::string& out;   // bytes appended
  ColourDepth depth;  // how colours are written
  int columns;        // width of the terminal
  int row, column;    // the cursor, -1 when unknown
  int32_t fg, bg;     // the rendition in force, UNKNOWN_COLOUR when unknown
};

void append_colour(std::string& sgr, int32_t colour, bool foreground, ColourDepth depth) {
  if (!sgr.empty()) sgr += ';';
  if (colour == DEFAULT_COLOUR) {
    sgr += foreground ? "39" : "49";
  } else if (depth == ColourDepth::Direct && palette_grey_index(uint32_t(colour)) >= 0) {
    sgr += std::string(foreground ? "38;5;" : "48;5;") + std::to_string(palette_grey_index(uint32_t(colour)));
  } else if (depth == ColourDepth::Direct) {
    sgr += std::string(foreground ? "38;2;" : "48;2;") + std::to_string(colour >> 16 & 0xFF) + ";" +
           std::to_string(colour >> 8 & 0xFF) + ";" + std::to_string(colour & 0xFF);
  } else if (depth == ColourDepth::Cube256) {
    sgr += std::string(foreground ? "38;5;" : "48;5;") + std::to_string(colour);
  } else {
    int base = colour < 8 ? (foreground ? 30 : 40) : (foreground ? 90 - 8 : 100 - 8);
    sgr += std::to_string(base + colour);
  }
}

void move_to(CellWriter& w, int row, int column) {
  if (w.row == row && w.column == column) return;
  if (w.row == row && w.column >= 0 && w.column < column)
    w.out += "\033[" + (column - w.column > 1 ? std::to_string(column - w.column) : "") + "C";
  else
    w.out += "\033[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
  w.row = row;
  w.column = column;
}

void write_cell(CellWriter& w, const BlockCell& cell) {
  std::string sgr;
  if (cell.code_point != SPACE && cell.fg != w.fg) append_colour(sgr, w.fg = cell.fg, true, w.depth);
  if (cell.code_point != FULL_BLOCK && cell.bg != w.bg) append_colour(sgr, w.bg = cell.bg, false, w.depth);
  if (!sgr.empty()) w.out += "\033[" + sgr + "m";
  append_utf8(cell.code_point, w.out);
  if (++w.column >= w.columns) w.row = w.column = -1;
}

// What the terminal shows of character blocks: one per process.
BlockPicture terminal_blocks;

bool blocks_shown_by(const PictureEnvironment&, const TerminalAnswers&) {
  return true;
}

void blocks_form_setup(const PictureTerminal& terminal) {
  cells_release(terminal_blocks);
  cells_setup(terminal_blocks, terminal.depth);
  cells_resize(terminal_blocks, terminal.columns, terminal.rows, terminal.cell_width, terminal.cell_height);
}

void blocks_form_draw(const std::vector<uint32_t>& pixels, int width, int height, std::string& out) {
  cells_show(terminal_blocks, pixels, width, height, out);
}

void blocks_form_forget() {
  cells_forget(terminal_blocks);
}

void blocks_form_remove(std::string&) {
  cells_forget(terminal_blocks);
}

void blocks_form_reset(std::string&) {}

}  // namespace

const PictureFormOps BLOCK_FORM = {PictureForm::Blocks, "blocks",         blocks_shown_by,
                                   blocks_form_setup,   blocks_form_draw, blocks_form_forget,
                                   blocks_form_remove,  blocks_form_reset};

int32_t terminal_colour(uint32_t rgb, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Direct:
      return int32_t(rgb & 0xFFFFFF);
    case ColourDepth::Cube256:
      return nearest_256(rgb);
    case ColourDepth::Ansi16:
      return ansi_index(nearest_dos(rgb));
    case ColourDepth::Ansi8:
      return ansi_index(nearest_dos(rgb) & 7);
    case ColourDepth::None:
      break;
  }
  return DEFAULT_COLOUR;
}

void cells_setup(BlockPicture& picture, ColourDepth depth) {
  picture.depth = depth;
  picture.config = nullptr;
  picture.uses = 0;
  picture.encodes = 0;
  cells_resize(picture, 80, 25, DEFAULT_CELL_WIDTH, DEFAULT_CELL_HEIGHT);
}

void cells_resize(BlockPicture& picture, int columns, int rows, int cell_width, int cell_height) {
  picture.terminal_columns = std::max(columns, 1);
  picture.cell_width = cell_width > 0 ? cell_width : DEFAULT_CELL_WIDTH;
  picture.cell_height = cell_height > 0 ? cell_height : DEFAULT_CELL_HEIGHT;
  picture.fit = picture_fit(columns, rows, picture.cell_width, picture.cell_height, PictureForm::Blocks);
  if (picture.config) chafa_canvas_config_unref(picture.config);
  picture.config = make_config(picture);
  for (CachedCells& entry : picture.cache) {
    entry.last_used = 0;
    entry.grid = {};
  }
  cells_forget(picture);
}

void cells_release(BlockPicture& picture) {
  if (picture.config) chafa_canvas_config_unref(picture.config);
  picture.config = nullptr;
}

void cells_forget(BlockPicture& picture) {
  picture.shown = {};
}

void cells_compose(BlockPicture& picture, const std::vector<uint32_t>& pixels, int width, int height,
                   const std::vector<DrawnText>& texts, const std::vector<DrawnMark>& marks, CellGrid& grid) {
  Geometry g = {width, height, picture.fit.columns, picture.fit.rows};
  std::vector<TextLook> looks;
  picture.pixels.assign(pixels.begin(), pixels.begin() + size_t(width) * height);
  for (const DrawnText& text : texts) {
    looks.push_back(text_look(pixels, g, text, picture.depth));
    paint_box(picture.pixels, g, clipped(text_box(text), g), looks.back().bg_rgb);
  }
  grid = picture_cells(picture, picture.pixels, width, height);
  place_marks(grid, g, pixels, marks, picture.depth);
  for (size_t i = 0; i < texts.size(); i++) blank_box(grid, g, clipped(text_box(texts[i]), g), looks[i].bg);
  place_texts(grid, g, texts, looks);
}

// The cell to send at i, or false when the terminal's may stay.
bool cell_to_send(BlockPicture& picture, const CellGrid& grid, const CellChanges& changes, size_t i,
                  BlockCell& cell) {
  const CellGrid& shown = picture.shown;
  cell = grid.cells[i];
  if (grid.means[i] == OVERLAY_MEAN || shown.means[i] == OVERLAY_MEAN)
    return !same_cell(shown.cells[i], cell);
  if (!changes.changed[i] && !colour_moved(shown.means[i], grid.means[i]))
    return !changes.touched[i] && picture.drawn_stronger[i] && !same_cell(shown.cells[i], cell);
  int sign = changes.brighter[i] != 0                      ? changes.brighter[i]
             : luma(grid.means[i]) >= luma(shown.means[i]) ? 1
                                                           : -1;
  cell = stronger(cell, shown.cells[i], grid.means[i], shown.means[i], sign, picture.depth);
  return !same_cell(shown.cells[i], cell);
}

void cells_send(BlockPicture& picture, const CellGrid& grid, std::string& out) {
  CellGrid& shown = picture.shown;
  bool whole = shown.columns != grid.columns || shown.rows != grid.rows || shown.width != grid.width ||
               shown.height != grid.height;
  CellChanges changes;
  if (!whole)
    find_cell_changes(shown.pixels.data(), grid.pixels.data(), grid.width, grid.height, grid.columns,
                      grid.rows, changes);
  CellWriter writer = {out, picture.depth, picture.terminal_columns, -1, -1, UNKNOWN_COLOUR, UNKNOWN_COLOUR};
  std::vector<uint8_t> sent(grid.cells.size(), 0);
  for (int row = 0; row < grid.rows; row++)
    for (int column = 0; column < grid.columns; column++) {
      size_t i = size_t(row) * grid.columns + column;
      BlockCell cell = grid.cells[i];
      if (!whole && !cell_to_send(picture, grid, changes, i, cell)) continue;
      move_to(writer, row, column);
      write_cell(writer, cell);
      if (whole) continue;
      picture.drawn_stronger[i] = !same_cell(cell, grid.cells[i]);
      shown.cells[i] = cell;
      shown.means[i] = grid.means[i];
      sent[i] = 1;
    }
  if (writer.fg != UNKNOWN_COLOUR || writer.bg != UNKNOWN_COLOUR) out += "\033[0m";
  if (whole) {
    shown = grid;
    picture.drawn_stronger.assign(grid.cells.size(), 0);
    return;
  }
  // The pixels under the cells sent are what the terminal shows now.
  for (int y = 0; y < grid.height; y++) {
    size_t row = size_t(std::min(y * grid.rows / grid.height, grid.rows - 1)) * grid.columns;
    for (int x = 0; x < grid.width; x++)
      if (sent[row + size_t(std::min(x * grid.columns / grid.width, grid.columns - 1))])
        shown.pixels[size_t(y) * grid.width + x] = grid.pixels[size_t(y) * grid.width + x];
  }
}

void cells_show(BlockPicture& picture, const std::vector<uint32_t>& pixels, int width, int height,
                std::string& out) {
  if (width <= 0 || height <= 0 || pixels.size() < size_t(width) * height) return;
  CellGrid grid;
  cells_compose(picture, pixels, width, height, graphics_visible_texts(), graphics_visible_marks(), grid);
  cells_send(picture, grid, out);
}

void cells_draw(BlockPicture& picture, std::string& out) {
  int width = 0, height = 0;
  video_scanout(picture.scanout, &width, &height);
  cells_show(picture, picture.scanout, width, height, out);
}
