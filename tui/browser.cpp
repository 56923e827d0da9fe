// The directory browser: the listing in WorkBuffer shown as pages of 40
// names in four columns of ten rows, with the highlighted file's date, time
// and size below. Keys move the highlight (wrapping Tab and arrows, rows of
// four, pages of forty, a letter jumps to the first name from that letter);
// Enter picks the highlighted entry into chosen_entry, Esc leaves.
#include "tui/browser.h"

#include <cctype>
#include <cstring>

#include "core/state.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/key_codes.h"
#include "tui/windows.h"

DirEntry chosen_entry{};

namespace {

constexpr int PAGE_ENTRIES = 40;  // names on one page
constexpr int ROW_ENTRIES = 4;    // names on one row of a page
constexpr ScreenRect OUTER_RECT = {9, 3, 71, 21};
constexpr ScreenRect LIST_RECT = {10, 4, 70, 15};
constexpr ScreenRect INFO_RECT = {18, 16, 60, 19};

// The browser's state while it runs.
struct Browser {
  const DirEntry* entries;  // the listing at the start of WorkBuffer
  int count;                // entries in the listing, at least 1
  int shown_page;           // 1-based page on the screen
};

int page_of(int index) {
  return index / PAGE_ENTRIES + 1;
}
int page_count(int count) {
  return (count + PAGE_ENTRIES - 1) / PAGE_ENTRIES;
}

// Column where a text of `length` characters starts to stand centred.
int centred_column(int length) {
  return (80 - length) / 2 - 1;
}

void print_cell(int cell, const char* text) {
  gotoxy(11 + (cell % ROW_ENTRIES) * 15, 5 + cell / ROW_ENTRIES);
  cprintf(" %-12.12s ", text);
}

// The largest size the eight places of the File Info size show; a larger
// file shows this, so the text never runs over the box frame.
constexpr long SHOWN_SIZE_MAX = 99999999;

void print_details(const DirEntry& entry) {
  gotoxy(31, 18);
  if (entry.name[0] == '\0') {
    cprintf("%-8s  %-8s  %-8s", "-", "-", "-");
    return;
  }
  long size = entry.size > SHOWN_SIZE_MAX ? SHOWN_SIZE_MAX : static_cast<long>(entry.size);
  cprintf("%02d/%02d/%02d  %02d:%02d:%02d  %-8ld", (entry.date >> 5) & 15, entry.date & 31,
          (((entry.date >> 9) & 127) + 1980) % 100, (entry.time >> 11) & 31, (entry.time >> 5) & 63,
          (entry.time & 31) * 2, size);
}

void draw_entry(const Browser& browser, int index, bool highlighted) {
  const DirEntry& entry = browser.entries[index];
  if (highlighted) set_colors(colors.select_fg, colors.select_bg);
  print_cell(index % PAGE_ENTRIES, entry.name[0] ? entry.name : "- deleted -");
  set_colors(colors.dialog_fg, colors.dialog_bg);
  if (highlighted) print_details(entry);
  park_cursor();
}

void show_page(Browser* browser, int page) {
  int pages = page_count(browser->count);
  gotoxy(13, 15);
  cprintf(" Page %2d of %2d ", page, pages);
  int first = (page - 1) * PAGE_ENTRIES;
  int on_page = page < pages ? PAGE_ENTRIES : (browser->count - 1) % PAGE_ENTRIES + 1;
  for (int cell = 0; cell < PAGE_ENTRIES; ++cell) {
    if (cell < on_page) {
      draw_entry(*browser, first + cell, false);
    } else {
      gotoxy(11 + (cell % ROW_ENTRIES) * 15, 5 + cell / ROW_ENTRIES);
      cprintf("%14s", " ");
    }
  }
  browser->shown_page = page;
}

void draw_frame(const char* title, const char* search_spec, int32_t free_space) {
  set_colors(colors.dialog_fg, colors.dialog_bg);
  open_window(OUTER_RECT, 1, "Directory");
  set_colors(colors.screen_fg, colors.screen_bg);
  gotoxy(centred_column(static_cast<int>(std::strlen(title))), 20);
  cprintf(" %s ", title);
  set_colors(colors.dialog_fg, colors.dialog_bg);
  open_box(INFO_RECT, 0);
  gotoxy(31, 17);
  cprintf("Date      Time      Size");
  gotoxy(20, 18);
  cprintf("File Info:");
  open_box(LIST_RECT, 0);
  gotoxy(centred_column(static_cast<int>(std::strlen(search_spec))), 4);
  cprintf(" %s ", search_spec);
  char free_text[32];
  int length = snprintf(free_text, sizeof free_text, "Free Space:%ldK", static_cast<long>(free_space));
  gotoxy((80 - length) / 2 + 15, 15);
  cprintf(" %s ", free_text);
}

// The index an extended key moves to (Tab comes as Right).
int move_by_scan(int index, int count, int scan) {
  switch (scan) {
    case SCAN_RIGHT:
      return index + 1 < count ? index + 1 : 0;
    case SCAN_SHIFT_TAB:
    case SCAN_LEFT:
      return index > 0 ? index - 1 : count - 1;
    case SCAN_HOME:
      return 0;
    case SCAN_END:
      return count - 1;
    case SCAN_UP:
      return index >= ROW_ENTRIES ? index - ROW_ENTRIES : index;
    case SCAN_DOWN:
      return index + ROW_ENTRIES < count ? index + ROW_ENTRIES : index;
    case SCAN_PGUP:
      return index >= PAGE_ENTRIES ? index - PAGE_ENTRIES : index;
    case SCAN_PGDN:
      if (index + PAGE_ENTRIES < count) return index + PAGE_ENTRIES;
      return page_of(index) < page_count(count) ? (page_count(count) - 1) * PAGE_ENTRIES : index;
    default:
      return index;
  }
}

// The first entry whose name starts with the key or a later character, else the last.
int move_by_letter(const Browser& browser, int key) {
  int letter = std::toupper(key);
  int index = 0;
  while (index < browser.count - 1 && browser.entries[index].name[0] != '\0' &&
         static_cast<unsigned char>(browser.entries[index].name[0]) < letter)
    ++index;
  return index;
}

void move_highlight(Browser* browser, int from, int to) {
  if (to == from) return;
  if (page_of(to) == browser->shown_page)
    draw_entry(*browser, from, false);
  else
    show_page(browser, page_of(to));
  draw_entry(*browser, to, true);
}

}  // namespace

int16_t browse_directory(const char* title, const char* search_spec, int16_t count, int32_t free_space,
                         int16_t view_only) {
  Browser browser{reinterpret_cast<const DirEntry*>(WorkBuffer), count < 1 ? 1 : count, 0};
  draw_frame(title, search_spec, free_space);
  show_page(&browser, 1);
  int index = 0;
  draw_entry(browser, index, true);
  int key;
  while (true) {
    key = getch();
    int next = index;
    if (key == EXTENDED_KEY || key == ASCII_TAB)
      next = move_by_scan(index, browser.count, key == EXTENDED_KEY ? getch() : SCAN_RIGHT);
    else if (key == ASCII_ESC || (key == ASCII_ENTER && !view_only))
      break;
    else if (key != ASCII_ENTER)
      next = move_by_letter(browser, key);
    move_highlight(&browser, index, next);
    index = next;
  }
  restore_window();
  set_colors(colors.screen_fg, colors.screen_bg);
  if (key == ASCII_ESC) return 0;
  chosen_entry = browser.entries[index];
  return 1;
}
