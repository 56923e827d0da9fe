// Text output: cells that differ from the copy of the terminal are sent in
// reading order; a cell right after the last one sent needs no cursor move,
// a short gap of unchanged cells in the rendition in force is sent again
// when that is shorter than moving over it, and a run of one attribute
// needs its rendition once.
#include "platform/frontends/terminal/lib/terminal_screen.h"

#include "platform/video.h"

namespace {

// The attribute whose background is the border's colour.
constexpr uint8_t BORDER_ATTRIBUTE = 0x07;

std::string cursor_move(int row, int column) {
  return "\033[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

void move_cursor(TermScreen& screen, int row, int column, std::string& out) {
  if (screen.cursor_row == row && screen.cursor_column == column) return;
  out += cursor_move(row, column);
  screen.cursor_row = row;
  screen.cursor_column = column;
}

void build_looks(TermScreen& screen, bool monochrome_mode) {
  for (int attribute = 0; attribute < 256; attribute++)
    screen.looks[attribute] = cell_look(uint8_t(attribute), monochrome_mode, screen.depth);
  screen.monochrome_mode = monochrome_mode;
}

// Clears the terminal when its contents are unknown; true when every cell
// must then be sent.
bool clear_if_unknown(TermScreen& screen, std::string& out) {
  if (screen.known) return false;
  screen_clear_to_border(screen.depth, out);
  screen.cursor_row = screen.cursor_column = 0;
  screen.look = -1;
  screen.known = true;
  return true;
}

char32_t glyph_of(const TermScreen& screen, uint16_t cell) {
  char32_t glyph = CP437_UNICODE[cell & 0xFF];
  return screen.looks[cell >> 8].blank || glyph < 0x20 ? U' ' : glyph;
}

// The unchanged cells between the cursor and `index` on its row, when they
// are in the rendition in force and take fewer bytes than a cursor move.
bool send_gap(TermScreen& screen, int index, std::string& out) {
  int row = index / SCREEN_COLUMNS, column = index % SCREEN_COLUMNS;
  if (screen.cursor_row != row || screen.cursor_column >= column) return false;
  std::string gap;
  for (int c = screen.cursor_column; c < column; c++) {
    uint16_t cell = screen.cells[row * SCREEN_COLUMNS + c];
    if ((cell >> 8) != screen.look) return false;
    append_utf8(glyph_of(screen, cell), gap);
  }
  if (gap.size() >= cursor_move(row, column).size()) return false;
  out += gap;
  screen.cursor_column = column;
  return true;
}

void send_cell(TermScreen& screen, int index, uint16_t cell, std::string& out) {
  uint8_t attribute = cell >> 8;
  if (!send_gap(screen, index, out)) move_cursor(screen, index / SCREEN_COLUMNS, index % SCREEN_COLUMNS, out);
  if (screen.look != attribute) {
    out += screen.looks[attribute].sgr;
    screen.look = attribute;
  }
  append_utf8(glyph_of(screen, cell), out);
  screen.cells[index] = cell;
  // After the terminal's last column the cursor waits to wrap: its place is unclear.
  if (++screen.cursor_column >= screen.terminal_columns) screen.cursor_row = screen.cursor_column = -1;
}

void show_cursor(TermScreen& screen, const CursorState& cursor, std::string& out) {
  if (!cursor.visible || cursor.row >= SCREEN_ROWS || cursor.column >= SCREEN_COLUMNS) {
    screen_hide_cursor(screen, out);
    return;
  }
  move_cursor(screen, cursor.row, cursor.column, out);
  if (screen.cursor_shown != 1) out += "\033[?25h";
  screen.cursor_shown = 1;
}

}  // namespace

void append_utf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += char(code_point);
  } else if (code_point < 0x800) {
    out += char(0xC0 | code_point >> 6);
    out += char(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += char(0xE0 | code_point >> 12);
    out += char(0x80 | (code_point >> 6 & 0x3F));
    out += char(0x80 | (code_point & 0x3F));
  } else {
    out += char(0xF0 | code_point >> 18);
    out += char(0x80 | (code_point >> 12 & 0x3F));
    out += char(0x80 | (code_point >> 6 & 0x3F));
    out += char(0x80 | (code_point & 0x3F));
  }
}

void screen_setup(TermScreen& screen, int terminal_columns, ColourDepth depth) {
  screen.terminal_columns = terminal_columns;
  screen.depth = depth;
  build_looks(screen, false);
  screen.cursor_shown = -1;
  screen_forget(screen);
}

void screen_forget(TermScreen& screen) {
  screen.known = false;
  screen.cursor_row = screen.cursor_column = -1;
  screen.look = -1;
}

void screen_draw_text(TermScreen& screen, const uint8_t* text_memory, const CursorState& cursor,
                      bool monochrome_mode, std::string& out) {
  if (monochrome_mode != screen.monochrome_mode) {
    build_looks(screen, monochrome_mode);
    screen.known = false;
  }
  bool all = clear_if_unknown(screen, out);
  for (int index = 0; index < SCREEN_COLUMNS * SCREEN_ROWS; index++) {
    uint16_t cell = uint16_t(text_memory[2 * index] | text_memory[2 * index + 1] << 8);
    if (all || screen.cells[index] != cell) send_cell(screen, index, cell, out);
  }
  show_cursor(screen, cursor, out);
}

void screen_clear_to_border(ColourDepth depth, std::string& out) {
  // Light grey on black, attribute 07: the erase takes the background in force.
  out += cell_look(BORDER_ATTRIBUTE, false, depth).sgr;
  out += "\033[H\033[2J\033[0m";
}

void screen_draw_notice(TermScreen& screen, int columns, int rows, std::string& out) {
  screen_forget(screen);
  screen_hide_cursor(screen, out);
  out += "\033[0m\033[H\033[2J";
  out += "Please enlarge the terminal to 80 x 25 characters (it has " + std::to_string(columns) + " x " +
         std::to_string(rows) + ").";
}

void screen_hide_cursor(TermScreen& screen, std::string& out) {
  if (screen.cursor_shown != 0) out += "\033[?25l";
  screen.cursor_shown = 0;
}
