// The front end in force, the default one that serves before any other is
// installed (monotonic ticks, no input, no sound), the activity counters
// the front ends read, and the reset of the whole machine.
#include "platform/frontend.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/machine.h"
#include "platform/pc_timer.h"
#include "platform/screen_title.h"
#include "platform/video.h"

// Counters of change, read by the front ends.
struct Activity {
  uint64_t changes;          // every change the program made to the machine
  uint32_t text_generation;  // changes of text memory or the cursor
};
static Activity activity = {0, 0};

static void default_pump(int wait_ms) {
  uint64_t until_tick = us_until_next_tick(monotonic_us());
  uint64_t wait_us = wait_ms > 0 ? std::min(uint64_t(wait_ms) * 1000, until_tick) : 0;
  if (wait_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
}
static void default_beep() {}
static void default_shutdown() {}

static const FrontendOps DEFAULT_FRONTEND = {"none",       default_pump,     monotonic_ticks,
                                             default_beep, default_shutdown, nullptr};
static const FrontendOps* installed_frontend = &DEFAULT_FRONTEND;

void frontend_install(const FrontendOps* ops) {
  installed_frontend = ops ? ops : &DEFAULT_FRONTEND;
}

const FrontendOps* frontend() {
  return installed_frontend;
}

uint64_t machine_activity() {
  return activity.changes + video_state().generation;
}

void note_activity() {
  activity.changes++;
}

void note_text_change() {
  activity.changes++;
  activity.text_generation++;
}

uint32_t text_generation() {
  return activity.text_generation;
}

void machine_reset(int text_mode) {
  memory_reset();
  video_reset_memory();
  video_reset_palettes();
  heap_reset();
  ctrl_break_reset();
  clock_reset();
  console_reset(text_mode);
  set_screen_title("");
  note_text_change();
}
