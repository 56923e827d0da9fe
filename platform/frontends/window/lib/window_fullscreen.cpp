/*
 * A state machine in which the toggle leaves or re-enters Windowed, and the check settles a
 * pending Asked as Granted or Covering.
 */
#include "platform/frontends/window/lib/window_fullscreen.h"

FullscreenStep fullscreen_toggle(Fullscreen& state, ViewRect window, bool manager_offers, uint64_t now_us) {
  switch (state.mode) {
    case FullscreenMode::Windowed:
      // Saved only when leaving Windowed, since in the other modes the place may already be the
      // full-screen one.
      state.windowed = window;
      state.asked_at_us = now_us;
      state.mode = manager_offers ? FullscreenMode::Asked : FullscreenMode::Covering;
      return manager_offers ? FullscreenStep::Ask : FullscreenStep::Cover;
    case FullscreenMode::Asked:
    case FullscreenMode::Granted:
      state.mode = FullscreenMode::Windowed;
      return FullscreenStep::Leave;
    case FullscreenMode::Covering:
      state.mode = FullscreenMode::Windowed;
      return FullscreenStep::Uncover;
  }
  return FullscreenStep::None;
}

FullscreenStep fullscreen_check(Fullscreen& state, int window_width, int window_height, ViewRect display,
                                uint64_t now_us) {
  if (state.mode != FullscreenMode::Asked) return FullscreenStep::None;
  // Size is tested before time, so a grant first seen after the limit still counts.
  if (window_width >= display.width && window_height >= display.height) {
    state.mode = FullscreenMode::Granted;
    return FullscreenStep::None;
  }
  // Asked at 2000000, it still waits at 2499999 and covers from 2500000; a now_us before
  // asked_at_us would wrap round and cover at once.
  if (now_us - state.asked_at_us < FULLSCREEN_GRANT_US) return FullscreenStep::None;
  state.mode = FullscreenMode::Covering;
  return FullscreenStep::Cover;
}
