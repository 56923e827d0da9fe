// The settings file kestrova.cfg: fifteen lines "key = value" read by
// position, the key word skipped unread. Any line that does not give its
// value puts all fifteen defaults in force; so does a text value that is
// missing from its line or holds a NUL byte (neither is what was written). Writing replaces the file
// only once it was written whole (dos_fopen_replace), so a failed write
// leaves the previous file as it was, and reports the failure.
#include "core/settings.h"

#include <cstring>

#include "core/disk_errors.h"
#include "platform/dos.h"

char Path[34];                // directory listed and saved into; ends with "\" unless a bare drive
char File_filter[13];         // file-name pattern of the listing
int16_t Contrast_background;  // background level of the stretch in force
int16_t Contrast_range;       // range of that stretch
int16_t Image;                // 0 Reference, 1 Source, 2 Blink
int16_t Auto_contrast;        // 1: contrast from the histogram
int16_t Smoothing;            // 1: 3 x 3 smoothing for display
int16_t Negative;             // 1: inverted display
int16_t Blink_delay;          // ticks between frame changes, 0 by hand
int16_t Back1, Range1;        // manual contrast of the Reference
int16_t Back2, Range2;        // manual contrast of the Source
int16_t Video_card;           // 0 Auto, 1 VGA, 2 EGA, 3 CGA, 4 Hercules, 5 MCGA
int16_t Mono_video;           // 1: monochrome display

// The integer settings in file order (lines 3 to 15) with their keys.
struct IntegerSetting {
  const char* key;  // the key written before " = "
  int16_t* value;   // the setting
};
static const IntegerSetting INTEGER_SETTINGS[] = {
    {"Contrast_background", &Contrast_background},
    {"Contrast_range", &Contrast_range},
    {"Image", &Image},
    {"Auto_contrast", &Auto_contrast},
    {"Smoothing", &Smoothing},
    {"Negative", &Negative},
    {"Blink_delay", &Blink_delay},
    {"Back1", &Back1},
    {"Range1", &Range1},
    {"Back2", &Back2},
    {"Range2", &Range2},
    {"Video_card", &Video_card},
    {"Mono_video", &Mono_video},
};

void set_default_settings() {
  strcpy(Path, ".\\");
  strcpy(File_filter, "*.");
  Contrast_background = 0;
  Contrast_range = 255;
  Image = 0;
  Auto_contrast = 1;
  Smoothing = 1;
  Negative = 0;
  Blink_delay = 9;
  Back1 = 0;
  Range1 = 255;
  Back2 = 0;
  Range2 = 255;
  Video_card = 0;
  Mono_video = 0;
}

// Reads one text value: the key word, "=", blanks, then a word on the same
// line with `value_format` ("%n%<width>[^ \t\n\r\v\f]%n\n"). 1 when a word
// was read whole: not empty (a value missing from its line would otherwise
// take in the next line's key) and with no NUL byte inside it.
static int16_t read_text_value(DosFile* file, const char* value_format, char* word) {
  int after_equals = -1;
  dos_fscanf(file, "%*s =%n", &after_equals);
  if (after_equals < 0) return 0;
  dos_fscanf(file, "%*[ \t]");
  int start = 0, end = 0;
  if (dos_fscanf(file, value_format, &start, word, &end) != 1) return 0;
  return strlen(word) == (size_t)(end - start);
}

// Reads the fifteen values in order; 1 when every one converted. The Path
// word may be up to 64 characters in the file; at most 33 are kept.
static int16_t read_values(DosFile* file) {
  char path_word[65];
  if (!read_text_value(file, "%n%64[^ \t\n\r\v\f]%n\n", path_word)) return 0;
  strncpy(Path, path_word, sizeof Path - 1);
  Path[sizeof Path - 1] = '\0';
  if (!read_text_value(file, "%n%12[^ \t\n\r\v\f]%n\n", File_filter)) return 0;
  for (const IntegerSetting& setting : INTEGER_SETTINGS) {
    int value;
    if (dos_fscanf(file, "%*s = %d\n", &value) != 1) return 0;
    *setting.value = (int16_t)value;
  }
  return 1;
}

int16_t read_settings() {
  DosFile* file = dos_fopen(SETTINGS_FILE, "r");
  int16_t complete = 0;
  if (file) {
    complete = read_values(file);
    dos_fclose(file);
  }
  if (!complete) set_default_settings();
  return complete;
}

// Writes the fifteen lines; 1 when every line went out.
static int write_values(DosFile* file) {
  int ok = dos_fprintf(file, "Path = %s\n", Path) >= 0;
  ok &= dos_fprintf(file, "File_filter = %s\n", File_filter) >= 0;
  for (const IntegerSetting& setting : INTEGER_SETTINGS)
    ok &= dos_fprintf(file, "%s = %d\n", setting.key, *setting.value) >= 0;
  return ok;
}

int16_t write_settings() {
  critical_error_code = -1;
  dos_set_errno(0);
  DosFile* file = dos_fopen_replace(SETTINGS_FILE);
  if (!file) return 0;
  int ok = write_values(file);
  ok &= dos_fclose(file) == 0;
  return ok && critical_error_code == -1;
}
