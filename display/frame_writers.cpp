// Placeholder definitions, replaced as the parts are built.
#include "display/frame_writers.h"
#include <cstdlib>

const uint8_t CGA4_COLOURS[4]{};
const uint8_t DITHER_TOP[5]{};
const uint8_t DITHER_BOTTOM[5]{};
const uint8_t PLANAR_DITHER[4][5]{};
const uint8_t KEEP_MASK[3]{};
int16_t direct_to_screen{};
uint16_t page_segment{};
void write_row_cga4(int16_t row, int16_t x, int16_t count) {}
void write_row_cga2(int16_t row, int16_t x, int16_t count) {}
void write_row_herc(int16_t row, int16_t x, int16_t count) {}
void write_row_planar(int16_t row, int16_t x, int16_t count) {}
void write_row_256(int16_t row, int16_t x, int16_t count) {}
void copy_row_cga4(int16_t row, int16_t x, int16_t index) {}
void copy_row_cga2(int16_t row, int16_t x, int16_t index) {}
void copy_row_herc(int16_t row, int16_t x, int16_t index) {}
void copy_row_256(int16_t row, int16_t x, int16_t index) {}
void show_blink_buffer(int16_t index) {}
