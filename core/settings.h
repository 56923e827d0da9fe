// The fifteen settings kept in kestrova.cfg, read by position at start-up and
// written back at Quit.
#pragma once
#include <cstdint>

extern char Path[34];                // directory listed and saved into; ends with "\" unless a bare drive
extern char File_filter[13];         // file-name pattern of the listing
extern int16_t Contrast_background;  // background level of the stretch in force
extern int16_t Contrast_range;       // range of that stretch
extern int16_t Image;                // 0 Reference, 1 Source, 2 Blink
extern int16_t Auto_contrast;        // 1: contrast from the histogram
extern int16_t Smoothing;            // 1: 3 x 3 smoothing for display
extern int16_t Negative;             // 1: inverted display
extern int16_t Blink_delay;          // ticks between frame changes, 0 by hand
extern int16_t Back1, Range1;        // manual contrast of the Reference
extern int16_t Back2, Range2;        // manual contrast of the Source
extern int16_t Video_card;           // 0 Auto, 1 VGA, 2 EGA, 3 CGA, 4 Hercules, 5 MCGA
extern int16_t Mono_video;           // 1: monochrome display
extern int16_t settings_damaged;     // 1: read_settings found kestrova.cfg damaged and it was not kept yet

constexpr const char* SETTINGS_FILE = "kestrova.cfg";
// Where a damaged kestrova.cfg is kept before the settings are written over it.
constexpr const char* SETTINGS_BACKUP = "kestrova.bak";

void set_default_settings();
int16_t read_settings();
// 1 when kestrova.cfg was written whole; 0 when it could not be (the old file
// stays; errno and critical_error_code tell why). A damaged kestrova.cfg is
// first copied to kestrova.bak; when that fails, kestrova.cfg is not written.
int16_t write_settings();
