// Adapter selection from Video_card and Mono_video, entering and leaving
// graphics, palettes and the display geometry.
#pragma once
#include <cstdint>

constexpr uint16_t ADAPTER_VGA = 1, ADAPTER_EGA = 2, ADAPTER_CGA = 3, ADAPTER_HERCULES = 4, ADAPTER_MCGA = 5;

extern int graph_driver;
extern int graph_mode;
extern uint16_t active_adapter;
extern int16_t pixel_width, pixel_height;
extern int16_t image_left, image_top;
extern int16_t max_level;
extern int16_t graphics_started;
extern int16_t adapter_unsupported;
extern int16_t graphics_error;
extern int16_t vga256_installed;
extern uint8_t max_colour;
extern uint8_t text_line_height;
extern uint8_t dac_table[256][3];

extern const int8_t EGA_MONO_PALETTE[16];
extern const int8_t EGA_COLOUR_PALETTE[9];

int16_t select_adapter();
int16_t start_graphics();
void leave_graphics();
void report_graphics_error(int16_t code);
void set_grey_ramp(int16_t count);
void load_dac_block(int16_t count);
