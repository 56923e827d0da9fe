// Brightness levels of a frame: the 256 grey levels are counted, then walked
// upwards with a running total; each level is the first grey level at which
// the total passes its fixed count (about 1 %, 20 % and 96 % of the pixels).
#include "images/histogram.h"

#include <cstring>

#include "core/state.h"

int16_t histogram[256];
int16_t level_low, level_mid, level_high;

// Four sets of counters taken in turn, so that a run of one level (a flat
// sky) does not make every count wait for the one before it.
static void count_levels(const uint8_t* frame, int16_t counts_out[256]) {
  uint16_t counts[4][256] = {};  // at most 7920 each
  for (int i = 0; i < FRAME_PIXELS; i += 4) {
    ++counts[0][frame[i]];
    ++counts[1][frame[i + 1]];
    ++counts[2][frame[i + 2]];
    ++counts[3][frame[i + 3]];
  }
  for (int level = 0; level < 256; ++level)
    counts_out[level] =
        static_cast<int16_t>(counts[0][level] + counts[1][level] + counts[2][level] + counts[3][level]);
}

FrameLevels frame_levels(const uint8_t* frame, int16_t counts[256]) {
  count_levels(frame, counts);
  FrameLevels levels{};
  bool low_found = false, mid_found = false;
  int16_t total = 0;  // at most 31680
  for (int16_t level = 0; level < 256; ++level) {
    total = static_cast<int16_t>(total + counts[level]);
    if (!low_found && total > LOW_COUNT) {
      levels.low = level;
      low_found = true;
    }
    if (!mid_found && total > MID_COUNT) {
      levels.mid = level;
      mid_found = true;
    }
    if (total > HIGH_COUNT) {
      levels.high = level;
      break;
    }
  }
  return levels;
}

FrameLevels frame_levels(const uint8_t* frame) {
  int16_t counts[256];
  return frame_levels(frame, counts);
}

void histogram_levels(int16_t which) {
  FrameLevels levels = frame_levels(which == 1 ? reference_frame : source_frame, histogram);
  level_low = levels.low;
  level_mid = levels.mid;
  level_high = levels.high;
}
