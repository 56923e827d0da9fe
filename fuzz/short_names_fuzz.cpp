// Host names of any bytes in one folder, as DOS lists them: every name
// listed is a valid 8.3 name, no two are alike, and each opens the very
// host file it stands for (its contents are its place in the input). Dot
// files are not listed; every other file is.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/dos.h"
#include "platform/dos_paths.h"

namespace {

constexpr const char* FOLDER = "names";
// Longest host name a file system takes.
constexpr size_t LONGEST_NAME = 255;
// Files made at most per input.
constexpr size_t MOST_FILES = 64;

// The input's names: split at '/' and NUL, the bytes no host name holds.
std::vector<std::string> host_names(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  std::string name;
  for (size_t i = 0; i <= size && names.size() < MOST_FILES; ++i) {
    if (i < size && data[i] != '/' && data[i] != '\0') {
      name += static_cast<char>(data[i]);
      continue;
    }
    if (!name.empty() && name != "." && name != ".." && name.size() <= LONGEST_NAME) names.push_back(name);
    name.clear();
  }
  return names;
}

void empty_folder() {
  mkdir(FOLDER, 0755);
  if (DIR* dir = opendir(FOLDER)) {
    while (dirent* item = readdir(dir))
      if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
        unlink((std::string(FOLDER) + "/" + item->d_name).c_str());
    closedir(dir);
  }
}

// The contents of a DOS file, "" when it does not open.
std::string dos_contents(const std::string& path) {
  DosFile* file = dos_fopen(path.c_str(), "rb");
  if (!file) return "";
  char buffer[16] = {};
  size_t count = dos_fread(buffer, 1, sizeof buffer, file);
  dos_fclose(file);
  return std::string(buffer, count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_start_machine();
  empty_folder();
  std::vector<std::string> names = host_names(data, size);
  std::set<std::string> made, shown;
  for (size_t i = 0; i < names.size(); ++i) {
    if (made.count(names[i])) continue;
    std::string place = std::to_string(i);
    fuzz_write_file(std::string(FOLDER) + "/" + names[i], reinterpret_cast<const uint8_t*>(place.data()),
                    place.size());
    made.insert(names[i]);
    if (names[i][0] != '.') shown.insert(place);
  }
  std::set<std::string> listed, reached;
  FindData found{};
  for (int result = findfirst("NAMES\\*.*", &found, 0); result == 0; result = findnext(&found)) {
    std::string name = found.name;
    if (!is_short_name(name)) fuzz_fail("\"" + name + "\" listed: no 8.3 name");
    if (!listed.insert(name).second) fuzz_fail("\"" + name + "\" listed twice");
    std::string place = dos_contents("NAMES\\" + name);
    if (!shown.count(place)) fuzz_fail("\"" + name + "\" opens no file of the folder (\"" + place + "\")");
    if (!reached.insert(place).second) fuzz_fail("\"" + name + "\" opens a file another name opened");
  }
  if (reached.size() != shown.size())
    fuzz_fail(std::to_string(shown.size()) + " files to list, " + std::to_string(reached.size()) + " listed");
  return 0;
}
