// Keys for the headless front end written as one string: every byte is an
// ordinary key, except EXTENDED_MARK, whose following byte is the scan code
// of an extended key (0 and that code).
#pragma once
#include <cstdint>
#include <string>

#include "platform/frontends/headless/headless.h"
#include "tests/support/headless_fixture.h"

inline constexpr char EXTENDED_MARK = '\xFF';

inline std::string ext(uint8_t scan) {
  return std::string(1, EXTENDED_MARK) + static_cast<char>(scan);
}

// Extended keys of the forms and menus, and Esc.
inline const std::string DOWN = ext(SCAN_DOWN), UP = ext(SCAN_UP), LEFT = ext(SCAN_LEFT),
                         RIGHT = ext(SCAN_RIGHT), DEL = ext(SCAN_DEL), SHIFT_TAB = ext(SCAN_SHIFT_TAB),
                         F1 = ext(SCAN_F1);
inline const std::string ESC(1, static_cast<char>(CHAR_ESC));

// Queues the keys of a script.
inline void queue_keys(const std::string& script) {
  for (size_t i = 0; i < script.size(); i++) {
    if (script[i] == EXTENDED_MARK && i + 1 < script.size())
      headless_ext(static_cast<uint8_t>(script[++i]));
    else
      headless_key(static_cast<uint8_t>(script[i]));
  }
}

// Cells `left`..`right` of a row, as code page 437 bytes.
inline std::string cells(int row, int left, int right) {
  return rect_text(left, row, right, row);
}

inline std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
