// Brightness levels of a frame: the 256 grey levels are counted, then walked
// upwards with a running total; each level is the first grey level at which
// the total passes its fixed count (about 1 %, 20 % and 96 % of the pixels).
#include "images/histogram.h"

#include <cstring>

#include "core/state.h"

int16_t histogram[256];
int16_t level_low, level_mid, level_high;

static void count_levels(const uint8_t* frame) {
  std::memset(histogram, 0, sizeof histogram);
  for (int i = 0; i < FRAME_PIXELS; ++i) ++histogram[frame[i]];
}

void histogram_levels(int16_t which) {
  count_levels(which == 1 ? reference_frame : source_frame);
  bool low_found = false, mid_found = false;
  int16_t total = 0;  // at most 31680
  for (int16_t level = 0; level < 256; ++level) {
    total = static_cast<int16_t>(total + histogram[level]);
    if (!low_found && total > LOW_COUNT) {
      level_low = level;
      low_found = true;
    }
    if (!mid_found && total > MID_COUNT) {
      level_mid = level;
      mid_found = true;
    }
    if (total > HIGH_COUNT) {
      level_high = level;
      return;
    }
  }
}
