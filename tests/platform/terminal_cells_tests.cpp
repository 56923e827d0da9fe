// The graphics screen as character cells: texts as characters at their
// cells in their colours, lines that share a row moved apart, the
// cross-hair's cell, and only the cells that changed sent. The bytes are
// played on a small terminal model (cursor moves, renditions, UTF-8), so
// a test sees what the terminal would show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontends/terminal/lib/terminal_cells.h"
#include "platform/frontends/terminal/lib/terminal_screen.h"
#include "platform/graphics.h"
#include "platform/pc.h"
#include "platform/video.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000;

// What a terminal shows after the bytes it was sent.
struct TerminalModel {
  int columns, rows;             // size
  std::vector<BlockCell> cells;  // row by row
  int row = 0, column = 0;       // the cursor
  int32_t fg = DEFAULT_COLOUR, bg = DEFAULT_COLOUR;
  ColourDepth depth;  // how colours are read

  TerminalModel(int c, int r, ColourDepth d)
      : columns(c), rows(r), cells(size_t(c) * r, {U' ', DEFAULT_COLOUR, DEFAULT_COLOUR}), depth(d) {}

  // One SGR parameter list.
  void rendition(const std::vector<int>& p) {
    for (size_t i = 0; i < p.size(); i++) {
      int n = p[i];
      if (n == 0) fg = bg = DEFAULT_COLOUR;
      if (n == 39) fg = DEFAULT_COLOUR;
      if (n == 49) bg = DEFAULT_COLOUR;
      if (n >= 30 && n <= 37) fg = n - 30;
      if (n >= 90 && n <= 97) fg = n - 90 + 8;
      if (n >= 40 && n <= 47) bg = n - 40;
      if (n >= 100 && n <= 107) bg = n - 100 + 8;
      if ((n == 38 || n == 48) && p[i + 1] == 5) {
        (n == 38 ? fg : bg) = p[i + 2];
        i += 2;
      } else if (n == 38 || n == 48) {
        (n == 38 ? fg : bg) = p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4];
        i += 4;
      }
    }
  }

  void control(const std::vector<int>& p, char final) {
    if (final == 'H') row = p.empty() ? 0 : p[0] - 1, column = p.size() < 2 ? 0 : p[1] - 1;
    if (final == 'C') column += p.empty() || p[0] == 0 ? 1 : p[0];
    if (final == 'm') rendition(p.empty() ? std::vector<int>{0} : p);
    if (final == 'J') cells.assign(cells.size(), {U' ', DEFAULT_COLOUR, DEFAULT_COLOUR});
  }

  size_t play_control(const std::string& bytes, size_t i) {
    std::vector<int> p;
    int value = -1;
    for (i += 2; i < bytes.size(); i++) {
      char c = bytes[i];
      if (c >= '0' && c <= '9') {
        value = (value < 0 ? 0 : value * 10) + (c - '0');
      } else if (c == ';') {
        p.push_back(value < 0 ? 0 : value);
        value = -1;
      } else {
        if (value >= 0) p.push_back(value);
        control(p, c);
        return i + 1;
      }
    }
    return i;
  }

  void put(char32_t code_point) {
    ASSERT_LT(column, columns) << "written past the right edge";
    cells[size_t(row) * columns + column] = {code_point, fg, bg};
    column++;
  }

  void play(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      uint8_t b = uint8_t(bytes[i]);
      if (b == 0x1B) {
        i = play_control(bytes, i);
        continue;
      }
      int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      char32_t code_point = length == 1 ? b : b & (0x3F >> (length - 1));
      for (int k = 1; k < length; k++) code_point = code_point << 6 | (uint8_t(bytes[i + k]) & 0x3F);
      put(code_point);
      i += length;
    }
  }

  // The row as text, trailing blanks dropped.
  std::string text(int r) const {
    std::string out;
    for (int c = 0; c < columns; c++) append_utf8(cells[size_t(r) * columns + c].code_point, out);
    return out.substr(0, out.find_last_not_of(' ') + 1);
  }

  // The cell shows the same as a grid's cell (a space's foreground and a full block's background do not
  // show).
  bool shows(const BlockCell& want, int c, int r) const {
    const BlockCell& got = cells[size_t(r) * columns + c];
    if (got.code_point != want.code_point) return false;
    if (want.code_point != U' ' && got.fg != want.fg) return false;
    return want.code_point == U'\u2588' || got.bg == want.bg;
  }
};

