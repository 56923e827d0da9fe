// Grey levels at which the cumulative histogram of a frame passes fixed counts.
#pragma once
#include <cstdint>

constexpr int LOW_COUNT = 317, MID_COUNT = 6336, HIGH_COUNT = 30500;

extern int16_t histogram[256];  // histogram_levels: pixels of each grey level of the frame counted
extern int16_t level_low, level_mid, level_high;  // histogram_levels: the grey levels at the three counts

// The three levels of one frame.
struct FrameLevels {
  int16_t low;   // first level passing LOW_COUNT pixels: the darkest 1 %
  int16_t mid;   // first level passing MID_COUNT: the darkest 20 %
  int16_t high;  // first level passing HIGH_COUNT: all but the brightest 4 %
};

// The levels of the FRAME_PIXELS pixels of `frame`, and the pixels of each
// grey level in `counts`; without `counts` they are counted in a buffer of its own.
FrameLevels frame_levels(const uint8_t* frame, int16_t counts[256]);
FrameLevels frame_levels(const uint8_t* frame);
// frame_levels of the Reference (`which` 1) or the Source (anything else)
// into histogram and level_low, level_mid, level_high.
void histogram_levels(int16_t which);
