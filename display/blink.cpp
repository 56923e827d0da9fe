// Placeholder definitions, replaced as the parts are built.
#include "display/blink.h"
#include <cstdlib>

int16_t blink_uses_pages{};
uint8_t* blink_buffers[2]{};
int16_t blink_index{};
uint32_t blink_last_toggle{};
const uint16_t BLINK_BUFFER_SIZES[6]{};
int16_t alloc_blink_buffers() { return {}; }
void start_blink() {}
void blink_toggle() {}
int16_t blink_keys() { return {}; }
void free_blink_buffers() {}
