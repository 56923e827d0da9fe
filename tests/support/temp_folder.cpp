// Helpers of temp_folder.h.
#include "tests/support/temp_folder.h"

#include <cstdio>

#include "core/disk_errors.h"
#include "core/settings.h"
#include "tests/support/program_fixture.h"
#include "tui/windows.h"

void TempFolder::prepare_file_work(const char* filter) {
  use_test_buffers();
  std::snprintf(Path, sizeof Path, ".\\");
  std::snprintf(File_filter, sizeof File_filter, "%s", filter);
  headless_run([] {
    set_color_scheme();
    install_critical_error_handler();
  });
}

std::string alert_text() {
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
