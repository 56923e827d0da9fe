// The display-mode screen: the note and prompt line drawn where they belong (compared with the same text
// drawn by the graphics library at the expected place on a clean screen).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
#include "tests/support/graphics_screen.h"
#include "tests/support/key_script.h"
#include "tests/support/program_fixture.h"

namespace {

TEST_F(DisplayScreen, PromptLineStandsAtTheBottomOfTheLayout) {
  for (auto [height, y] : std::vector<std::pair<int16_t, int16_t>>{{1, 183}, {2, 339}}) {
    pixel_height = height;
    EXPECT_EQ(prompt_line_y(), y) << "pixel_height " << height;
  }
}

// Pixels of lines top..bottom across the whole screen.
std::vector<int> band(int top, int bottom) {
  return screen_pixels(0, top, getmaxx(), bottom);
}

// The same lines on a cleared screen with only `text` drawn at (x, y).
std::vector<int> band_with_text(int top, int bottom, int x, int y, const std::string& text) {
  setgraphmode(graph_mode);
  outtextxy(x, y, text.c_str());
  return band(top, bottom);
}

// The same state; each test starts the adapters it draws on.
class DisplayScreenDrawn : public DisplayScreen {};

TEST_F(DisplayScreenDrawn, NoteEndsAtTheRightOrFitsTheNarrowScreen) {
  const std::string long_note = "Comet C/2026 A1 passing the Pleiades cluster tonight";  // 52 characters
  struct Case {
    const char* name;
    int16_t card, mono, image;
    std::string note;
    int x;              // where the note is drawn
    std::string shown;  // what is drawn
  };
  const std::vector<Case> cases = {
      {"640 pixels wide", 1, 0, 0, "NGC 891 edge-on", 632 - 15 * 8, "NGC 891 edge-on"},
      {"the Source's note", 1, 0, 1, "M51", 632 - 3 * 8, "M51"},
      {"a long note on 640 pixels", 4, 1, 0, long_note, 632 - 52 * 8, long_note},
      {"CGA two-colour is 640 wide", 3, 1, 0, "abc", 632 - 24, "abc"},
      {"320 pixels wide", 3, 0, 0, "abc", 315 - 24, "abc"},
      {"40 characters or more from x 0", 5, 0, 0, long_note, 0, long_note.substr(0, 40)},
      {"an empty note", 1, 0, 0, "", 0, ""},
  };
  for (const auto& c : cases) {
    start_adapter(c.card, c.mono);
    Image = c.image;
    std::snprintf((c.image == 0 ? reference_info : source_info).note, sizeof reference_info.note, "%s",
                  c.note.c_str());
    show_image_title();
    std::vector<int> drawn = band(0, 8);
    EXPECT_EQ(drawn, band_with_text(0, 8, c.x, 0, c.shown)) << c.name;
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 0) == static_cast<long>(drawn.size()), c.shown.empty())
        << c.name;
  }
}

TEST_F(DisplayScreenDrawn, PromptLineIsErasedAndCentred) {
  struct Case {
    const char* name;
    int16_t card, mono;
    uint16_t mode;
    int y;
    std::string prompt;
  };
  const std::vector<Case> cases = {
      {"VGA", 1, 0, MODE_DISPLAY, 339, "Display: X-Hairs, Markers, Esc"},
      {"Hercules", 4, 1, MODE_XHAIR, 339, "X-Hair: Backgnd, Star, Toggle size, Esc"},
      {"CGA two-colour", 3, 1, MODE_MARKERS, 183, "Markers: Pivot AngleReference Esc"},
      {"256 colours", 5, 0, MODE_XHAIR, 183, "X-Hair: Backgnd, Star, Toggle size, Esc"},
  };
  for (const auto& c : cases) {
    start_adapter(c.card, c.mono);
    setfillstyle(SOLID_FILL, max_colour);
    bar(0, c.y, getmaxx(), c.y + 8);  // an old prompt line
    setfillstyle(EMPTY_FILL, 0);
    show_prompt_line(c.mode);
    int x = (getmaxx() - 8 * static_cast<int>(c.prompt.size())) / 2;
    EXPECT_EQ(band(c.y - 1, c.y + 9), band_with_text(c.y - 1, c.y + 9, x, c.y, c.prompt)) << c.name;
  }
}

}  // namespace
