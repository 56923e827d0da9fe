// Blink mode: both images rendered once into two pages or two buffers, then
// alternated every Blink_delay ticks or on the space bar.
#pragma once
#include <cstdint>

#include "display/frame_state.h"

extern int16_t blink_uses_pages;    // alloc_blink_buffers: 1 on VGA and EGA, which blink two video pages
extern uint32_t blink_last_toggle;  // blink_toggle and the Display command: tick of the last switch
extern const uint16_t BLINK_BUFFER_SIZES[6];  // by active_adapter

int16_t alloc_blink_buffers();
void start_blink();
void blink_toggle();
int16_t blink_keys();
void free_blink_buffers();
