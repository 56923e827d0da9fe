// Turning a frame into display levels: automatic contrast, the linear
// stretch, 3 x 3 smoothing and negative, row by row to the frame writers;
// and the contrast and smoothing texts at the left of the screen.
#pragma once
#include <cstdint>

#include "display/frame_state.h"

extern int16_t render_rows, render_columns;  // prepare_render: image rows and columns rendered

// The frame to be shown (Image, and blink_index when blinking).
uint8_t* shown_frame();
void render_image();
void prepare_render();
void render_row(int16_t row, int16_t count, int16_t prestretched);
void smooth_row(const uint8_t* window, uint8_t* out, int16_t n);
void stretch_frame(const uint8_t* source, uint8_t* destination, uint8_t background, uint8_t range,
                   uint8_t top_level, uint16_t multiplier);
void show_contrast_status(int16_t line, int16_t show);
void show_smoothing_status(int16_t line, int16_t show);
