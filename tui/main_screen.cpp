// The main text screen. Row 1 is the menu bar of five commands, each started
// by its hotkey letter or by Enter on the highlighted item; rows 15 to 25
// are the Status window: a log of the last six progress lines (references to
// the posters' texts, shown as those texts read at each redraw), a divider,
// and the Data Buffers lines naming the two loaded images.
#include "tui/main_screen.h"

#include <cctype>
#include <cstring>

#include "core/state.h"
#include "platform/console.h"
#include "platform/key_codes.h"
#include "tui/windows.h"

// Labels of the menu-bar items, in order; the first letter is the hotkey.
const char* const MENU_LABELS[5] = {"Image I/O", "Display", "Align", "PC", "Quit"};
uint8_t menu_columns[5];                // first column of each item, laid out by init_text_ui
int16_t menu_selected;                  // the highlighted item
void (*const* menu_table)();            // the main loop's menu_commands, set at start-up
const char* message_log[LOG_CAPACITY];  // the logged texts, oldest first
uint8_t log_count;                      // entries in the log
// The lines in the log at start-up.
const char* const welcome_lines[4] = {
    "Welcome to the TQ5 KESTROVA Program",
    "Version 1.0  CCD image blink comparator",
    "Home: the KESTROVA project, see README.md",
    "Contact: kestrova@users.invalid",
};

static constexpr int MENU_ITEMS = 5;
static constexpr int FIRST_MENU_COLUMN = 4;
static constexpr int MENU_GAP = 3;  // blanks between two labels
static constexpr int LOG_TOP_ROW = 16;
// Log lines run from column 3 up to the frame; each fills its row, so a
// shorter line leaves nothing of a longer one behind.
static constexpr int LOG_COLUMN = 3, LOG_WIDTH = 77;
static constexpr int DIVIDER_ROW = 22;
static constexpr ScreenRect STATUS_RECT = {1, 15, 80, 25};
static constexpr ScreenRect LOG_RECT = {1, 15, 80, 22};  // its inside is the log rows

void init_text_ui() {
  init_text_screen();
  for (int i = 0; i < 4; i++) message_log[i] = welcome_lines[i];
  log_count = 4;
  menu_selected = 0;
  int column = FIRST_MENU_COLUMN;
  for (int i = 0; i < MENU_ITEMS; i++) {
    menu_columns[i] = (uint8_t)column;
    column += (int)strlen(MENU_LABELS[i]) + MENU_GAP;
  }
}

static void draw_item_plain(int item) {
  textbackground(colors.menu_bg);
  gotoxy(menu_columns[item], 1);
  textcolor(colors.menu_hotkey);
  putch(MENU_HOTKEYS[item]);
  textcolor(colors.menu_fg);
  cputs(MENU_LABELS[item] + 1);
  set_colors(colors.screen_fg, colors.screen_bg);
}

static void draw_item_highlighted(int item) {
  set_colors(colors.select_fg, colors.select_bg);
  gotoxy(menu_columns[item], 1);
  cputs(MENU_LABELS[item]);
  set_colors(colors.screen_fg, colors.screen_bg);
}

static void draw_item(int item, int16_t highlight) {
  if (highlight)
    draw_item_highlighted(item);
  else
    draw_item_plain(item);
}

// Row 22: the Status window's divider with its "Data Buffers" title, 80 cells.
static void draw_divider() {
  char line[81];
  const char* head = "\xCC\xCD Data Buffers ";
  size_t head_length = strlen(head);
  memcpy(line, head, head_length);
  memset(line + head_length, 0xCD, 79 - head_length);
  line[79] = (char)0xB9;
  line[80] = '\0';
  gotoxy(1, DIVIDER_ROW);
  cputs(line);
}

void redraw_main_screen(int16_t highlight) {
  cursor_off();
  set_colors(colors.screen_fg, colors.screen_bg);
  clrscr();
  put_char_run(1, 1, ' ', (uint8_t)(colors.menu_bg * 16 + colors.menu_fg), 80);
  for (int i = 0; i < MENU_ITEMS; i++) draw_item_plain(i);
  if (highlight) draw_item_highlighted(menu_selected);
  open_window(STATUS_RECT, 0, "Status");
  draw_divider();
  show_log();
  show_data_buffers();
  park_cursor();
}

void show_menu_selection(int16_t highlight) {
  draw_item(menu_selected, highlight);
  park_cursor();
}

// Moves the highlight to `item`, redrawing the old and the new item.
static void select_item(int item) {
  draw_item_plain(menu_selected);
  menu_selected = (int16_t)item;
  draw_item_highlighted(menu_selected);
  park_cursor();
}

// Tab, Shift-Tab and the arrows: one item left or right, no wrap-around.
static void move_selection(int key, int scan) {
  int target = menu_selected;
  if (key == ASCII_TAB || scan == SCAN_RIGHT) {
    if (menu_selected + 1 < MENU_ITEMS) target++;
  } else if (scan == SCAN_SHIFT_TAB || scan == SCAN_LEFT) {
    if (menu_selected > 0) target--;
  }
  if (target != menu_selected) select_item(target);
}

static void run_hotkey(int key) {
  const char* found = key > 0 && key < 256 ? strchr(MENU_HOTKEYS, toupper(key)) : nullptr;
  if (!found) return;
  int item = (int)(found - MENU_HOTKEYS);
  if (item != menu_selected) select_item(item);
  menu_table[item]();
}

void poll_menu_bar() {
  if (!kbhit()) return;
  clear_log();
  int key = getch();
  if (key == EXTENDED_KEY || key == ASCII_TAB) {
    int scan = key == EXTENDED_KEY ? getch() : 0;
    move_selection(key, scan);
    return;
  }
  if (key == ASCII_ENTER) {
    menu_table[menu_selected]();
    return;
  }
  run_hotkey(key);
}

void post_message(const char* text) {
  if (log_count == LOG_CAPACITY) {
    memmove(message_log, message_log + 1, (LOG_CAPACITY - 1) * sizeof message_log[0]);
    log_count--;
  }
  message_log[log_count++] = text;
  show_log();
}

void show_log() {
  textcolor(colors.status_fg);
  for (int i = 0; i < log_count; i++) {
    gotoxy(LOG_COLUMN, LOG_TOP_ROW + i);
    cprintf("%-*.*s", LOG_WIDTH, LOG_WIDTH, message_log[i]);
  }
  textcolor(colors.screen_fg);
  park_cursor();
}

void show_data_buffers() {
  const char* none = "No data present";
  textcolor(colors.status_fg);
  gotoxy(3, 23);
  cprintf("Reference Image:%-16s", images_loaded ? reference_name : none);
  gotoxy(3, 24);
  cprintf("   Source Image:%-16s", images_loaded ? source_name : none);
  gotoxy(40, 24);
  cprintf("Saved:%s", !images_loaded ? " - " : source_unsaved ? "No " : "Yes");
  park_cursor();
  textcolor(colors.screen_fg);
}

void clear_log() {
  if (log_count == 0) return;
  log_count = 0;
  clear_inside(LOG_RECT);
}
