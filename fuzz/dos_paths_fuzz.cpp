// DOS paths and wildcard patterns of any text against a folder of awkward
// host names: resolving and searching never fault, a path found exists on
// the host, and every name a search of the fuzzer's own folder reports
// resolves (folders outside it change under the run).
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/dos.h"
#include "platform/dos_paths.h"

namespace {

// Host names DOS has to alias, hide or match regardless of case.
const char* const HOST_NAMES[] = {
    "longfilename.txt", "Mixed.Case", ".hidden", "two.dots.here", "with blank", "REF1", "ref1.img",
    "SRC1XXXXX",        "a",          "x.y"};

void make_folder() {
  static bool made = false;
  if (made) return;
  made = true;
  mkdir("data", 0755);
  mkdir("data/sub dir", 0755);
  for (const char* name : HOST_NAMES) {
    fuzz_write_file(name, reinterpret_cast<const uint8_t*>("x"), 1);
    fuzz_write_file(std::string("data/") + name, reinterpret_cast<const uint8_t*>("x"), 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_start_machine();
  make_folder();
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string path = text.substr(0, text.find('\0'));
  std::string host;
  if (resolve_path(path, &host) == PATH_FOUND) {
    struct stat status {};
    if (stat(host.c_str(), &status) != 0)
      fuzz_fail("\"" + path + "\" found as " + host + ", which is not there");
  }
  resolve_folder(path, &host);
  new_file_name(path);
  is_short_name(path);
  std::string folder, name;
  split_dos_path(path, &folder, &name);
  std::string searched, own = std::filesystem::current_path().string() + "/";
  bool in_own_folder = resolve_folder(folder, &searched) == PATH_FOUND && searched.rfind(own, 0) == 0;
  FindData found{};
  int listed = 0;
  for (int result = findfirst(path.c_str(), &found, 0x10); result == 0 && listed < 100;
       result = findnext(&found), ++listed) {
    std::string entry = folder + found.name;
    std::string entry_host;
    if (in_own_folder && std::string(found.name) != "." && std::string(found.name) != ".." &&
        resolve_path(entry, &entry_host) != PATH_FOUND)
      fuzz_fail("\"" + entry + "\" listed for \"" + path + "\" does not resolve");
  }
  return 0;
}
