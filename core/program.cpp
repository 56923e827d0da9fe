// Placeholder definitions, replaced as the parts are built.
#include "core/program.h"
#include <cstdlib>

uint16_t ProgramMode{};
uint16_t quit_requested{};
uint8_t* reference_frame{};
uint8_t* source_frame{};
uint8_t* WorkBuffer{};
uint16_t DIR_CAPACITY{};
int16_t init_program() { return {}; }
void quit_command() {}
int shutdown_program() { return {}; }
uint32_t read_ticks() { return {}; }
void flush_keys() {}
void main_loop_pass() {}
int run_kestrova() { return {}; }
#include "platform/frontend.h"
int kestrova_main() { return run_kestrova(); }
