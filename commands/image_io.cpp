// The Image I/O command: a pull-down menu under the menu bar that loads the
// Reference and then the Source image, saves the aligned Source, or edits
// the directory and file pattern of the listings in the Path/Filter form.
// Path and File_filter are kept in upper case; the DOS layer finds the host
// spelling of a name whatever its case.
#include "commands/image_io.h"

#include <cctype>
#include <cstring>

#include "core/settings.h"
#include "images/image_files.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/key_codes.h"
#include "tui/alert.h"
#include "tui/forms.h"
#include "tui/main_screen.h"
#include "tui/pulldown.h"

// The menu's item texts; an empty text is a divider, and every other text's
// first letter is its hotkey.
static const char* const MENU_TEXTS[] = {"Load Images...", "Save Aligned Image...", "", "Path/Filter..."};
static constexpr int MENU_ITEM_COUNT = 4;
static constexpr int ITEM_LOAD = 0, ITEM_SAVE = 1, ITEM_PATH_FILTER = 3;

static constexpr uint8_t PATH_WIDTH = 32, FILTER_WIDTH = 12;

static char path_text[65];    // the Path field's copy of Path
static char filter_text[13];  // the Filter field's copy of File_filter

static void fill_menu() {
  for (int i = 0; i < MENU_ITEM_COUNT; i++) {
    const char* text = MENU_TEXTS[i];
    pulldown_items[i] = {text, (uint8_t)(text[0] != '\0'), (uint8_t)text[0], 0};
  }
  shared_pulldown = {3, 2, 0, 0, 0, MENU_ITEM_COUNT, pulldown_items};
}

// The Source is asked for only after the Reference loaded; images_loaded
// then says whether the Source did too.
static void load_images() {
  if (!confirm_unsaved_source("Load Anyway", SCAN_ALT_L)) return;
  if (load_image(0) != 0) images_loaded = load_image(1);
  show_data_buffers();
}

void image_io_command() {
  fill_menu();
  switch (run_pulldown(&shared_pulldown)) {
    case ITEM_LOAD:
      load_images();
      break;
    case ITEM_SAVE:
      if (images_loaded)
        save_aligned_image();
      else
        report_no_image_data();
      break;
    case ITEM_PATH_FILTER:
      edit_path_filter();
      break;
    default:
      break;
  }
}

static void upper_case(char* text) {
  for (; *text != '\0'; text++) *text = (char)toupper((unsigned char)*text);
}

// An empty path is the current directory; any other path ends in "\"
// unless it is a bare drive such as "A:".
static void store_path(const char* text) {
  if (text[0] == '\0') {
    snprintf(Path, sizeof Path, ".\\");
    return;
  }
  snprintf(Path, sizeof Path, "%.*s", PATH_WIDTH, text);
  upper_case(Path);
  size_t length = strlen(Path);
  bool bare_drive = length == 2 && Path[1] == ':';
  if (Path[length - 1] != '\\' && !bare_drive) snprintf(Path + length, sizeof Path - length, "\\");
}

static void store_filter(const char* text) {
  snprintf(File_filter, sizeof File_filter, "%s", text);
  upper_case(File_filter);
  if (File_filter[0] == '\0') snprintf(File_filter, sizeof File_filter, "*.*");
}

// The control character after the printable ones.
static constexpr unsigned char DELETE_CHARACTER = 127;

// kestrova.cfg carries a text setting back only as one word of visible characters.
static bool settings_word_ok(const char* text) {
  for (; *text != '\0'; text++) {
    unsigned char c = (unsigned char)*text;
    if (c <= ASCII_SPACE || c == DELETE_CHARACTER) return false;
  }
  return true;
}

static void set_path_filter_form() {
  set_form(18, 5, 8, 62, "Path/Filter", 2, 0);
  set_field_layout(0, 4, 1, FIELD_STRING, "Path", SCAN_ALT_P, 0, PATH_WIDTH);
  set_field_layout(1, 2, 2, FIELD_STRING, "Filter", SCAN_ALT_F, 0, FILTER_WIDTH);
  set_string_field(0, path_text);
  set_string_field(1, filter_text);
}

// The form until it is cancelled or accepted with texts kestrova.cfg can
// carry; a text it cannot (a blank) is refused with a beep and the form stays.
int16_t edit_path_filter() {
  snprintf(path_text, sizeof path_text, "%s", Path);
  snprintf(filter_text, sizeof filter_text, "%s", File_filter);
  for (;;) {
    set_path_filter_form();
    if (run_form(&shared_form) == 0) return 0;
    if (settings_word_ok(get_string_field(0)) && settings_word_ok(get_string_field(1))) break;
    std_putchar('\a');
  }
  store_path(get_string_field(0));
  store_filter(get_string_field(1));
  return 1;
}

void report_no_image_data() {
  show_alert("That command could not be completed since it requires the presence of image data.");
}
