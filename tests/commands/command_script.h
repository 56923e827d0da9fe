// Helpers for the command tests: a command run on the headless machine key
// by key, and the texts its form must show at given screen places.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/tui/key_script.h"
#include "tui/windows.h"

// A text expected on the screen from (column, row), both 1-based.
struct ScreenLine {
  int row, column;
  std::string text;
};

inline void expect_screen_lines(const std::vector<ScreenLine>& lines) {
  for (const auto& l : lines)
    EXPECT_EQ(cells(l.row, l.column, l.column + static_cast<int>(l.text.size()) - 1), l.text)
        << "row " << l.row;
}

// The text screen in the program's colours, cleared, as the menus leave it.
inline void clear_text_screen() {
  headless_run([] {
    set_color_scheme();
    clrscr();
  });
}

// Starts `command` on the keys; true while it still waits for more.
inline bool run_command_with(void (*command)(), const std::string& keys) {
  queue_keys(keys);
  return headless_run([command] { command(); });
}

// Keys for the waiting command; true while it still waits.
inline bool more_keys(const std::string& keys) {
  queue_keys(keys);
  return headless_continue();
}