std::string grid_row(const CellGrid& grid, int row) {
  std::string out;
  for (int c = 0; c < grid.columns; c++)
    append_utf8(grid.cells[size_t(row) * grid.columns + c].code_point, out);
  return out;
}

// The first row holding `text`, -1 when none does.
int row_with(const CellGrid& grid, const std::string& text) {
  for (int r = 0; r < grid.rows; r++)
    if (grid_row(grid, r).find(text) != std::string::npos) return r;
  return -1;
}

const BlockCell& cell(const CellGrid& grid, int column, int row) {
  return grid.cells[size_t(row) * grid.columns + column];
}

// Column of the first cell of `text` on a row (in characters), -1 when not there.
int column_of(const CellGrid& grid, int row, const std::string& text) {
  std::u32string line;
  for (int c = 0; c < grid.columns; c++) line += cell(grid, c, row).code_point;
  std::u32string wanted(text.begin(), text.end());
  size_t at = line.find(wanted);
  return at == std::u32string::npos ? -1 : int(at);
}

DrawnText text_at(int x, int y, const std::string& text) {
  return {x, y, 8, 15, 0, text};
}

// A screen of one colour with the texts drawn on it in their font and `ink`.
std::vector<uint32_t> screen_with(int width, int height, uint32_t background,
                                  const std::vector<DrawnText>& texts, uint32_t ink = WHITE) {
  std::vector<uint32_t> pixels(size_t(width) * height, background);
  for (const DrawnText& t : texts)
    for (size_t i = 0; i < t.text.size(); i++)
      for (int line = 0; line < 8; line++)
        for (int column = 0; column < 8; column++)
          if (FONT_8X8[uint8_t(t.text[i])][line] & (0x80 >> column))
            pixels[size_t(t.y + line) * width + t.x + 8 * int(i) + column] = ink;
  return pixels;
}

struct Cells : ::testing::Test {
  BlockPicture picture{};
  void set_up(int columns, int rows, ColourDepth depth = ColourDepth::Direct) {
    cells_setup(picture, depth);
    cells_resize(picture, columns, rows, 10, 20);
  }
  CellGrid compose(const std::vector<uint32_t>& pixels, int width, int height,
                   const std::vector<DrawnText>& texts, const std::vector<DrawnMark>& marks = {}) {
    CellGrid grid;
    cells_compose(picture, pixels, width, height, texts, marks, grid);
    return grid;
  }
  void TearDown() override { cells_release(picture); }
};

TEST_F(Cells, TextsBecomeCharactersAtTheCellsTheirPixelsFallOn) {
  struct Case {
    int columns, rows;  // the terminal
    int width, height;  // the screen
    int fit_columns;    // columns the picture covers
  };
  const std::vector<Case> cases = {
      {100, 30, 640, 350, 80}, {240, 74, 640, 350, 197}, {80, 25, 640, 350, 67}, {100, 30, 320, 200, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " showing " +
                 std::to_string(c.width));
    set_up(c.columns, c.rows);
    std::string note = "M 67 field";
    std::vector<DrawnText> texts = {text_at(0, 24, "Pixel:"), text_at(48, 24, " 96,  83"),
                                    text_at(c.width - 8 - 8 * int(note.size()), 0, note),
                                    text_at(c.width / 2 - 60, c.height - 16, "X-Hair: Esc")};
    CellGrid grid = compose(screen_with(c.width, c.height, BLACK, texts), c.width, c.height, texts);
    ASSERT_EQ(grid.columns, c.fit_columns);
    EXPECT_EQ(row_with(grid, "Pixel: 96,  83"), 28 * c.rows / c.height) << "the value follows its label";
    EXPECT_EQ(column_of(grid, row_with(grid, "Pixel:"), "Pixel:"), 0);
    int note_row = row_with(grid, note);
    ASSERT_EQ(note_row, 0);
    int note_column = column_of(grid, 0, note);
    EXPECT_LE(note_column + int(note.size()), grid.columns) << "inside the picture";
    EXPECT_GE(note_column, grid.columns / 2) << "at the right";
    int prompt_row = row_with(grid, "X-Hair: Esc");
    EXPECT_EQ(prompt_row, (c.height - 12) * c.rows / c.height);
    const BlockCell& letter = cell(grid, 0, row_with(grid, "Pixel:"));
    EXPECT_EQ(letter.fg, int32_t(WHITE));
    EXPECT_EQ(letter.bg, int32_t(BLACK));
    cells_release(picture);
  }
}

