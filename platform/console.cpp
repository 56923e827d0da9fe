// The text console over real text memory. The screen is the page at B800h
// (B000h in mode 7): 80 x 25 cells of character and attribute, 160 bytes a
// row; the 40-column modes keep that layout and only report 40 columns.
// One cursor is shared by the console calls, the BIOS services and standard
// output; row 25 (0-based) is below the screen, where the program parks it.
// Console output (cprintf, cputs, putch) writes in the current attribute;
// standard output writes only characters, keeping the attributes, and is
// also kept as text for the front ends. Keys wait in a small ring buffer
// filled by the front end; kbhit and getch let the front end pump host
// input while they find none.
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/frontend.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/pc_timer.h"
#include "platform/video.h"

constexpr int COLUMNS = 80, ROWS = 25;
constexpr int ROW_BYTES = COLUMNS * 2;
constexpr uint32_t TEXT_REGION_BYTES = 0x8000;   // the text pages of one adapter
constexpr uint32_t COLOUR_TEXT_OFFSET = 0x8000;  // B800h within B0000h..BFFFFh
constexpr uint8_t BLANK = ' ', NORMAL_ATTRIBUTE = 0x07;
constexpr uint8_t CURSOR_HIDDEN_BIT = 0x20;
// kbhit lets the front end sleep up to one tick while nothing changed since
// the last kbhit: the pump returns on input or when the next tick begins,
// so a program polling kbhit wakes once a tick while idle.
// getch has nothing due until a key comes: it lets the front end sleep
// through the ticks, up to a second at a time.
static const int KBHIT_WAIT_MS = ms_until_next_tick(0);
constexpr int GETCH_WAIT_MS = 1000;

struct Console {
  uint8_t bios_mode;                  // BIOS video mode in force, text or graphics
  uint8_t text_mode;                  // the text mode last set
  uint8_t previous_text_mode;         // the one before it (textmode(-1))
  uint8_t attribute;                  // attribute of console output and clrscr
  uint8_t normattr;                   // attribute at start-up
  uint8_t cursor_row, cursor_column;  // 0-based; row 25 lies below the screen
  uint8_t cursor_start, cursor_end;   // cursor shape in scan lines; start bit 5 hides it
  int beeps;                          // "\a" written to standard output
  bool in_getch;                      // getch is waiting for a key
  uint64_t activity_at_kbhit;         // machine_activity() when kbhit last returned
};
static Console console;

// Keys typed and not yet read, oldest first.
struct KeyBuffer {
  uint8_t bytes[KEY_BUFFER_BYTES];  // ring of key bytes
  int head;                         // index of the oldest byte
  int count;                        // bytes waiting
};
static KeyBuffer keys;

// Standard output kept as text.
struct StdoutText {
  std::string transcript;   // every byte since power-on
  std::string since_clear;  // since the last clrscr or text mode set, without "\a"
};
static StdoutText stdout_text;

// Shape of the cursor after a mode set: two lines at the bottom of the cell.
struct CursorShape {
  uint8_t start, end;  // scan lines
};
static constexpr CursorShape COLOUR_CURSOR = {6, 7};
static constexpr CursorShape MONO_CURSOR = {11, 12};

static bool is_text_mode(uint8_t mode) {
  return mode <= 3 || mode == MONO;
}

static uint8_t* text_page() {
  return b_memory() + (console.text_mode == MONO ? 0 : COLOUR_TEXT_OFFSET);
}

// Byte offset of a cell in the text page; cells past the screen lie in the
// rest of the page memory.
static uint32_t cell_offset(int row, int column) {
  return (uint32_t)(row * ROW_BYTES + column * 2);
}

static void put_cell_at(uint32_t offset, uint8_t character, uint8_t attribute) {
  if (offset + 1 >= TEXT_REGION_BYTES) return;
  uint8_t* cell = text_page() + offset;
  if (cell[0] == character && cell[1] == attribute) return;
  cell[0] = character;
  cell[1] = attribute;
  note_text_change();
}

static void put_char_at(uint32_t offset, uint8_t character) {
  if (offset >= TEXT_REGION_BYTES) return;
  put_cell_at(offset, character, text_page()[offset + 1]);
}

static void screen_changed() {
  video_touch();
}

static void set_cursor(int row, int column) {
  if (console.cursor_row == row && console.cursor_column == column) return;
  console.cursor_row = (uint8_t)row;
  console.cursor_column = (uint8_t)column;
  note_text_change();
}

