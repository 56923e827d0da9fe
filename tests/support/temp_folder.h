// Test helpers for file work: a fresh host folder that is the current
// directory while a test runs, and the text of the alert box on the screen.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/frontends/headless/headless.h"

// A fixture whose test runs in an empty temporary folder, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrova_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    previous = std::filesystem::current_path();
    std::filesystem::current_path(root);
  }
  void TearDown() override {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(root);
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
  std::filesystem::path root, previous;
};

// The message in the alert box on the screen (rows 4 to 6 from column 8,
// lines joined by blanks), empty when no alert is shown.
inline std::string alert_text() {
  if (headless_row(3).find(" Alert ") == std::string::npos) return "";
  std::string text;
  for (int row = 4; row <= 6; ++row) {
    std::string line = headless_row(row).substr(7, 65);
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty()) continue;
    text += (text.empty() ? "" : " ") + line;
  }
  return text;
}