TEST_F(Cells, LinesThatShareARowMoveToTheNearestFreeRow) {
  set_up(80, 25);  // rows of 14 pixels: lines 8 pixels apart meet
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"Pixel:", " 96,  83"}, {"Value   :", " 41"},   {"Sm-Value:", " 40.6"}, {"Mag.  :", "11.81"},
      {"DifMag:", "16.20"},   {"Sep. :", "    0.00"}, {"Angle:", "    0.00"}, {"Boxsize: ", " 5x 5"}};
  const int ys[] = {24, 40, 48, 64, 72, 88, 96, 112};
  std::vector<DrawnText> texts;
  for (size_t i = 0; i < lines.size(); i++) texts.push_back(text_at(0, ys[i], lines[i].first));
  for (size_t i = 0; i < lines.size(); i++)
    texts.push_back(text_at(8 * int(lines[i].first.size()), ys[i], lines[i].second));
  CellGrid grid = compose(screen_with(640, 350, BLACK, texts), 640, 350, texts);
  int previous = -1;
  for (size_t i = 0; i < lines.size(); i++) {
    SCOPED_TRACE(lines[i].first);
    int row = row_with(grid, lines[i].first + lines[i].second);
    ASSERT_GE(row, 0) << "label and value on one row";
    EXPECT_GT(row, previous) << "in screen order, each on a row of its own";
    EXPECT_LE(std::abs(row - (ys[i] + 4) * 25 / 350), 3) << "near its own row";
    previous = row;
  }
  EXPECT_EQ(row_with(grid, "Pixel:"), 2) << "a line that meets none stays";
}

