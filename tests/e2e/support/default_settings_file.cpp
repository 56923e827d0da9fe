// Prints kestrova.cfg as the default settings write it, the text the tests
// of the settings expect, for the end-to-end scripts to write or compare.
#include <cstdio>

#include "tests/core/settings_files.h"

int main() {
  std::fputs(DEFAULT_FILE, stdout);
  return 0;
}