// Rows top..bottom, columns left..right (0-based, inclusive) move up by
// `lines`; the rows freed at the bottom are blanked. 0 lines blanks them all.
static void scroll_up(int lines, uint8_t attribute, int top, int left, int bottom, int right) {
  if (right >= COLUMNS) right = COLUMNS - 1;
  if (bottom >= ROWS) bottom = ROWS - 1;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  for (int row = top; row <= bottom; row++) {
    int from = row + lines;
    for (int column = left; column <= right; column++) {
      const uint8_t* source = text_page() + cell_offset(from, column);
      if (from <= bottom)
        put_cell_at(cell_offset(row, column), source[0], source[1]);
      else
        put_cell_at(cell_offset(row, column), BLANK, attribute);
    }
  }
  screen_changed();
}

// A cursor parked below the screen writes on the last row.
static void bring_cursor_onto_screen() {
  if (console.cursor_row >= ROWS) set_cursor(ROWS - 1, console.cursor_column);
  if (console.cursor_column >= COLUMNS) set_cursor(console.cursor_row, COLUMNS - 1);
}

// The cursor after a write or a line feed: past column 80 to the next row,
// past row 25 the screen scrolls up.
static void move_cursor_on(int row, int column, uint8_t fill_attribute) {
  if (column >= COLUMNS) {
    column = 0;
    row++;
  }
  if (row >= ROWS) {
    scroll_up(1, fill_attribute, 0, 0, ROWS - 1, COLUMNS - 1);
    row = ROWS - 1;
  }
  set_cursor(row, column);
}

static void beep() {
  console.beeps++;
  note_activity();
  frontend()->beep();
}

// One byte of console output: "\n" goes down a row, "\r" to column 1.
static void console_byte(uint8_t byte) {
  bring_cursor_onto_screen();
  int row = console.cursor_row, column = console.cursor_column;
  switch (byte) {
    case '\a':
      beep();
      return;
    case '\b':
      if (column > 0) set_cursor(row, column - 1);
      return;
    case '\n':
      move_cursor_on(row + 1, column, console.attribute);
      return;
    case '\r':
      set_cursor(row, 0);
      return;
    default:
      put_cell_at(cell_offset(row, column), byte, console.attribute);
      move_cursor_on(row, column + 1, console.attribute);
      return;
  }
}

static void console_text(const char* text, size_t length) {
  for (size_t i = 0; i < length; i++) console_byte((uint8_t)text[i]);
  screen_changed();
}

// One byte of standard output: "\n" goes to column 1 of the next row; a
// line scrolled in takes the attribute of the cell under the cursor.
static void stdout_byte(uint8_t byte) {
  stdout_text.transcript.push_back((char)byte);
  note_activity();
  if (byte == '\a') {
    beep();
    return;
  }
  stdout_text.since_clear.push_back((char)byte);
  bring_cursor_onto_screen();
  int row = console.cursor_row, column = console.cursor_column;
  uint8_t fill = text_page()[cell_offset(row, column) + 1];
  switch (byte) {
    case '\b':
      if (column > 0) set_cursor(row, column - 1);
      return;
    case '\n':
      move_cursor_on(row + 1, 0, fill);
      return;
    case '\r':
      set_cursor(row, 0);
      return;
    default:
      put_char_at(cell_offset(row, column), byte);
      move_cursor_on(row, column + 1, fill);
      return;
  }
}

static VideoKind kind_of_mode(uint8_t mode) {
  switch (mode) {
    case 4:
    case 5:
      return VideoKind::Cga4;
    case 6:
      return VideoKind::Cga2;
    case 0x13:
      return VideoKind::Linear256;
    default:
      return is_text_mode(mode) ? VideoKind::Text : VideoKind::Planar16;
  }
}

static void clear_text_region() {
  uint8_t* page = text_page();
  for (uint32_t offset = 0; offset < TEXT_REGION_BYTES; offset += 2) {
    page[offset] = BLANK;
    page[offset + 1] = NORMAL_ATTRIBUTE;
  }
}

static void set_text_mode(uint8_t mode, bool clear) {
  console.previous_text_mode = console.text_mode;
  console.text_mode = mode;
  if (clear) clear_text_region();
  CursorShape shape = mode == MONO ? MONO_CURSOR : COLOUR_CURSOR;
  console.cursor_start = shape.start;
  console.cursor_end = shape.end;
  console.cursor_row = console.cursor_column = 0;
  stdout_text.since_clear.clear();
  video_set_kind(VideoKind::Text);
  video_set_text_mode(mode);
}