TEST_F(Cells, TextColoursAndTheirBackgrounds) {
  struct Case {
    const char* name;
    ColourDepth depth;
    uint32_t ink, background;  // on the screen
    int32_t fg, bg;            // in the cells
  };
  const std::vector<Case> cases = {
      {"direct colour", ColourDepth::Direct, 0x55FFFF, BLACK, 0x55FFFF, 0x000000},
      {"on a grey picture", ColourDepth::Direct, WHITE, 0x555555, 0xFFFFFF, 0x555555},
      {"on a background too close to read", ColourDepth::Direct, WHITE, 0xEEEEEE, 0xFFFFFF, 0x000000},
      {"dark text on a dark background", ColourDepth::Direct, 0x0000AA, 0x000055, 0x0000AA, 0xFFFFFF},
      {"256 colours: the cube", ColourDepth::Cube256, 0x55FFFF, BLACK, 87, 16},
      {"256 colours: a grey", ColourDepth::Cube256, WHITE, 0x808080, 231, 244},
      {"16 colours", ColourDepth::Ansi16, 0x55FFFF, 0xAA0000, 14, 1},
      {"8 colours", ColourDepth::Ansi8, 0x55FFFF, 0xAA0000, 6, 1},
      {"no colours", ColourDepth::None, 0x55FFFF, 0xAA0000, DEFAULT_COLOUR, DEFAULT_COLOUR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_up(100, 30, c.depth);
    std::vector<DrawnText> texts = {text_at(0, 24, "Range     : 10")};
    CellGrid grid = compose(screen_with(640, 350, c.background, texts, c.ink), 640, 350, texts);
    int row = row_with(grid, "Range");
    ASSERT_GE(row, 0);
    EXPECT_EQ(cell(grid, 0, row).fg, c.fg);
    EXPECT_EQ(cell(grid, 0, row).bg, c.bg);
    EXPECT_EQ(cell(grid, 5, row).bg, c.bg) << "a blank inside the text";
    cells_release(picture);
  }
}

TEST_F(Cells, TheCrosshairShowsAtItsCellInAColourThatStandsOut) {
  struct Case {
    uint32_t field;  // the picture around the cross-hair
    int32_t fg;      // the line character's colour
  };
  // The cross-hair drawn white: on a white field a white line would not show.
  const std::vector<Case> cases = {{0x333333, 0xFFFF55}, {0xEEEEEE, 0x0000AA}, {0xFFFFFF, 0x0000AA}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    set_up(100, 30);  // cells of 8 x 11.7 pixels
    std::vector<uint32_t> pixels(640 * 350, c.field);
    // The plus as the cross-hair draws it with a unit of 2: arms 10 pixels long, 2 wide.
    int sx = 400, sy = 200;
    std::vector<DrawnMark> marks = {{sx - 4, sy, sx + 5, sy + 1, 15, 0}, {sx, sy - 4, sx + 1, sy + 5, 15, 0}};
    for (const DrawnMark& m : marks)
      for (int y = m.top; y <= m.bottom; y++)
        for (int x = m.left; x <= m.right; x++) pixels[size_t(y) * 640 + x] = WHITE;
    CellGrid grid = compose(pixels, 640, 350, {}, marks);
    const BlockCell& centre = cell(grid, sx * 80 / 640, sy * 30 / 350);
    EXPECT_EQ(centre.code_point, U'\u253C');
    EXPECT_EQ(centre.fg, c.fg);
    EXPECT_EQ(centre.bg, int32_t(c.field)) << "the picture's own colour under it";
    std::vector<DrawnMark> one_arm = {marks[0]};
    EXPECT_EQ(cell(compose(pixels, 640, 350, {}, one_arm), sx * 80 / 640, sy * 30 / 350).code_point,
              U'\u2500');
    cells_release(picture);
  }
}

TEST_F(Cells, OnlyTheCellsThatChangedAreSent) {
  set_up(100, 30, ColourDepth::Cube256);
  TerminalModel terminal(100, 30, ColourDepth::Cube256);
  std::vector<uint32_t> sky(640 * 350);
  for (size_t i = 0; i < sky.size(); i++) sky[i] = uint32_t((i * 2654435761u >> 24) % 96) * 0x010101;
  std::vector<DrawnText> before = {text_at(0, 40, "Value   :"), text_at(72, 40, " 41")};
  std::vector<DrawnText> after = {text_at(0, 40, "Value   :"), text_at(72, 40, " 42")};
  auto screen = [&](const std::vector<DrawnText>& texts) {
    std::vector<uint32_t> pixels = sky;
    std::vector<uint32_t> drawn = screen_with(640, 350, BLACK, texts);
    for (const DrawnText& t : texts)
      for (int y = t.y; y < t.y + 8; y++)
        for (int x = t.x; x < t.x + 8 * int(t.text.size()); x++)
          pixels[size_t(y) * 640 + x] = drawn[y * 640 + x];
    return pixels;
  };
  auto send = [&](const CellGrid& grid) {
    std::string out;
    cells_send(picture, grid, out);
    terminal.play(out);
    for (int r = 0; r < grid.rows; r++)
      for (int c = 0; c < grid.columns; c++)
        EXPECT_TRUE(terminal.shows(cell(grid, c, r), c, r)) << "cell " << c << ", " << r;
    return out.size();
  };
  CellGrid first = compose(screen(before), 640, 350, before);
  size_t whole = send(first);
  EXPECT_GT(whole, 2400u) << "every cell the first time";
  std::string again;
  cells_send(picture, first, again);
  EXPECT_EQ(again, "") << "nothing changed";
  CellGrid second = compose(screen(after), 640, 350, after);
  size_t changed = send(second);
  EXPECT_GT(changed, 0u);
  EXPECT_LT(changed, 40u) << "the digit that changed";
  EXPECT_EQ(terminal.text(row_with(second, "Value")).substr(0, 12), "Value   : 42");
  cells_forget(picture);
  EXPECT_EQ(send(second), whole) << "forgotten: sent whole again";
}

// On a picture without noise every change of a cell's pixels is a real one.
TEST_F(Cells, PictureCellsFollowTheChangesOfTheirPixels) {
  set_up(100, 30);
  std::vector<uint32_t> pixels(640 * 350);
  for (size_t i = 0; i < pixels.size(); i++)
    pixels[i] = (i / 640 / 11 + i % 640 / 8) % 2 ? 0x404040 : 0x606060;
  std::string out;
  cells_send(picture, compose(pixels, 640, 350, {}), out);
  struct Case {
    const char* name;
    uint32_t left, right;  // the halves of cell (40, 15) become these
    bool sent;
  };
  const std::vector<Case> cases = {
      {"a little brighter", 0x505050, 0x505050, true},
      {"a star on its left", 0xF0F0F0, 0x505050, true},
      {"the star moved to its right", 0x505050, 0xF0F0F0, true},
      {"back as it was", 0x404040, 0x404040, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int y = 175; y <= 186; y++)
      for (int x = 320; x < 328; x++) pixels[size_t(y) * 640 + x] = x < 324 ? c.left : c.right;
    out.clear();
    cells_send(picture, compose(pixels, 640, 350, {}), out);
    EXPECT_EQ(!out.empty(), c.sent) << out.size() << " bytes";
    EXPECT_LT(out.size(), 80u) << "that cell alone";
  }
}

// A change too faint for its cell to look different is drawn a visible
// step stronger, each way; once the pixels stay as they are (the
// cross-hair moved on over a still picture) the cell gets its own look back.
TEST_F(Cells, AFaintChangeIsDrawnStrongerAndPutBackOnceItsPixelsStay) {
  set_up(100, 30);  // cells of 8 x 11.7 pixels
  std::vector<uint32_t> calm(640 * 350, 0x404040), faint = calm;
  for (int y = 175; y <= 186; y++)
    for (int x = 320; x < 328; x++) faint[size_t(y) * 640 + x] = 0x484848;  // cell (40, 15)
  const size_t at = size_t(15) * 80 + 40;
  std::string out;
  CellGrid before = compose(calm, 640, 350, {});
  cells_send(picture, before, out);
  CellGrid changed = compose(faint, 640, 350, {});
  ASSERT_TRUE(changed.cells[at].bg == before.cells[at].bg) << "libchafa's colours alone would not show it";
  struct Step {
    const char* name;
    const std::vector<uint32_t>& pixels;  // the screen
    bool own_look;                        // the cell shows the pixels' own look after it
  };
  const Step steps[] = {{"the faint change", faint, false},
                        {"back as it was", calm, false},
                        {"the same pixels again", calm, true}};
  BlockCell last = picture.shown.cells[at];
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    CellGrid grid = compose(step.pixels, 640, 350, {});
    out.clear();
    cells_send(picture, grid, out);
    const BlockCell& shown = picture.shown.cells[at];
    EXPECT_EQ(shown.bg == grid.cells[at].bg, step.own_look);
    EXPECT_FALSE(shown.bg == last.bg) << "the change shows";
    EXPECT_LT(out.size(), 40u) << "that cell alone";
    last = shown;
  }
}

