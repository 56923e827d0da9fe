// The main text screen: the menu bar, the Status window with its message
// log and the Data Buffers lines.
#pragma once
#include <cstdint>

constexpr int LOG_CAPACITY = 6;
constexpr const char* MENU_HOTKEYS = "IDAPQ";

extern const char* const MENU_LABELS[5];  // the menu bar's items, left to right
extern uint8_t menu_columns[5];           // init_text_ui: first column of each item
extern int16_t menu_selected;             // the menu bar: the highlighted item, 0..4
// The command of each menu-bar item, in the order of the labels: start-up
// points it at the main loop's menu_commands, which sits above this module.
extern void (*const* menu_table)();
extern const char* message_log[LOG_CAPACITY];  // post_message: the logged texts, oldest first
extern uint8_t log_count;                      // post_message: entries in the log
extern const char* const welcome_lines[4];     // the log's first four lines at start-up

void init_text_ui();
void redraw_main_screen(int16_t highlight);
void show_menu_selection(int16_t highlight);
void poll_menu_bar();
void post_message(const char* text);
void show_log();
void show_data_buffers();
void clear_log();