static void set_graphics_mode(uint8_t mode, bool clear) {
  bool cga = mode >= 4 && mode <= 6;
  if (clear && cga) std::memset(b_memory() + COLOUR_TEXT_OFFSET, 0, B_MEMORY_BYTES - COLOUR_TEXT_OFFSET);
  if (clear && !cga) video_reset_memory();
  video_set_kind(kind_of_mode(mode));
}

// Bit 7 of the mode keeps the video memory as it is.
void bios_set_video_mode(uint8_t mode) {
  bool clear = !(mode & 0x80);
  mode &= 0x7F;
  console.bios_mode = mode;
  if (is_text_mode(mode))
    set_text_mode(mode, clear);
  else
    set_graphics_mode(mode, clear);
  video_reset_palettes();
  note_text_change();
  screen_changed();
}

uint8_t bios_get_video_mode() {
  return console.bios_mode;
}

void console_reset(int text_mode) {
  keys = {};
  stdout_text.transcript.clear();
  console = {};
  console.beeps = 0;
  console.normattr = console.attribute = NORMAL_ATTRIBUTE;
  uint8_t mode = is_text_mode((uint8_t)text_mode) ? (uint8_t)text_mode : C80;
  console.text_mode = mode;
  bios_set_video_mode(mode);
}

void gettextinfo(TextInfo* info) {
  bool narrow = console.text_mode == BW40 || console.text_mode == C40;
  info->screenwidth = narrow ? 40 : COLUMNS;
  info->screenheight = ROWS;
  info->winleft = info->wintop = 1;
  info->winright = info->screenwidth;
  info->winbottom = ROWS;
  info->attribute = console.attribute;
  info->normattr = console.normattr;
  info->currmode = console.text_mode;
  info->curx = (uint8_t)(console.cursor_column + 1);
  info->cury = (uint8_t)(console.cursor_row + 1);
}

// -1 returns to the text mode before the current one. The attribute goes
// back to the one of start-up, so the screen a program leaves is plain.
void textmode(int mode) {
  if (mode == -1) mode = console.previous_text_mode;
  if (mode < 0 || mode > MONO || !is_text_mode((uint8_t)mode)) return;
  console.attribute = console.normattr;
  bios_set_video_mode((uint8_t)mode);
}

// Bit 7 of the colour is the blink bit.
void textcolor(int colour) {
  console.attribute = (uint8_t)((console.attribute & 0x70) | (colour & 0x8F));
}

void textbackground(int colour) {
  console.attribute = (uint8_t)((console.attribute & 0x8F) | ((colour & 0x07) << 4));
}

void textattr(int attribute) {
  console.attribute = (uint8_t)attribute;
}

// Positions outside the screen are ignored.
void gotoxy(int column, int row) {
  if (column < 1 || column > COLUMNS || row < 1 || row > ROWS) return;
  set_cursor(row - 1, column - 1);
}

int wherex() {
  return console.cursor_column + 1;
}

int wherey() {
  return console.cursor_row + 1;
}

// printf formatting into a string of any length.
static std::string format_text(const char* format, va_list arguments) {
  va_list again;
  va_copy(again, arguments);
  int length = std::vsnprintf(nullptr, 0, format, arguments);
  std::string text(length > 0 ? (size_t)length : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

int cprintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = format_text(format, arguments);
  va_end(arguments);
  console_text(text.data(), text.size());
  return (int)text.size();
}

int cputs(const char* text) {
  size_t length = std::strlen(text);
  console_text(text, length);
  return length ? (uint8_t)text[length - 1] : 0;
}

int putch(int character) {
  char byte = (char)character;
  console_text(&byte, 1);
  return (uint8_t)character;
}

void clrscr() {
  for (int row = 0; row < ROWS; row++)
    for (int column = 0; column < COLUMNS; column++)
      put_cell_at(cell_offset(row, column), BLANK, console.attribute);
  set_cursor(0, 0);
  stdout_text.since_clear.clear();
  screen_changed();
}

static bool valid_rect(int left, int top, int right, int bottom) {
  return left >= 1 && left <= right && right <= COLUMNS && top >= 1 && top <= bottom && bottom <= ROWS;
}

int gettext(int left, int top, int right, int bottom, void* destination) {
  if (!valid_rect(left, top, right, bottom)) return 0;
  uint8_t* out = (uint8_t*)destination;
  size_t row_bytes = (size_t)(right - left + 1) * 2;
  for (int row = top; row <= bottom; row++, out += row_bytes)
    std::memcpy(out, text_page() + cell_offset(row - 1, left - 1), row_bytes);
  return 1;
}

int puttext(int left, int top, int right, int bottom, const void* source) {
  if (!valid_rect(left, top, right, bottom)) return 0;
  const uint8_t* in = (const uint8_t*)source;
  for (int row = top; row <= bottom; row++)
    for (int column = left; column <= right; column++, in += 2)
      put_cell_at(cell_offset(row - 1, column - 1), in[0], in[1]);
  screen_changed();
  return 1;
}

int std_putchar(int character) {
  stdout_byte((uint8_t)character);
  screen_changed();
  return (uint8_t)character;
}

int std_printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = format_text(format, arguments);
  va_end(arguments);
  for (char byte : text) stdout_byte((uint8_t)byte);
  screen_changed();
  return (int)text.size();
}

