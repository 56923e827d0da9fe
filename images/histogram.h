// Grey levels at which the cumulative histogram of a frame passes fixed counts.
#pragma once
#include <cstdint>

constexpr int LOW_COUNT = 317, MID_COUNT = 6336, HIGH_COUNT = 30500;

extern int16_t histogram[256];  // histogram_levels: pixels of each grey level of the frame counted
extern int16_t level_low, level_mid, level_high;  // histogram_levels: the grey levels at the three counts

void histogram_levels(int16_t which);  // 1 the Reference, anything else the Source
