// A front end that takes no input, shows nothing and makes no sound, with a
// tick counter the caller moves, and storage for the frames: for tests and
// benchmarks that run the program's display code directly.
#pragma once
#include <cstdint>

#include "core/state.h"
#include "platform/frontend.h"

inline uint32_t still_ticks;  // the tick counter the program reads
inline uint8_t reference_pixels[FRAME_BYTES], source_pixels[FRAME_BYTES], work_pixels[WORK_BUFFER_BYTES];

inline void still_pump(int) {}
inline uint32_t read_still_ticks() {
  return still_ticks;
}
inline void still_beep() {}
inline void still_shutdown() {}
inline const FrontendOps STILL_FRONTEND = {"still",    still_pump,     read_still_ticks,
                                           still_beep, still_shutdown, nullptr};
