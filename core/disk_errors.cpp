// Placeholder definitions, replaced as the parts are built.
#include "core/disk_errors.h"
#include <cstdlib>

int16_t critical_error_code{};
const char* const DISK_ERROR_TEXTS[8]{};
const uint8_t DISK_ERROR_INDEX[13]{};
void install_critical_error_handler() {}
void critical_error_handler(int code) {}
void report_disk_error(char* message) {}