void bios_read_cursor(uint8_t* row, uint8_t* column, uint8_t* start_line, uint8_t* end_line) {
  *row = console.cursor_row;
  *column = console.cursor_column;
  *start_line = console.cursor_start;
  *end_line = console.cursor_end;
}

void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
  if (console.cursor_start == start_line && console.cursor_end == end_line) return;
  console.cursor_start = start_line;
  console.cursor_end = end_line;
  note_text_change();
}

void bios_set_cursor_position(uint8_t row, uint8_t column) {
  set_cursor(row, column);
}

void bios_scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                    uint8_t right) {
  scroll_up(lines, attribute, top, left, bottom, right);
}

// Past the text pages nothing answers: 0.
uint16_t bios_read_char_attr() {
  uint32_t offset = cell_offset(console.cursor_row, console.cursor_column);
  if (offset + 1 >= TEXT_REGION_BYTES) return 0;
  const uint8_t* cell = text_page() + offset;
  return (uint16_t)(cell[1] << 8 | cell[0]);
}

// The run goes on along the row and onto the next ones; the cursor stays.
void bios_write_char_attr(uint8_t character, uint8_t attribute, uint16_t count) {
  uint32_t offset = cell_offset(console.cursor_row, console.cursor_column);
  for (uint16_t i = 0; i < count; i++, offset += 2) put_cell_at(offset, character, attribute);
  screen_changed();
}

void bios_set_dac_block(uint16_t first, uint16_t count, const uint8_t* rgb_triplets) {
  for (uint16_t i = 0; i < count; i++, rgb_triplets += 3)
    video_set_dac(first + i, rgb_triplets[0], rgb_triplets[1], rgb_triplets[2]);
  note_activity();
}

void key_push(uint8_t code) {
  if (keys.count >= KEY_BUFFER_BYTES) return;
  keys.bytes[(keys.head + keys.count) % KEY_BUFFER_BYTES] = code;
  keys.count++;
}

void key_push_extended(uint8_t scan) {
  if (keys.count + 2 > KEY_BUFFER_BYTES) return;
  key_push(0);
  key_push(scan);
}

int key_waiting() {
  return keys.count;
}

static uint8_t key_pop() {
  uint8_t code = keys.bytes[keys.head];
  keys.head = (keys.head + 1) % KEY_BUFFER_BYTES;
  keys.count--;
  note_activity();
  return code;
}

int kbhit() {
  check_ctrl_break();
  if (keys.count) return 1;
  // After a change the pump only shows it and takes the input waiting: a
  // key typed once the change is on show is then read by the getch that
  // follows, not by a sleeping kbhit of a flush before it.
  bool idle = machine_activity() == console.activity_at_kbhit;
  frontend()->pump(idle ? KBHIT_WAIT_MS : 0);
  console.activity_at_kbhit = machine_activity();
  check_ctrl_break();
  if (!keys.count) check_input_end();
  return keys.count > 0;
}

// Marks the pump calls made while getch waits, also when one of them ends
// the program.
struct GetchWait {
  GetchWait() { console.in_getch = true; }
  ~GetchWait() { console.in_getch = false; }
};

int getch() {
  check_ctrl_break();
  while (!keys.count) {
    {
      GetchWait waiting;
      frontend()->pump(GETCH_WAIT_MS);
    }
    check_ctrl_break();
    if (!keys.count) check_input_end();
  }
  return key_pop();
}

bool console_in_getch() {
  return console.in_getch;
}

CursorState console_cursor() {
  bool on_screen = console.cursor_row < ROWS && console.cursor_column < COLUMNS;
  bool shown = !(console.cursor_start & CURSOR_HIDDEN_BIT);
  return {console.cursor_row, console.cursor_column, on_screen && shown && is_text_mode(console.bios_mode)};
}

const uint8_t* text_memory() {
  return text_page();
}

const std::string& stdout_since_clear() {
  return stdout_text.since_clear;
}

const std::string& stdout_transcript() {
  return stdout_text.transcript;
}

int console_beeps() {
  return console.beeps;
}
