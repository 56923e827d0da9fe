// Settings files on the host for the tests of the settings and of the whole
// program: the file the defaults make, and reading and writing host files
// by their DOS names (the program creates new files under upper-case names,
// so a name is looked up without regard to case).
#pragma once
#include <strings.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// kestrova.cfg as written with the default settings.
inline const char* const DEFAULT_FILE =
    "Path = .\\\nFile_filter = *.\nContrast_background = 0\nContrast_range = 255\nImage = 0\n"
    "Auto_contrast = 1\nSmoothing = 1\nNegative = 0\nBlink_delay = 9\nBack1 = 0\nRange1 = 255\n"
    "Back2 = 0\nRange2 = 255\nVideo_card = 0\nMono_video = 0\n";

// The entry of the current folder whose name is `name` in any case; empty when none.
inline std::filesystem::path host_entry(const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (strcasecmp(entry.path().filename().c_str(), name.c_str()) == 0) return entry.path();
  return {};
}

inline bool host_file_exists(const std::string& name) {
  return !host_entry(name).empty();
}

// The bytes of the file `name`; empty when there is none.
inline std::string host_file(const std::string& name) {
  std::filesystem::path path = host_entry(name);
  if (path.empty()) return "";
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_host_file(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}
