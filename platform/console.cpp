// Placeholder definitions, replaced as the parts are built.
#include "platform/console.h"
#include <cstdlib>

void gettextinfo(TextInfo* info) {}
void textmode(int mode) {}
void textcolor(int colour) {}
void textbackground(int colour) {}
void textattr(int attribute) {}
void gotoxy(int column, int row) {}
int wherex() { return {}; }
int wherey() { return {}; }
int cprintf(const char* format, ...) { return {}; }
int cputs(const char* text) { return {}; }
int putch(int character) { return {}; }
void clrscr() {}
int gettext(int left, int top, int right, int bottom, void* destination) { return {}; }
int puttext(int left, int top, int right, int bottom, const void* source) { return {}; }
int kbhit() { return {}; }
int getch() { return {}; }
int std_printf(const char* format, ...) { return {}; }
int std_putchar(int character) { return {}; }
void bios_read_cursor(uint8_t* row, uint8_t* column, uint8_t* start_line, uint8_t* end_line) {}
void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) {}
void bios_set_cursor_position(uint8_t row, uint8_t column) {}
void bios_scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {}
uint16_t bios_read_char_attr() { return {}; }
void bios_write_char_attr(uint8_t character, uint8_t attribute, uint16_t count) {}
void bios_set_video_mode(uint8_t mode) {}
uint8_t bios_get_video_mode() { return {}; }
void bios_set_dac_block(uint16_t first, uint16_t count, const uint8_t* rgb_triplets) {}
void key_push(uint8_t code) {}
void key_push_extended(uint8_t scan) {}
int key_waiting() { return {}; }
