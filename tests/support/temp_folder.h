// Test helpers for file work on top of the shared headless fixture: host
// files in the test's temporary folder, the program's frame and listing
// buffers set up for loading and saving, and the text of the alert box.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/headless_fixture.h"

// A headless test in an empty temporary folder (the current directory).
class TempFolder : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    root = folder;
  }
  void make_file(const std::string& relative, const std::string& contents = "x") {
    std::filesystem::create_directories((root / relative).parent_path());
    std::ofstream(root / relative, std::ios::binary) << contents;
  }
  std::string host_bytes(const std::string& relative) {
    std::ifstream in(root / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Names in the folder, sorted.
  std::vector<std::string> host_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The frames, WorkBuffer and the settings a listing needs (Path ".\" and
  // `filter`), the colour scheme and the critical-error handler.
  void prepare_file_work(const char* filter);
  std::filesystem::path root;  // the temporary folder
};

// The message in the alert box on the screen (rows 4 to 6 from column 8,
// lines joined by blanks), empty when no alert is shown.
std::string alert_text();
