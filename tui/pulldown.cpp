// The pull-down menu: a saving single-line box below the menu bar, one item
// per row and divider lines between groups. The highlight moves over the
// selectable items without wrapping; Enter chooses the highlighted item, an
// item's hotkey letter chooses that item at once, Esc cancels. The box moves
// left when it would pass column 79, and the screen under it comes back
// before the menu returns.
#include "tui/pulldown.h"

#include <cctype>
#include <cstring>

#include "platform/console.h"
#include "platform/key_codes.h"
#include "tui/windows.h"

PullDownMenu shared_pulldown;                    // the one menu its user fills
PullDownItem pulldown_items[PULLDOWN_CAPACITY];  // the items of the shared menu
PullDownMenu* current_pulldown;                  // the menu being run

// Divider characters of code page 437: the tees at the frame and the line.
static constexpr uint8_t DIVIDER_LEFT = 195, DIVIDER_LINE = 196, DIVIDER_RIGHT = 180;
static constexpr uint8_t RIGHTMOST_COLUMN = 79;

static uint8_t item_row(const PullDownMenu& menu, int item) {
  return (uint8_t)(menu.top + 1 + item);
}

static uint8_t pulldown_attribute() {
  return (uint8_t)(colors.pulldown_bg * 16 + colors.pulldown_fg);
}

static void draw_divider(const PullDownMenu& menu, int item) {
  uint8_t row = item_row(menu, item);
  put_char_run(menu.left, row, DIVIDER_LEFT, pulldown_attribute(), 1);
  put_char_run((uint8_t)(menu.left + 1), row, DIVIDER_LINE, pulldown_attribute(), menu.inner_width);
  put_char_run((uint8_t)(menu.left + menu.width), row, DIVIDER_RIGHT, pulldown_attribute(), 1);
}

// A selectable item, padded to the longest label with a blank each side;
// drawn plainly its hotkey letter stands out.
static void draw_item(const PullDownMenu& menu, int item, bool highlighted) {
  const PullDownItem& entry = menu.items[item];
  uint8_t row = item_row(menu, item);
  if (highlighted)
    set_colors(colors.select_fg, colors.select_bg);
  else
    set_colors(colors.pulldown_fg, colors.pulldown_bg);
  gotoxy(menu.left + 1, row);
  cprintf(" %-*s ", menu.inner_width - 2, entry.label);
  if (!highlighted) {
    set_colors(colors.pulldown_hotkey, colors.pulldown_bg);
    gotoxy(menu.left + 2 + entry.hotkey_position, row);
    cprintf("%c", entry.hotkey);
  }
  set_colors(colors.screen_fg, colors.screen_bg);
}

// Sizes the menu from its longest selectable label and moves it left when
// its right frame column would pass column 79.
static void lay_out(PullDownMenu& menu) {
  int longest = 0;
  for (int i = 0; i < menu.item_count; i++) {
    int length = (int)strlen(menu.items[i].label);
    if (menu.items[i].selectable && length > longest) longest = length;
  }
  menu.inner_width = (uint8_t)(longest + 2);
  menu.width = (uint8_t)(longest + 3);
  if (menu.left + menu.width > RIGHTMOST_COLUMN) menu.left = (uint8_t)(RIGHTMOST_COLUMN - menu.width);
}

static void draw_menu(PullDownMenu& menu) {
  lay_out(menu);
  set_colors(colors.pulldown_fg, colors.pulldown_bg);
  ScreenRect rect = {menu.left, menu.top, (uint8_t)(menu.left + menu.width),
                     (uint8_t)(menu.top + menu.item_count + 1)};
  open_box(rect, 1);
  for (int i = 0; i < menu.item_count; i++) {
    if (menu.items[i].selectable)
      draw_item(menu, i, false);
    else
      draw_divider(menu, i);
  }
  park_cursor();
}

// The hotkey of the first selectable item that matches the upper-cased key.
static FormKey match_hotkey(int code, uint8_t* result) {
  const PullDownMenu& menu = *current_pulldown;
  for (int i = 0; i < menu.item_count; i++) {
    if (menu.items[i].selectable && menu.items[i].hotkey == toupper(code)) {
      *result = (uint8_t)i;
      return KEY_JUMP;
    }
  }
  return KEY_INVALID;
}

FormKey read_pulldown_key(uint8_t* result) {
  *result = 0;
  int code = getch();
  if (code == EXTENDED_KEY) return classify_move_key((uint8_t)getch());
  FormKey key = classify_control_key(code);
  return key == KEY_CHAR ? match_hotkey(code, result) : key;
}

// The nearest selectable item from `item` in the direction `step`, or `item`.
static int nearest_selectable(const PullDownMenu& menu, int item, int step) {
  for (int i = item + step; i >= 0 && i < menu.item_count; i += step)
    if (menu.items[i].selectable) return i;
  return item;
}

static int next_item(const PullDownMenu& menu, int current, FormKey key, uint8_t jump) {
  switch (key) {
    case KEY_NEXT:
      return nearest_selectable(menu, current, 1);
    case KEY_PREV:
      return nearest_selectable(menu, current, -1);
    case KEY_JUMP:
      return jump;
    default:
      return current;
  }
}

int16_t run_pulldown(PullDownMenu* menu) {
  current_pulldown = menu;
  draw_menu(*menu);
  int current = menu->initial_item;
  draw_item(*menu, current, true);
  park_cursor();
  FormKey key;
  do {
    uint8_t jump;
    key = read_pulldown_key(&jump);
    int next = next_item(*menu, current, key, jump);
    if (next != current) {
      draw_item(*menu, current, false);
      draw_item(*menu, next, true);
      park_cursor();
      current = next;
    }
  } while (key != KEY_ACCEPT && key != KEY_CANCEL && key != KEY_JUMP);
  set_colors(colors.screen_fg, colors.screen_bg);
  restore_window();
  return key == KEY_CANCEL ? -1 : (int16_t)current;
}
