// Placeholder definitions, replaced as the parts are built.
#include "display/adapter.h"
#include <cstdlib>

int graph_driver{};
int graph_mode{};
uint16_t active_adapter{};
int16_t pixel_width, pixel_height{};
int16_t image_left, image_top{};
int16_t max_level{};
int16_t graphics_started{};
int16_t adapter_unsupported{};
int16_t graphics_error{};
int16_t vga256_installed{};
uint8_t max_colour{};
uint8_t text_line_height{};
uint8_t dac_table[256][3]{};
const int8_t EGA_MONO_PALETTE[16]{};
const int8_t EGA_COLOUR_PALETTE[9]{};
int16_t select_adapter() { return {}; }
int16_t start_graphics() { return {}; }
void leave_graphics() {}
void report_graphics_error(int16_t code) {}
void set_grey_ramp(int16_t count) {}
void load_dac_block(int16_t count) {}
