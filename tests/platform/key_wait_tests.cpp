// How long kbhit and getch let the front end sleep: up to one tick while
// nothing changed, not at all right after a change (so that the change is
// on show before a key is waited for, and a key typed then is not lost to
// a flush), and a second at a time in getch, where nothing is due.
#include <gtest/gtest.h>

#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/pc.h"
#include "platform/pc_timer.h"

namespace {

std::vector<int> waits;  // wait_ms of each pump call
int key_after_calls;     // the pump types a key on this call (0: never)

void recording_pump(int wait_ms) {
  waits.push_back(wait_ms);
  if (int(waits.size()) == key_after_calls) key_push('k');
}
uint32_t no_ticks() {
  return 0;
}
void no_beep() {}
void no_shutdown() {}
const FrontendOps RECORDING_OPS = {"recording", recording_pump, no_ticks, no_beep, no_shutdown, nullptr};

struct KeyWait : ::testing::Test {
  void SetUp() override {
    machine_reset(C80);
    frontend_install(&RECORDING_OPS);
    waits.clear();
    key_after_calls = 0;
  }
  void TearDown() override { frontend_install(nullptr); }
};

TEST_F(KeyWait, KbhitSleepsUpToATickOnlyWhileNothingChanged) {
  const int tick_ms = ms_until_next_tick(0);
  EXPECT_EQ(tick_ms, 55);
  kbhit();  // the reset changed the machine
  kbhit();
  kbhit();
  cputs("drawn");
  kbhit();
  kbhit();
  EXPECT_EQ(waits, (std::vector<int>{0, tick_ms, tick_ms, 0, tick_ms}));
}

TEST_F(KeyWait, GetchSleepsThroughTheTicksUntilAKeyComes) {
  key_after_calls = 3;
  EXPECT_EQ(getch(), 'k');
  EXPECT_EQ(waits, (std::vector<int>{1000, 1000, 1000}));
}

TEST_F(KeyWait, KeyTypedAfterAChangeIsLeftForGetch) {
  // An alert: drawn, keys typed before it flushed, then a key awaited.
  cputs("Hit any key");
  key_after_calls = 2;  // typed once the alert is on show
  while (kbhit()) getch();
  EXPECT_EQ(waits, std::vector<int>{0});
  EXPECT_EQ(getch(), 'k');
}

}  // namespace
