// The directory listing of Path and File_filter that feeds the file browser.
#pragma once
#include <cstdint>

#include "core/state.h"

extern int32_t free_space_k;  // free space of the listed drive in kilobytes, -1 when unknown

int16_t list_directory(int16_t which);
// Free kilobytes of the drive of Path, -1 when DOS cannot tell.
int32_t measure_free_space();
