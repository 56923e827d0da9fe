// Placeholder definitions, replaced as the parts are built.
#include "measure/crosshair.h"
#include <cstdlib>

int16_t cursor_x, cursor_y{};
uint8_t box_size{};
int16_t star_x, star_y{};
int16_t background_x, background_y{};
int16_t background_sum{};
int32_t cursor_sum{};
float scale_x, scale_y{};
float zero_point_flux{};
int16_t readout_pending{};
uint32_t last_move_tick{};
uint8_t crosshair_save[128]{};
uint8_t label_width[8]{};
char readout_text[32]{};
void enter_measure_mode(uint16_t mode) {}
int16_t crosshair_keys() { return {}; }
void move_cursor(int16_t direction, int16_t step, uint16_t mode) {}
void draw_crosshair(int16_t x, int16_t y) {}
void erase_crosshair(int16_t x, int16_t y) {}
int32_t box_sum(int16_t x, int16_t y) { return {}; }
void show_pixel_readout(uint16_t mode) {}
void show_photometry() {}
void show_box_size() {}
void leave_measure_mode() {}
