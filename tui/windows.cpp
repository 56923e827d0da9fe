// Placeholder definitions, replaced as the parts are built.
#include "tui/windows.h"
#include <cstdlib>

ColorScheme colors{};
uint16_t text_mode_at_start{};
uint8_t saved_area[4000]{};
ScreenRect saved_rect{};
void init_text_screen() {}
void set_color_scheme() {}
void cursor_off() {}
void cursor_on() {}
void park_cursor() {}
void put_char_run(uint8_t column, uint8_t row, uint8_t character, uint8_t attribute, uint8_t count) {}
void put_vertical_run(uint8_t column, uint8_t row, uint8_t character, uint8_t attribute, uint8_t count) {}
void put_char_here(uint8_t character) {}
void recolor_cell(uint8_t attribute, uint8_t column, uint8_t row) {}
void clear_inside(const ScreenRect& rect) {}
void open_window(const ScreenRect& rect, int save, const char* title) {}
void open_box(const ScreenRect& rect, int save) {}
void restore_window() {}
void clear_field_area(uint8_t column, uint8_t row, uint8_t count) {}
void set_colors(uint8_t foreground, uint8_t background) {}
