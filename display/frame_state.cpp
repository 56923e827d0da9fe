// The state shared by the renderer, the frame writers and blinking.
#include "display/frame_state.h"

uint8_t row_buffer[FRAME_COLUMNS];  // display levels of the row being written
int16_t draw_left, draw_top;        // screen position of the image's top left pixel
uint8_t* blink_buffers[2];          // the two images packed for the adapter, while blinking
int16_t blink_index;                // the image being rendered or shown: 0 reference, 1 source
