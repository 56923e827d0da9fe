// The keys of the plain display: Esc leaves, X and M start the measuring
// modes, every other key beeps and is read whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "core/state.h"
#include "measure/crosshair.h"
#include "measure/display_keys.h"
#include "platform/console.h"
#include "tests/support/key_script.h"
#include "tests/support/program_fixture.h"

namespace {

TEST_F(DisplayScreen, KeysOfThePlainDisplay) {
  struct Case {
    const char* name;
    std::string keys;
    int16_t result;
    uint16_t mode;  // ProgramMode afterwards
    int beeps;
  };
  const std::vector<Case> cases = {
      {"no key", "", 0, MODE_DISPLAY, 0},
      {"Esc leaves", ESC, 1, MODE_DISPLAY, 0},
      {"X", "X", 0, MODE_XHAIR, 0},
      {"x", "x", 0, MODE_XHAIR, 0},
      {"M", "M", 0, MODE_MARKERS, 0},
      {"m", "m", 0, MODE_MARKERS, 0},
      {"a cursor key", UP, 0, MODE_DISPLAY, 1},
      {"a function key", F1, 0, MODE_DISPLAY, 1},
      {"another letter", "q", 0, MODE_DISPLAY, 1},
  };
  for (const auto& c : cases) {
    ProgramMode = MODE_DISPLAY;
    int beeps = headless_beeps();
    queue_keys(c.keys);
    int16_t result = display_keys();  // on the test's thread: the queued keys are typed at once
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(ProgramMode, c.mode) << c.name;
    EXPECT_EQ(headless_beeps() - beeps, c.beeps) << c.name;
    EXPECT_EQ(key_waiting(), 0) << c.name << ": one key, both bytes of an extended one, read";
  }
}

}  // namespace