// Through the graphics library: what it drew on the VGA screen, as the front end draws it.
struct LibraryCells : Cells {
  TerminalModel terminal{100, 30, ColourDepth::Direct};
  void SetUp() override {
    graphics_reset();
    machine_reset(3);
    int driver = VGA, mode = 1;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
    set_up(100, 30);
  }
  void TearDown() override {
    Cells::TearDown();
    graphics_reset();
  }
  void draw() {
    std::string out;
    cells_draw(picture, out);
    terminal.play(out);
  }
  int row_of(const std::string& text) {
    for (int r = 0; r < terminal.rows; r++)
      if (terminal.text(r).find(text) != std::string::npos) return r;
    return -1;
  }
};

TEST_F(LibraryCells, TextKeptOverdrawnAndInThePalettesColour) {
  setfillstyle(EMPTY_FILL, 0);
  outtextxy(0, 24, "Contrast-Auto");
  outtextxy(0, 40, "Smoothed");
  draw();
  EXPECT_EQ(row_of("Contrast-Auto"), 2);
  EXPECT_EQ(row_of("Smoothed"), 3);
  bar(0, 24, 112, 31);
  outtextxy(0, 24, "Range     : 10");
  draw();
  EXPECT_EQ(row_of("Contrast"), -1) << "erased and drawn over";
  EXPECT_EQ(row_of("Range     : 10"), 2);
  EXPECT_EQ(row_of("Smoothed"), 3) << "kept";
  setpalette(15, 0x3C);  // bright red
  draw();
  const BlockCell& letter = terminal.cells[size_t(3) * 100];
  EXPECT_EQ(letter.code_point, U'S');
  EXPECT_EQ(letter.fg, 0xFF5555) << "the colour the palette gives the text now";
  setactivepage(1);
  setvisualpage(1);
  draw();
  EXPECT_EQ(row_of("Smoothed"), -1) << "not on the page shown";
}

}  // namespace
