// The per-adapter writers that pack a row of display levels into video
// memory (or a blink buffer), with the 2 x 2 ordered dither, and the copies
// of blink-buffer rows to the screen.
#pragma once
#include <cstdint>

extern const uint8_t CGA4_COLOURS[4];      // the four-colour CGA mode's colours, darkest first
extern const uint8_t DITHER_TOP[5];        // 2 x 2 dither: upper line's bits by level 0..4
extern const uint8_t DITHER_BOTTOM[5];     // the same for the lower line
extern const uint8_t PLANAR_DITHER[4][5];  // top left, bottom left, top right, bottom right
extern const uint8_t KEEP_MASK[3];         // bits of a byte kept when a row starts inside it

// Blink buffer of the CGA two-colour mode: one 96-byte block per pair of
// image rows (upper screen line in bytes 0..47, lower in 48..95); the last
// pair (row 164) has only its upper line, so 82 x 96 + 48 bytes suffice.
constexpr uint16_t CGA2_BLINK_BUFFER_SIZE = 82 * 96 + 48;  // 7920, the CGA size

extern int16_t direct_to_screen;  // 1 video memory, 0 blink_buffers[blink_index]
extern uint16_t page_segment;     // 0 or 0800h

void write_row_cga4(int16_t row, int16_t x, int16_t count);
void write_row_cga2(int16_t row, int16_t x, int16_t count);
void write_row_herc(int16_t row, int16_t x, int16_t count);
void write_row_planar(int16_t row, int16_t x, int16_t count);
void write_row_256(int16_t row, int16_t x, int16_t count);
void copy_row_cga4(int16_t row, int16_t x, int16_t index);
void copy_row_cga2(int16_t row, int16_t x, int16_t index);
void copy_row_herc(int16_t row, int16_t x, int16_t index);
void copy_row_256(int16_t row, int16_t x, int16_t index);
void show_blink_buffer(int16_t index);
