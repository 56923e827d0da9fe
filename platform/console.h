// The text console: 80 x 25 cells of character and attribute in text memory
// (B800h, or B000h in mode 7), the console output calls, the video BIOS text
// services, standard output onto the screen, and the keyboard as DOS key
// codes (ASCII, or 0 followed by a scan code). Columns and rows of the
// console calls count from 1; the BIOS services count from 0. The 40-column
// modes keep 80 cells a row in text memory; only gettextinfo reports 40.
#pragma once
#include <cstdint>

// Text modes.
constexpr int BW40 = 0, C40 = 1, BW80 = 2, C80 = 3, MONO = 7;

struct TextInfo {
  uint8_t winleft, wintop, winright, winbottom;  // the console window (always 1,1,80,25)
  uint8_t attribute;                             // current text attribute
  uint8_t normattr;                              // attribute at start-up
  uint8_t currmode;                              // current text mode
  uint8_t screenheight, screenwidth;             // 25, 80 (40 in modes 0 and 1)
  uint8_t curx, cury;                            // cursor, 1-based
};

void gettextinfo(TextInfo* info);
// Sets a text mode (-1: the one before): blank screen in attribute 07h,
// which also becomes the current attribute; cursor home.
void textmode(int mode);
void textcolor(int colour);
void textbackground(int colour);
void textattr(int attribute);
void gotoxy(int column, int row);  // a position off the screen is ignored
int wherex();
int wherey();
// Console output in the current attribute; after column 80 the next row,
// after row 25 the screen scrolls up. "\n" goes one row down in the same
// column, "\r" to column 1, "\b" one left, "\a" beeps.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int cputs(const char* text);
int putch(int character);
void clrscr();
int gettext(int left, int top, int right, int bottom, void* destination);
int puttext(int left, int top, int right, int bottom, const void* source);
int kbhit();
int getch();

// Standard output: the program's printf onto the screen at the cursor,
// keeping the attributes already in the cells. "\b" moves one cell left,
// "\a" beeps, "\n" goes to the start of the next line (scrolling at row 25).
int std_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int std_putchar(int character);

// Video BIOS services (interrupt 10h, page 0; rows and columns from 0).
void bios_read_cursor(uint8_t* row, uint8_t* column, uint8_t* start_line, uint8_t* end_line);  // service 3
void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line);                              // service 1
void bios_set_cursor_position(uint8_t row, uint8_t column);                                    // service 2
void bios_scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                    uint8_t right);  // service 6
uint16_t bios_read_char_attr();      // service 8: attribute << 8 | character at the cursor
void bios_write_char_attr(uint8_t character, uint8_t attribute, uint16_t count);  // service 9
void bios_set_video_mode(uint8_t mode);                                           // service 0
uint8_t bios_get_video_mode();                                                    // service 15
// Service 10h/12h: load `count` DAC registers from `first`, 3 bytes (0..63) each.
void bios_set_dac_block(uint16_t first, uint16_t count, const uint8_t* rgb_triplets);

// Keyboard buffer (64 bytes, more are dropped), filled by the front end.
// kbhit never blocks (it lets the front end pump input for a few ms when no
// key waits); getch waits, pumping, until a key comes.
void key_push(uint8_t code);           // an ASCII key
void key_push_extended(uint8_t scan);  // 0 then the scan code
int key_waiting();                     // bytes waiting, without sleeping
