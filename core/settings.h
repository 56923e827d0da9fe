// The fifteen settings kept in kestrova.cfg, read by position at start-up and
// written back at Quit.
#pragma once
#include <cstdint>

extern char Path[34];            // directory listed and saved into; ends with "\" unless a bare drive
extern char File_filter[13];     // file-name pattern of the listing
extern int16_t Contrast_background;
extern int16_t Contrast_range;
extern int16_t Image;            // 0 Reference, 1 Source, 2 Blink
extern int16_t Auto_contrast;
extern int16_t Smoothing;
extern int16_t Negative;
extern int16_t Blink_delay;      // ticks between frame changes, 0 by hand
extern int16_t Back1, Range1;    // manual contrast of the Reference
extern int16_t Back2, Range2;    // manual contrast of the Source
extern int16_t Video_card;       // 0 Auto, 1 VGA, 2 EGA, 3 CGA, 4 Hercules, 5 MCGA
extern int16_t Mono_video;

constexpr const char* SETTINGS_FILE = "kestrova.cfg";

void set_default_settings();
int16_t read_settings();
void write_settings();
