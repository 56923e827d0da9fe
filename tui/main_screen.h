// The main text screen: the menu bar, the Status window with its message
// log and the Data Buffers lines.
#pragma once
#include <cstdint>

constexpr int LOG_CAPACITY = 6;
constexpr const char* MENU_HOTKEYS = "IDAPQ";

extern const char* const MENU_LABELS[5];
extern uint8_t menu_columns[5];
extern int16_t menu_selected;
// The command of each menu-bar item, in the order of the labels: start-up
// points it at the main loop's menu_commands, which sits above this module.
extern void (*const* menu_table)();
extern const char* message_log[LOG_CAPACITY];
extern uint8_t log_count;
extern const char* const welcome_lines[4];

void init_text_ui();
void redraw_main_screen(int16_t highlight);
void show_menu_selection(int16_t highlight);
void poll_menu_bar();
void post_message(const char* text);
void show_log();
void show_data_buffers();
void clear_log();
