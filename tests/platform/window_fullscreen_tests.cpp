// Full screen for the desktop window: asked of the window manager where
// one offers it, the display covered by the window itself where none does
// or where the manager does not grant it in time, and back to the window's
// own place and size.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/frontends/window/lib/window_fullscreen.h"

namespace {

const ViewRect WINDOW = {160, 152, 960, 720};
const ViewRect DISPLAY = {0, 0, 1280, 1024};
constexpr uint64_t ASKED_AT_US = 1000000;

TEST(WindowFullscreen, ToggleGoesFullAndBackTheWayItCame) {
  struct Case {
    const char* name;
    bool manager_offers;
    FullscreenStep there;      // the first toggle
    FullscreenMode full_mode;  // after it
    FullscreenStep back;       // the second toggle
  };
  const std::vector<Case> cases = {
      {"a window manager offers full screen", true, FullscreenStep::Ask, FullscreenMode::Asked,
       FullscreenStep::Leave},
      {"no window manager offers it", false, FullscreenStep::Cover, FullscreenMode::Covering,
       FullscreenStep::Uncover},
  };
  for (const Case& c : cases) {
    Fullscreen state{};
    EXPECT_EQ(fullscreen_toggle(state, WINDOW, c.manager_offers, ASKED_AT_US), c.there) << c.name;
    EXPECT_EQ(state.mode, c.full_mode) << c.name;
    EXPECT_EQ(state.windowed, WINDOW) << c.name;
    // The place and size while full screen are not what going back restores.
    EXPECT_EQ(fullscreen_toggle(state, DISPLAY, c.manager_offers, ASKED_AT_US + 10), c.back) << c.name;
    EXPECT_EQ(state.mode, FullscreenMode::Windowed) << c.name;
    EXPECT_EQ(state.windowed, WINDOW) << c.name;
  }
}

TEST(WindowFullscreen, ManagerGrantsOrTheDisplayIsCoveredAfterTheWait) {
  struct Check {
    const char* name;
    uint64_t after_us;    // since the request
    int width, height;    // the window's real size then
    FullscreenStep step;  // what the check asks for
    FullscreenMode mode;  // and where the window is then
  };
  const std::vector<Check> checks = {
      {"not yet grown, still waiting", 100000, 960, 720, FullscreenStep::None, FullscreenMode::Asked},
      {"just before the wait ends", FULLSCREEN_GRANT_US - 1, 960, 720, FullscreenStep::None,
       FullscreenMode::Asked},
      {"granted", 200000, 1280, 1024, FullscreenStep::None, FullscreenMode::Granted},
      {"granted late but before the check", FULLSCREEN_GRANT_US + 5000, 1280, 1024, FullscreenStep::None,
       FullscreenMode::Granted},
      {"grown but not to the display", FULLSCREEN_GRANT_US, 1280, 1000, FullscreenStep::Cover,
       FullscreenMode::Covering},
      {"refused", FULLSCREEN_GRANT_US, 960, 720, FullscreenStep::Cover, FullscreenMode::Covering},
  };
  for (const Check& c : checks) {
    Fullscreen state{};
    ASSERT_EQ(fullscreen_toggle(state, WINDOW, true, ASKED_AT_US), FullscreenStep::Ask);
    EXPECT_EQ(fullscreen_check(state, c.width, c.height, DISPLAY, ASKED_AT_US + c.after_us), c.step)
        << c.name;
    EXPECT_EQ(state.mode, c.mode) << c.name;
    // Checks after the outcome change nothing.
    EXPECT_EQ(fullscreen_check(state, 960, 720, DISPLAY, ASKED_AT_US + 10 * FULLSCREEN_GRANT_US),
              c.mode == FullscreenMode::Asked ? FullscreenStep::Cover : FullscreenStep::None)
        << c.name;
  }
}

TEST(WindowFullscreen, BackFromACoverThatFollowedARefusal) {
  Fullscreen state{};
  fullscreen_toggle(state, WINDOW, true, ASKED_AT_US);
  ASSERT_EQ(fullscreen_check(state, 960, 720, DISPLAY, ASKED_AT_US + FULLSCREEN_GRANT_US),
            FullscreenStep::Cover);
  EXPECT_EQ(fullscreen_toggle(state, DISPLAY, true, ASKED_AT_US + 2 * FULLSCREEN_GRANT_US),
            FullscreenStep::Uncover);
  EXPECT_EQ(state.windowed, WINDOW);
  EXPECT_EQ(fullscreen_check(state, 960, 720, DISPLAY, ASKED_AT_US + 3 * FULLSCREEN_GRANT_US),
            FullscreenStep::None)
      << "windowed again: nothing to check";
  // Asking once more waits afresh.
  EXPECT_EQ(fullscreen_toggle(state, WINDOW, true, ASKED_AT_US + 4 * FULLSCREEN_GRANT_US),
            FullscreenStep::Ask);
  EXPECT_EQ(fullscreen_check(state, 960, 720, DISPLAY, ASKED_AT_US + 4 * FULLSCREEN_GRANT_US + 1000),
            FullscreenStep::None);
}

}  // namespace
