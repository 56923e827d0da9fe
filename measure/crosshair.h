// The cross-hair cursor over the shown image, its readout column and the
// photometry of a box around it.
#pragma once
#include <cstdint>

#include "core/screen_layout.h"

// The camera's pixel pitch and the units of the pixel scale, in double as
// the scale is computed.
constexpr double PIXEL_PITCH_X_MM = 0.01375;
constexpr double PIXEL_PITCH_Y_MM = 0.016;
constexpr double MM_PER_INCH = 25.4;
constexpr double RADIANS_PER_ARCSEC = 4.848137e-06;
constexpr uint32_t REFRESH_TICKS = 6;

extern int16_t cursor_x, cursor_y;          // move_cursor: the image pixel under the cross-hair, 0-based
extern uint8_t box_size;                    // the T key: side of the photometry box, pixels (3..11)
extern int16_t star_x, star_y;              // the S key: the star mark, image pixel
extern int16_t background_x, background_y;  // the B key: the background mark, -1 before one
extern int16_t background_sum;              // the B key: box sum at the background mark, levels
extern int32_t cursor_sum;                  // show_pixel_readout: box sum at the cursor, levels
extern float scale_x, scale_y;              // enter_measure_mode: arc-seconds per column and per row
extern float zero_point_flux;               // the Display command: photometric factor 1 x factor 2
extern int16_t readout_pending;             // move_cursor: 1 while the photometry waits to be redrawn
extern uint32_t last_move_tick;             // move_cursor: tick of the last move
extern uint8_t crosshair_save[128];         // draw_crosshair: the screen block under the cross-hair
extern uint8_t label_width[READOUT_COUNT];  // enter_measure_mode: pixels of each readout's label
extern char readout_text[32];               // the readouts: the value text drawn last

// Directions of move_cursor.
constexpr int16_t CURSOR_UP = 0, CURSOR_DOWN = 1, CURSOR_LEFT = 2, CURSOR_RIGHT = 3;

void enter_measure_mode(uint16_t mode);
int16_t crosshair_keys();
void move_cursor(int16_t direction, int16_t step, uint16_t mode);
void draw_crosshair(int16_t x, int16_t y);
void erase_crosshair(int16_t x, int16_t y);
int32_t box_sum(int16_t x, int16_t y);
void show_pixel_readout(uint16_t mode);
void show_photometry();
void show_box_size();
// The readout column is cleared and the cross-hair erased when a mode ends.
void leave_measure_mode();

// Shared by the cross-hair and marker modes.
uint8_t* measured_frame();  // the frame shown: Reference for Image 0, else Source
void sound_bell();
// Reads one waiting key: its ASCII code, or 100h + the scan code of an extended key.
int16_t read_measure_key();
// `value` limited to 0..last: an index that repeats the edge pixel beyond the image.
int16_t clamp_index(int value, int last);
// Moves the cursor when `key` (as read_measure_key gives it) is a movement key.
bool cursor_key(int16_t key, uint16_t mode);
