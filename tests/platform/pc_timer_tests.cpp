/*
 * Checks the conversion between elapsed microseconds and timer ticks on both sides of tick
 * boundaries, and after an hour, where a rounded rate would have drifted.
 */
#include <gtest/gtest.h>

#include "platform/pc_timer.h"

// Tick n begins at n * 65536 / 1193182 s: tick 1 at 54925.4 us, tick 18 at
// 988657.2 us, tick 19 at 1043582.6 us.
TEST(PcTimer, TicksFollowTheTimerChipNotARoundedRate) {
  struct Case {
    uint64_t elapsed_us;
    uint32_t ticks;
  } cases[] = {{0, 0},       {54925, 0},    {54926, 1},    {988657, 17},
               {988658, 18}, {1043582, 18}, {1043583, 19}, {3600000000ull, 65543}};
  for (const Case& c : cases) EXPECT_EQ(ticks_in_us(c.elapsed_us), c.ticks) << c.elapsed_us;
}

TEST(PcTimer, WaitForTheNextTickEndsInsideIt) {
  for (uint64_t elapsed_us : {0ull, 1ull, 54925ull, 54926ull, 500000ull, 3600000000ull}) {
    uint64_t wait_us = us_until_next_tick(elapsed_us);
    // The wait is the shortest that reaches the next tick: from 54925 it is 1, and one microsecond
    // less stays in tick 0. The milliseconds are rounded up.
    EXPECT_EQ(ticks_in_us(elapsed_us + wait_us), ticks_in_us(elapsed_us) + 1) << elapsed_us;
    EXPECT_EQ(ticks_in_us(elapsed_us + wait_us - 1), ticks_in_us(elapsed_us)) << elapsed_us;
    int wait_ms = ms_until_next_tick(elapsed_us);
    EXPECT_GE(uint64_t(wait_ms) * 1000, wait_us);
    EXPECT_LT(uint64_t(wait_ms) * 1000, wait_us + 1000);
  }
}
