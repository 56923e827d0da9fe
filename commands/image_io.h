// The Image I/O command: load, save, and the Path/Filter form.
#pragma once
#include <cstdint>

void image_io_command();
int16_t edit_path_filter();
void report_no_image_data();
