// Keys of the desktop window: SDL's key and text events become DOS key
// codes (ASCII, or 0 and a scan code) and the window's own commands.
// Keys that type no character (Enter, arrows, function keys, Alt and Ctrl
// combinations) come from key presses; characters come from text events,
// so that upper and lower case and the keyboard layout are the host's, and
// are typed as their code page 437 byte. A key press that already gave a
// key drops the text event that SDL sends right behind it (Alt+A would
// otherwise type "a" too). A held key repeats, except the window's own.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

enum class WindowInputKind : uint8_t {
  Ascii,       // one byte code
  Extended,    // 0 then the scan code
  CtrlBreak,   // Ctrl-C, Ctrl-Break, or the window closed
  Fullscreen,  // F11 or Alt+Enter: full screen on or off
  Snapshot,    // F12: a PNG of the screen
};

struct WindowInput {
  WindowInputKind kind;  // what it does
  uint8_t code;          // the ASCII code or scan code; 0 for the window's commands
  bool operator==(const WindowInput&) const = default;
};

struct WindowKeys {
  bool drop_text;  // the last key press gave a key; its text event is dropped
};

// Appends what one event stands for (most events stand for nothing).
void window_keys_event(WindowKeys& keys, const SDL_Event& event, std::vector<WindowInput>& inputs);
