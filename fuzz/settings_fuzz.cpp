// kestrova.cfg of any bytes: reading never faults, and whatever a read put
// in force is written and read back unchanged.
#include <sstream>

#include "core/settings.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string settings_text() {
  std::ostringstream out;
  out << Path << "|" << File_filter << "|" << Contrast_background << " " << Contrast_range << " " << Image
      << " " << Auto_contrast << " " << Smoothing << " " << Negative << " " << Blink_delay << " " << Back1
      << " " << Range1 << " " << Back2 << " " << Range2 << " " << Video_card << " " << Mono_video;
  return out.str();
}

}  // namespace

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
