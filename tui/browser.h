// The directory browser: pages of 40 names in four columns.
#pragma once
#include <cstdint>

#include "core/state.h"

extern DirEntry chosen_entry;  // the browser: the entry Enter picked

int16_t browse_directory(const char* title, const char* search_spec, int16_t count, int32_t free_space,
                         int16_t view_only);
