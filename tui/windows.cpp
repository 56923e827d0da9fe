// Screen primitives of the text user interface. Drawing goes through the
// console calls and the video BIOS services; vertical runs are written
// straight into text memory. Each drawing call uses the colours its caller
// set, and a window opened with saving keeps the screen under it in the one
// save slot until restore_window puts it back.
#include "tui/windows.h"

#include "core/settings.h"
#include "platform/console.h"
#include "platform/pc.h"

ColorScheme colors;           // the roles in force
uint16_t text_mode_at_start;  // text mode restored at exit
uint8_t saved_area[4000];     // the screen under the saved window
ScreenRect saved_rect;        // where saved_area came from

// Cursor start-line bit that hides the cursor.
static constexpr uint8_t CURSOR_HIDDEN = 0x20;

// Frame characters of code page 437.
struct FrameChars {
  uint8_t top_left, top_right, bottom_left, bottom_right;  // the corners
  uint8_t horizontal, vertical;                            // the edges
};
static constexpr FrameChars DOUBLE_FRAME = {201, 187, 200, 188, 205, 186};
static constexpr FrameChars SINGLE_FRAME = {218, 191, 192, 217, 196, 179};

// The colour roles on a colour screen and on a monochrome one.
static constexpr ColorScheme COLOUR_SCHEME = {
    .screen_fg = 15,  // white on blue
    .screen_bg = 1,
    .status_fg = 7,
    .menu_bg = 7,  // black on light grey, red letters
    .menu_fg = 0,
    .menu_hotkey = 4,
    .pulldown_bg = 7,
    .pulldown_fg = 0,
    .pulldown_hotkey = 4,
    .dialog_bg = 7,
    .dialog_fg = 0,
    .select_fg = 15,  // white on black
    .select_bg = 0,
};
static constexpr ColorScheme MONO_SCHEME = {
    .screen_fg = 15,  // bright on black
    .screen_bg = 0,
    .status_fg = 7,
    .menu_bg = 0,  // normal on black, bright letters
    .menu_fg = 7,
    .menu_hotkey = 15,
    .pulldown_bg = 0,
    .pulldown_fg = 7,
    .pulldown_hotkey = 15,
    .dialog_bg = 0,
    .dialog_fg = 7,
    .select_fg = 0,  // reverse video
    .select_bg = 7,
};

void init_text_screen() {
  TextInfo info;
  gettextinfo(&info);
  text_mode_at_start = info.currmode;
  switch (text_mode_at_start) {
    case BW40:
      Mono_video = 1;
      textmode(BW80);
      break;
    case C40:
      textmode(C80);
      break;
    case BW80:
    case MONO:
      Mono_video = 1;
      break;
    default:
      break;
  }
  set_color_scheme();
}

void set_color_scheme() {
  colors = Mono_video ? MONO_SCHEME : COLOUR_SCHEME;
}

void set_colors(uint8_t foreground, uint8_t background) {
  textcolor(foreground);
  textbackground(background);
}

static void set_cursor_hidden(bool hidden) {
  uint8_t row, column, start_line, end_line;
  bios_read_cursor(&row, &column, &start_line, &end_line);
  start_line = hidden ? (start_line | CURSOR_HIDDEN) : (start_line & ~CURSOR_HIDDEN);
  bios_set_cursor_shape(start_line, end_line);
}

void cursor_off() {
  set_cursor_hidden(true);
}

void cursor_on() {
  set_cursor_hidden(false);
}

void park_cursor() {
  bios_set_cursor_position(25, 0);
}

void put_char_run(uint8_t column, uint8_t row, uint8_t character, uint8_t attribute, uint8_t count) {
  gotoxy(column, row);
  bios_write_char_attr(character, attribute, count);
}

static uint16_t text_segment() {
  return text_mode_at_start == MONO ? 0xB000 : 0xB800;
}

void put_vertical_run(uint8_t column, uint8_t row, uint8_t character, uint8_t attribute, uint8_t count) {
  uint16_t cell = (uint16_t)(attribute << 8 | character);
  uint16_t offset = (uint16_t)((row - 1) * 160 + (column - 1) * 2);
  for (int i = 0; i < count; i++, offset += 160) poke(text_segment(), offset, cell);
}

static uint8_t current_attribute() {
  TextInfo info;
  gettextinfo(&info);
  return info.attribute;
}

void put_char_here(uint8_t character) {
  bios_write_char_attr(character, current_attribute(), 1);
}

void recolor_cell(uint8_t attribute, uint8_t column, uint8_t row) {
  uint8_t cursor_row, cursor_column, start_line, end_line;
  bios_read_cursor(&cursor_row, &cursor_column, &start_line, &end_line);
  bios_set_cursor_position(row - 1, column - 1);
  uint8_t character = bios_read_char_attr() & 0xFF;
  bios_write_char_attr(character, attribute, 1);
  bios_set_cursor_position(cursor_row, cursor_column);
}

void clear_inside(const ScreenRect& rect) {
  if (rect.right - rect.left < 2 || rect.bottom - rect.top < 2) return;
  bios_scroll_up(0, current_attribute(), rect.top, rect.left, rect.bottom - 2, rect.right - 2);
}

// One horizontal edge: a corner, the edge cells between, the other corner.
static void draw_edge(const ScreenRect& rect, uint8_t row, uint8_t left_corner, uint8_t right_corner,
                      uint8_t horizontal, uint8_t attribute) {
  gotoxy(rect.left, row);
  put_char_here(left_corner);
  int between = rect.right - rect.left - 1;
  if (between > 0) put_char_run(rect.left + 1, row, horizontal, attribute, (uint8_t)between);
  gotoxy(rect.right, row);
  put_char_here(right_corner);
}

static void draw_frame(const ScreenRect& rect, int save, const FrameChars& chars) {
  if (save) {
    gettext(rect.left, rect.top, rect.right, rect.bottom, saved_area);
    saved_rect = rect;
  }
  uint8_t attribute = current_attribute();
  int height = rect.bottom - rect.top - 1;
  uint8_t edge_cells = height > 0 ? (uint8_t)height : 0;
  draw_edge(rect, rect.top, chars.top_left, chars.top_right, chars.horizontal, attribute);
  put_vertical_run(rect.left, rect.top + 1, chars.vertical, attribute, edge_cells);
  draw_edge(rect, rect.bottom, chars.bottom_left, chars.bottom_right, chars.horizontal, attribute);
  put_vertical_run(rect.right, rect.top + 1, chars.vertical, attribute, edge_cells);
}

void open_window(const ScreenRect& rect, int save, const char* title) {
  draw_frame(rect, save, DOUBLE_FRAME);
  if (title[0] != '\0') {
    gotoxy(rect.left + 2, rect.top);
    cprintf(" %s ", title);
  }
  clear_inside(rect);
}

void open_box(const ScreenRect& rect, int save) {
  draw_frame(rect, save, SINGLE_FRAME);
  clear_inside(rect);
}

void restore_window() {
  puttext(saved_rect.left, saved_rect.top, saved_rect.right, saved_rect.bottom, saved_area);
}

void clear_field_area(uint8_t column, uint8_t row, uint8_t count) {
  cursor_off();
  put_char_run(column, row, ' ', (uint8_t)(colors.select_bg * 16 + colors.select_fg), count);
  gotoxy(column, row);
  cursor_on();
}
