// Keys for the headless front end written as one string: every byte is an
// ordinary key, except EXTENDED_MARK, whose following byte is the scan code
// of an extended key (0 and that code). On top of it: a function of the
// program run on such keys, further keys for it while it waits, and the
// texts a test expects at given screen places.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/frontends/headless/headless.h"
#include "platform/key_codes.h"
#include "tests/support/headless_fixture.h"

inline constexpr char EXTENDED_MARK = '\xFF';

inline std::string ext(uint8_t scan) {
  return std::string(1, EXTENDED_MARK) + static_cast<char>(scan);
}

// Extended keys of the forms, menus and the browser.
inline const std::string DOWN = ext(SCAN_DOWN), UP = ext(SCAN_UP), LEFT = ext(SCAN_LEFT),
                         RIGHT = ext(SCAN_RIGHT), DEL = ext(SCAN_DEL), SHIFT_TAB = ext(SCAN_SHIFT_TAB),
                         HOME = ext(SCAN_HOME), END = ext(SCAN_END), PGUP = ext(SCAN_PGUP),
                         PGDN = ext(SCAN_PGDN), F1 = ext(SCAN_F1);
// Control keys.
inline const std::string ESC(1, static_cast<char>(ASCII_ESC)), ENTER(1, static_cast<char>(ASCII_ENTER)),
    TAB(1, static_cast<char>(ASCII_TAB));

// `keys` typed `times` times.
inline std::string repeat(const std::string& keys, int times) {
  std::string script;
  for (int i = 0; i < times; i++) script += keys;
  return script;
}

// Queues the keys of a script.
inline void queue_keys(const std::string& script) {
  for (size_t i = 0; i < script.size(); i++) {
    if (script[i] == EXTENDED_MARK && i + 1 < script.size())
      headless_ext(static_cast<uint8_t>(script[++i]));
    else
      headless_key(static_cast<uint8_t>(script[i]));
  }
}

// Starts `command` on the keys; true while it still waits for more.
inline bool run_command_with(void (*command)(), const std::string& keys) {
  queue_keys(keys);
  return headless_run([command] { command(); });
}

// Keys for the waiting program; true while it still waits.
inline bool more_keys(const std::string& keys) {
  queue_keys(keys);
  return headless_continue();
}

// Cells `left`..`right` of a row, as code page 437 bytes.
inline std::string cells(int row, int left, int right) {
  return rect_text(left, row, right, row);
}

// `text` with blanks added up to `width` characters.
inline std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A text expected on the screen from (column, row), both 1-based.
struct ScreenLine {
  int row, column;   // where the text starts
  std::string text;  // code page 437 bytes
};

inline void expect_screen_lines(const std::vector<ScreenLine>& lines) {
  for (const auto& l : lines)
    EXPECT_EQ(cells(l.row, l.column, l.column + static_cast<int>(l.text.size()) - 1), l.text)
        << "row " << l.row;
}
