// The fuzz targets' shared working folder and machine.
#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/program.h"
#include "platform/frontends/headless/headless.h"

namespace {

char working_folder[] = "/tmp/kestrova-fuzz-XXXXXX";  // the run's folder, removed at its end

void remove_working_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(working_folder, ignored);
}

}  // namespace

void fuzz_start_machine() {
  static bool started = false;
  if (started) return;
  started = true;
  if (!mkdtemp(working_folder) || chdir(working_folder) != 0) fuzz_fail("cannot make a working folder");
  std::atexit(remove_working_folder);
  install_program_hooks();
  headless_start(3);
}

void fuzz_write_file(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream(name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void fuzz_fail(const std::string& what) {
  std::fprintf(stderr, "property broken: %s\n", what.c_str());
  std::abort();
}
