// The alert box: a beep, a saving window titled "Alert" with the message
// wrapped at blanks into lines of 65 characters, and a prompt; any key
// closes it and puts the screen under it back. From a graphics mode the
// text screen comes back first, so every alert is seen on the text screen.
#include "tui/alert.h"

#include <cstring>

#include "core/state.h"
#include "platform/console.h"
#include "platform/key_codes.h"
#include "tui/windows.h"

void (*leave_graphics_hook)();  // the display's leave_graphics, set at start-up

static constexpr int ALERT_MAX_CHARS = 250;  // longest message shown
static constexpr ScreenRect ALERT_RECT = {5, 3, 75, 8};

// Length of the next line of `text` (at most `width` characters) and where
// the line after it begins.
static int next_line(const char* text, int width, const char** rest) {
  const char* newline = strchr(text, '\n');
  int before_newline = (int)(newline - text);
  if (before_newline <= width) {
    *rest = newline + 1;
    return before_newline;
  }
  for (int i = width; i >= 1; i--) {
    if (text[i] == ' ') {
      *rest = text + i + 1;
      return i;
    }
  }
  *rest = text + width;
  return width;
}

void wrap_text(const char* message, int column, int row, int width) {
  char text[ALERT_MAX_CHARS + 2];
  size_t length = strnlen(message, ALERT_MAX_CHARS);
  memcpy(text, message, length);
  text[length] = '\n';
  text[length + 1] = '\0';
  const char* line = text;
  while (*line != '\0') {
    const char* rest;
    int line_length = next_line(line, width, &rest);
    char shown[ALERT_MAX_CHARS + 1];
    memcpy(shown, line, (size_t)line_length);
    shown[line_length] = '\0';
    gotoxy(column, row++);
    cprintf("%s", shown);
    line = rest;
  }
}

void show_alert(const char* message) {
  if (ProgramMode != MODE_MENU) leave_graphics_hook();
  std_printf("\a");
  set_colors(colors.dialog_fg, colors.dialog_bg);
  open_window(ALERT_RECT, 1, "Alert");
  wrap_text(message, 8, 4, 65);
  set_colors(colors.screen_fg, colors.screen_bg);
  gotoxy(27, 7);
  cprintf(" Hit any key to Continue ");
  park_cursor();
  flush_keys();
  if (getch() == EXTENDED_KEY) getch();
  restore_window();
}
