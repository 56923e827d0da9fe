// The settings file kestrova.cfg: fifteen lines "key = value" read by
// position, the key word skipped unread; a blank of the format skips any
// white space, line ends included. Any line that does not give its value
// puts all fifteen defaults in force; so does a text value that holds a NUL
// byte and a number a 16-bit setting cannot hold (neither is what was
// written). Writing replaces the file only once it was written whole
// (dos_fopen_replace), so a failed write leaves the previous file as it
// was, and reports the failure. A damaged file is first kept as
// kestrova.bak; when that cannot be written, neither is kestrova.cfg.
#include "core/settings.h"

#include <cerrno>
#include <cstdint>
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
int16_t settings_damaged;     // 1: read_settings found kestrova.cfg damaged and it was not kept yet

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
  settings_damaged = 0;
}

// Reads one text value with `value_format` ("%*s = %n%<width>[^ \t\n\r\v\f]%n\n"):
// the key word, "=", any white space, then the value word. 1 when a word
// was read whole, with no NUL byte inside it.
static int16_t read_text_value(DosFile* file, const char* value_format, char* word) {
  int start = 0, end = 0;
  if (dos_fscanf(file, value_format, &start, word, &end) != 1) return 0;
  return strlen(word) == (size_t)(end - start);
}

// Reads one integer value; 1 when it converted and fits a 16-bit setting.
static int16_t read_integer_value(DosFile* file, int16_t* value) {
  long number;
  if (dos_fscanf(file, "%*s = %ld\n", &number) != 1) return 0;
  if (number < INT16_MIN || number > INT16_MAX) return 0;
  *value = (int16_t)number;
  return 1;
}

// Reads the fifteen values in order; 1 when every one converted. The Path
// word may be up to 64 characters in the file; at most 33 are kept.
static int16_t read_values(DosFile* file) {
  char path_word[65];
  if (!read_text_value(file, "%*s = %n%64[^ \t\n\r\v\f]%n\n", path_word)) return 0;
  strncpy(Path, path_word, sizeof Path - 1);
  Path[sizeof Path - 1] = '\0';
  if (!read_text_value(file, "%*s = %n%12[^ \t\n\r\v\f]%n\n", File_filter)) return 0;
  for (const IntegerSetting& setting : INTEGER_SETTINGS)
    if (!read_integer_value(file, setting.value)) return 0;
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
  settings_damaged = file && !complete;
  return complete;
}

// Copies the damaged kestrova.cfg to kestrova.bak whole; 1 when it was.
static int16_t keep_damaged_settings() {
  DosFile* damaged = dos_fopen(SETTINGS_FILE, "rb");
  if (!damaged) return dos_errno() == ENOENT;  // gone meanwhile: nothing to keep
  DosFile* kept = dos_fopen_replace(SETTINGS_BACKUP);
  int ok = kept != nullptr;
  char block[4096];
  size_t count;
  while (ok && (count = dos_fread(block, 1, sizeof block, damaged)) > 0)
    ok = dos_fwrite(block, 1, count, kept) == count;
  ok &= critical_error_code == -1;
  dos_fclose(damaged);
  if (kept) ok &= dos_fclose(kept) == 0;
  return ok;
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
  if (settings_damaged) {
    if (!keep_damaged_settings()) return 0;
    settings_damaged = 0;
  }
  DosFile* file = dos_fopen_replace(SETTINGS_FILE);
  if (!file) return 0;
  int ok = write_values(file);
  ok &= dos_fclose(file) == 0;
  return ok && critical_error_code == -1;
}
