// The display-mode screen: the note at the top and the prompt line at the
// bottom.
#pragma once
#include <cstdint>

int16_t prompt_line_y();
void show_image_title();
void show_prompt_line(uint16_t mode);
