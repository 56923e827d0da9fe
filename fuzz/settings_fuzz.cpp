// kestrova.cfg of any bytes: reading never faults, and whatever a read put
// in force is written and read back unchanged.
#include "core/settings.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/settings_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_start_machine();
  fuzz_write_file(SETTINGS_FILE, data, size);
  read_settings();
  std::string first = settings_text();
  write_settings();
  if (!read_settings()) fuzz_fail("the settings written cannot be read back: " + first);
  std::string again = settings_text();
  if (again != first) fuzz_fail("read back as " + again + " after " + first);
  return 0;
}
