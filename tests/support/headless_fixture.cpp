// The shared headless fixture: the machine started and stopped around each
// test, a temporary working folder per test, and screen text helpers.
#include "tests/support/headless_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

std::string row_text(int row) {
  std::string text = headless_row(row);
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string rect_text(int left, int top, int right, int bottom) {
  std::string text;
  for (int row = top; row <= bottom; row++) {
    if (row > top) text.push_back('\n');
    text += headless_row(row).substr((size_t)left - 1, (size_t)(right - left + 1));
  }
  return text;
}

void HeadlessTest::SetUp() {
  previous = std::filesystem::current_path().string();
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrova-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder = pattern;
  ASSERT_EQ(chdir(folder.c_str()), 0);
  headless_start(3);
}

void HeadlessTest::TearDown() {
  headless_stop();
  if (chdir(previous.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previous;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
