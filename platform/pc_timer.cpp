// Tick arithmetic of the PC timer, in exact integers: tick n begins at
// n * 65536 / 1193182 seconds.
#include "platform/pc_timer.h"

#include <chrono>

constexpr uint64_t US_PER_SECOND = 1000000;

uint32_t ticks_in_us(uint64_t elapsed_us) {
  // The product needs 128 bits: in 64 it would overflow after about 179 days.
  unsigned __int128 scaled = (unsigned __int128)elapsed_us * PIT_INPUT_HZ;
  return uint32_t(scaled / (PIT_DIVISOR * US_PER_SECOND));
}

uint64_t us_until_next_tick(uint64_t elapsed_us) {
  unsigned __int128 next_tick =
      (unsigned __int128)elapsed_us * PIT_INPUT_HZ / (PIT_DIVISOR * US_PER_SECOND) + 1;
  // Rounded up, so the tick has begun when the wait ends: from 0, tick 1 begins at 54925.4 us,
  // giving 54926; at 54925 ticks_in_us still returns 0.
  uint64_t next_us = uint64_t((next_tick * PIT_DIVISOR * US_PER_SECOND + PIT_INPUT_HZ - 1) / PIT_INPUT_HZ);
  return next_us > elapsed_us ? next_us - elapsed_us : 1;
}

int ms_until_next_tick(uint64_t elapsed_us) {
  return int((us_until_next_tick(elapsed_us) + 999) / 1000);
}

uint64_t monotonic_us() {
  using Clock = std::chrono::steady_clock;
  // Fixed on the first call, before the clock is read again below, so the difference is never
  // negative.
  static const Clock::time_point start = Clock::now();
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

uint32_t monotonic_ticks() {
  return ticks_in_us(monotonic_us());
}
