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
// Key codes are the names of platform/key_codes.h: SCAN_* the scan codes of
// extended keys (queue them with headless_ext), ASCII_* the control keys.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/frontends/headless/headless.h"
#include "platform/key_codes.h"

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
