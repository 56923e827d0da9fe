// Full screen for the desktop window, on F11 or Alt+Enter and back. Where
// a window manager offers full screen the window asks it; where there is
// none that offers it, or it has not made the window as large as the
// display within FULLSCREEN_GRANT_US, the window covers the display by
// itself: no borders, moved and sized to the display's bounds. Going back
// restores the window's place and size from before. The front end carries
// out the steps these functions return; they only decide.
#pragma once
#include <cstdint>

#include "platform/frontends/window/lib/window_frame.h"

// How long the window manager has to make the window full screen.
constexpr uint64_t FULLSCREEN_GRANT_US = 500000;

enum class FullscreenMode : uint8_t {
  Windowed,  // an ordinary window
  Asked,     // the window manager was asked and has not made it full screen yet
  Granted,   // full screen by the window manager
  Covering,  // full screen by covering the display
};

enum class FullscreenStep : uint8_t {
  None,
  Ask,      // ask the window manager for full screen
  Cover,    // take back any request, then cover the display
  Leave,    // leave the window manager's full screen, then restore the window
  Uncover,  // borders back, then restore the window
};

struct Fullscreen {
  FullscreenMode mode;   // where the window is
  ViewRect windowed;     // the window's place and size on the desktop before full screen
  uint64_t asked_at_us;  // when the window manager was asked
};

// F11 or Alt+Enter. `window` is the window's place and size now;
// `manager_offers` tells whether a window manager offers full screen.
FullscreenStep fullscreen_toggle(Fullscreen& state, ViewRect window, bool manager_offers, uint64_t now_us);
// Called at each pump while the window manager was asked: `window_width`
// and `window_height` are the window's real size, `display` the bounds of
// its display.
FullscreenStep fullscreen_check(Fullscreen& state, int window_width, int window_height, ViewRect display,
                                uint64_t now_us);
