// Helpers of the kestrova-tool tests: a run of the tool in the process,
// whole files in and out, and a fresh folder for each test.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kestrova_tool/commands.h"
#include "tools/kestrova_tool/host_files.h"

// What one run of the tool gave.
struct RunResult {
  int status;       // exit status
  std::string out;  // standard output
  std::string err;  // standard error
};

inline RunResult run(const std::vector<std::string>& args) {
  ToolOutput output;
  int status = run_tool(args, &output);
  return {status, output.out, output.err};
}

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The lines under the header of find's table; the header must be the exact one.
inline std::vector<std::string> table_lines(const std::string& out) {
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "kind\tx\ty\tx2\ty2\tdmag\tsnr");
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  return rows;
}

// A test with a folder of its own under /tmp, removed afterwards.
class ToolFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrova-tool-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;  // the folder
};
