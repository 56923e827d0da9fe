// What the renderer, the frame writers and blinking share: the row of display
// levels on its way to the screen, where the image is drawn, and the blink
// buffers with the index of the image being rendered or shown.
#pragma once
#include <cstdint>

#include "core/state.h"

extern uint8_t row_buffer[FRAME_COLUMNS];  // display levels of the row being written
extern int16_t draw_left, draw_top;        // screen position of the image's top left pixel
extern uint8_t* blink_buffers[2];          // the two images packed for the adapter, while blinking
extern int16_t blink_index;                // the image being rendered or shown: 0 reference, 1 source
