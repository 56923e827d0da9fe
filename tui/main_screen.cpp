// Placeholder definitions, replaced as the parts are built.
#include "tui/main_screen.h"
#include <cstdlib>

const char* const MENU_LABELS[5]{};
uint8_t menu_columns[5]{};
int16_t menu_selected{};
void (*const menu_commands[5])(){};
const char* message_log[LOG_CAPACITY]{};
uint8_t log_count{};
const char* const welcome_lines[4]{};
void init_text_ui() {}
void redraw_main_screen(int16_t highlight) {}
void show_menu_selection(int16_t highlight) {}
void poll_menu_bar() {}
void post_message(const char* text) {}
void show_log() {}
void show_data_buffers() {}
void clear_log() {}
