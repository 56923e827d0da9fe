// Adapter selection from Video_card and Mono_video, entering and leaving
// graphics, palettes and the display geometry.
#pragma once
#include <cstdint>

constexpr uint16_t ADAPTER_VGA = 1, ADAPTER_EGA = 2, ADAPTER_CGA = 3, ADAPTER_HERCULES = 4, ADAPTER_MCGA = 5;

extern int graph_driver;                   // select_adapter: the graphics driver chosen or detected
extern int graph_mode;                     // select_adapter: the driver's graphics mode
extern uint16_t active_adapter;            // select_adapter: ADAPTER_*, 0 before one is chosen
extern int16_t pixel_width, pixel_height;  // select_adapter: screen pixels per image column and row
extern int16_t image_left, image_top;      // select_adapter: screen pixel of image pixel (0, 0)
extern int16_t max_level;                  // select_adapter: highest display level of the adapter
extern int16_t graphics_started;           // start_graphics: 1 once the graphics library is open
extern int16_t adapter_unsupported;        // select_adapter: 1 when no geometry fits the driver
extern int16_t graphics_error;             // start_graphics: the graphics library's last error code, 0 none
extern int16_t vga256_installed;           // start_graphics: 1 once the 256-colour driver is registered
extern uint8_t max_colour;                 // start_graphics: highest colour number of the mode
extern uint8_t text_line_height;           // start_graphics: pixels of a text line of the graphics screen
extern uint8_t dac_table[256][3];          // set_grey_ramp: the DAC's red, green, blue, 0..63 each

extern const int8_t EGA_MONO_PALETTE[16];   // EGA palette registers on a monochrome display
extern const int8_t EGA_COLOUR_PALETTE[9];  // EGA palette registers 0..8 on a colour display

int16_t select_adapter();
int16_t start_graphics();
void leave_graphics();
void report_graphics_error(int16_t code);
// The DAC level (0..63) of entry `index` of a grey ramp of `count` entries.
uint8_t grey_ramp_level(int16_t index, int16_t count);
// Loads a grey ramp of `count` entries into dac_table, the palette and the DAC.
void set_grey_ramp(int16_t count);
void load_dac_block(int16_t count);
