// Disk errors: the critical-error handler only records the DOS code and lets
// the failing call return; callers clear the code before their disk work and
// hand their sentence to report_disk_error, which appends the cause (the
// critical error's text, else the C library's text for errno) and shows it.
#include "core/disk_errors.h"

#include <cstring>

#include "platform/dos.h"

int16_t critical_error_code = 0;
void (*disk_error_alert)(const char* message);  // the alert box, set at start-up

// Texts of the critical errors, by DISK_ERROR_INDEX.
const char* const DISK_ERROR_TEXTS[8] = {
    "Write Protected",        "Unknown Drive", "Drive not Ready", "Data Error",
    "Track/Sector not Found", "Write Error",   "Read Error",      "General Error",
};

// DOS critical-error code 0..12 -> index into DISK_ERROR_TEXTS.
const uint8_t DISK_ERROR_INDEX[13] = {0, 1, 2, 7, 3, 7, 4, 7, 4, 7, 5, 6, 7};

namespace {
constexpr size_t MESSAGE_BYTES = 256;
}

void critical_error_handler(int code) {
  critical_error_code = static_cast<int16_t>(code);
}

void install_critical_error_handler() {
  set_critical_error_handler(critical_error_handler);
}

void report_disk_error(char* message) {
  report_disk_error(message, "Unknown error");
}

void report_disk_error(char* message, const char* cause_without_errno) {
  size_t length = std::strlen(message);
  if (length >= MESSAGE_BYTES - 1) {
    disk_error_alert(message);
    return;
  }
  char* end = message + length;
  size_t room = MESSAGE_BYTES - length;
  if (critical_error_code == -1) {
    int error = dos_errno();
    snprintf(end, room, " Error:%s", error ? dos_strerror(error) : cause_without_errno);
  } else if (critical_error_code >= 0 && critical_error_code <= 12) {
    snprintf(end, room, " Error:%s", DISK_ERROR_TEXTS[DISK_ERROR_INDEX[critical_error_code]]);
  } else {
    snprintf(end, room, " Error:%d", critical_error_code);
  }
  disk_error_alert(message);
}
