// Screen primitives: the colour scheme, cursor visibility and parking, runs
// of one character, recolouring a cell, framed windows with one save slot.
#pragma once
#include <cstdint>

// A rectangle of console cells; its frame lies on the border.
struct ScreenRect {
  uint8_t left, top, right, bottom;  // columns and rows, 1-based, frame included
};

// The colour roles of the text screens, colour numbers 0..15.
struct ColorScheme {
  uint8_t screen_fg, screen_bg;                       // main screen text and background
  uint8_t status_fg;                                  // message log and Data Buffers lines
  uint8_t menu_bg, menu_fg, menu_hotkey;              // menu bar
  uint8_t pulldown_bg, pulldown_fg, pulldown_hotkey;  // pull-down menu
  uint8_t dialog_bg, dialog_fg;                       // forms, alerts, directory browser
  uint8_t select_fg, select_bg;                       // highlighted item, input fields
};

extern ColorScheme colors;           // the roles in force
extern uint16_t text_mode_at_start;  // text mode restored at exit (7: text memory at B000h)
extern uint8_t saved_area[4000];     // the one save slot: the screen under a saved window
extern ScreenRect saved_rect;        // where saved_area came from

void init_text_screen();
void set_color_scheme();
void cursor_off();
void cursor_on();
void park_cursor();
void put_char_run(uint8_t column, uint8_t row, uint8_t character, uint8_t attribute, uint8_t count);
void put_vertical_run(uint8_t column, uint8_t row, uint8_t character, uint8_t attribute, uint8_t count);
void put_char_here(uint8_t character);
void recolor_cell(uint8_t attribute, uint8_t column, uint8_t row);
void clear_inside(const ScreenRect& rect);
void open_window(const ScreenRect& rect, int save, const char* title);
void open_box(const ScreenRect& rect, int save);
void restore_window();
void clear_field_area(uint8_t column, uint8_t row, uint8_t count);
// Sets the console colours to a foreground and background.
void set_colors(uint8_t foreground, uint8_t background);
