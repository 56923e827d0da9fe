// Placeholder definitions, replaced as the parts are built.
#include "display/display_screen.h"
#include <cstdlib>

int16_t prompt_line_y() { return {}; }
void show_image_title() {}
void show_prompt_line(uint16_t mode) {}
int16_t display_keys() { return {}; }
