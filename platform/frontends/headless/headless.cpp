// Placeholder definitions, replaced as the parts are built.
#include "platform/frontends/headless/headless.h"
#include <cstdlib>

void headless_start(int text_mode) {}
void headless_keys(const std::string& ascii) {}
void headless_key(uint8_t code) {}
void headless_ext(uint8_t scan) {}
void headless_ticks(uint32_t count) {}
void headless_ctrl_break() {}
bool headless_run_program() { return {}; }
bool headless_run(std::function<void()> body) { return {}; }
bool headless_continue() { return {}; }
bool headless_running() { return {}; }
int headless_exit_status() { return {}; }
void headless_stop() {}
char headless_char(int column, int row) { return {}; }
uint8_t headless_attr(int column, int row) { return {}; }
std::string headless_row(int row) { return {}; }
std::string headless_screen() { return {}; }
std::string headless_stdout() { return {}; }
int headless_beeps() { return {}; }
uint32_t headless_now_ticks() { return {}; }
void headless_set_clock(int year, int month, int day, int hour, int minute, int second) {}
void headless_advance_clock(int seconds) {}
