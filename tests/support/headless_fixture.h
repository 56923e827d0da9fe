// Shared helpers for tests that drive the program through the headless
// front end.
//
// HeadlessTest: a fixture that starts the headless machine in SetUp (text
// mode 3; a test that wants another mode calls headless_start(mode) again)
// and stops it in TearDown. Each test runs in a fresh temporary folder
// (the working directory while the test runs, removed afterwards), so tests
// that write files never see each other's.
//
// Text helpers read the screen: row_text (a row without its trailing
// blanks), rect_text (the rows of a rectangle joined by '\n').
// Key constants: SCAN_* are the scan codes of extended keys (queue them
// with headless_ext), CHAR_* the ASCII codes of control keys.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/frontends/headless/headless.h"

// Scan codes of the extended keys the program reads.
constexpr uint8_t SCAN_SHIFT_TAB = 15, SCAN_HOME = 71, SCAN_UP = 72, SCAN_PGUP = 73, SCAN_LEFT = 75,
                  SCAN_RIGHT = 77, SCAN_END = 79, SCAN_DOWN = 80, SCAN_PGDN = 81, SCAN_DEL = 83;
// Function keys F1..F10 are 59..68; Alt with a digit 1..8 is 120..127.
constexpr uint8_t SCAN_F1 = 59, SCAN_ALT_1 = 120;
// ASCII codes of control keys.
constexpr uint8_t CHAR_BACKSPACE = 8, CHAR_TAB = 9, CHAR_ENTER = 13, CHAR_ESC = 27;

// A row (1..25) without its trailing blanks.
std::string row_text(int row);
// The cells columns left..right of rows top..bottom, rows joined by '\n',
// blanks kept.
std::string rect_text(int left, int top, int right, int bottom);

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string folder;    // the test's temporary working folder
  std::string previous;  // the working folder before the test
};
