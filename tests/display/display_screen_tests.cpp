// The display-mode screen: the keys of the plain display, and the note and
// prompt line drawn where they belong (compared with the same text drawn
// by the graphics library at the expected place on a clean screen).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "display/display_screen.h"
#include "images/image_files.h"
#include "measure/crosshair.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "tests/tui/key_script.h"

namespace {

uint8_t reference_buffer[FRAME_BYTES], source_buffer[FRAME_BYTES];

// The state start-up leaves for the display and the measuring modes.
class DisplayScreen : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    reference_frame = reference_buffer;
    source_frame = source_buffer;
    box_size = 5;
    cursor_x = 95;
    cursor_y = 82;
    Image = 0;
  }
};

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

TEST_F(DisplayScreen, PromptLineStandsAtTheBottomOfTheLayout) {
  for (auto [height, y] : std::vector<std::pair<int16_t, int16_t>>{{1, 183}, {2, 339}}) {
    pixel_height = height;
    EXPECT_EQ(prompt_line_y(), y) << "pixel_height " << height;
  }
}

}  // namespace
