// Capture of DOS critical errors and the report of a failed disk operation.
#pragma once
#include <cstdint>

extern int16_t critical_error_code;            // last critical-error code, -1 for none
extern const char* const DISK_ERROR_TEXTS[8];  // the texts of the critical errors
extern const uint8_t DISK_ERROR_INDEX[13];     // critical-error code -> DISK_ERROR_TEXTS index

// Shows a disk error's report; start-up sets it to the alert box, which sits
// above this module.
extern void (*disk_error_alert)(const char* message);

void install_critical_error_handler();
void critical_error_handler(int code);
// `message` holds the caller's sentence and has room (256 bytes in all) for the cause.
void report_disk_error(char* message);
// The same; `cause_without_errno` names the cause when neither a critical
// error nor errno does (errno 0), instead of the library's text for 0.
void report_disk_error(char* message, const char* cause_without_errno);
