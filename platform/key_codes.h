// Key codes as the keyboard buffer hands them to the program: an ordinary
// key is its ASCII (or code page 437) byte; an extended key is 0 followed
// by its scan code. The program, the front ends and the tests name keys
// only through these constants.
#pragma once
#include <cstdint>

// Ordinary keys (the byte getch returns).
constexpr int ASCII_CTRL_C = 3;     // Ctrl-C, also raised as Ctrl-Break
constexpr int ASCII_BACKSPACE = 8;  // Backspace, Ctrl-H
constexpr int ASCII_TAB = 9;        // Tab
constexpr int ASCII_ENTER = 13;     // Enter (carriage return)
constexpr int ASCII_ESC = 27;       // Esc
constexpr int ASCII_SPACE = 32;     // space bar

// The byte that announces an extended key; the scan code follows.
constexpr int EXTENDED_KEY = 0;

// Scan codes of the extended keys.
constexpr uint8_t SCAN_CTRL_AT = 3;     // Ctrl-@ (Ctrl-2)
constexpr uint8_t SCAN_SHIFT_TAB = 15;  // Shift-Tab
constexpr uint8_t SCAN_F1 = 59;         // F1 ... F10 are 59 ... 68
constexpr uint8_t SCAN_F2 = 60;
constexpr uint8_t SCAN_F3 = 61;
constexpr uint8_t SCAN_F4 = 62;
constexpr uint8_t SCAN_F5 = 63;
constexpr uint8_t SCAN_F6 = 64;
constexpr uint8_t SCAN_F7 = 65;
constexpr uint8_t SCAN_F8 = 66;
constexpr uint8_t SCAN_F9 = 67;
constexpr uint8_t SCAN_F10 = 68;
constexpr uint8_t SCAN_HOME = 71;   // Home
constexpr uint8_t SCAN_UP = 72;     // cursor up
constexpr uint8_t SCAN_PGUP = 73;   // Page Up
constexpr uint8_t SCAN_LEFT = 75;   // cursor left
constexpr uint8_t SCAN_RIGHT = 77;  // cursor right
constexpr uint8_t SCAN_END = 79;    // End
constexpr uint8_t SCAN_DOWN = 80;   // cursor down
constexpr uint8_t SCAN_PGDN = 81;   // Page Down
constexpr uint8_t SCAN_INS = 82;    // Insert
constexpr uint8_t SCAN_DEL = 83;    // Delete
constexpr uint8_t SCAN_F11 = 133;   // F11 (enhanced keyboard)
constexpr uint8_t SCAN_F12 = 134;   // F12 (enhanced keyboard)

// Alt with a letter: the scan code of the letter's key, by its place on the
// keyboard (top row Q ... P, home row A ... L, bottom row Z ... M).
constexpr uint8_t SCAN_ALT_Q = 16, SCAN_ALT_W = 17, SCAN_ALT_E = 18, SCAN_ALT_R = 19, SCAN_ALT_T = 20,
                  SCAN_ALT_Y = 21, SCAN_ALT_U = 22, SCAN_ALT_I = 23, SCAN_ALT_O = 24, SCAN_ALT_P = 25;
constexpr uint8_t SCAN_ALT_A = 30, SCAN_ALT_S = 31, SCAN_ALT_D = 32, SCAN_ALT_F = 33, SCAN_ALT_G = 34,
                  SCAN_ALT_H = 35, SCAN_ALT_J = 36, SCAN_ALT_K = 37, SCAN_ALT_L = 38;
constexpr uint8_t SCAN_ALT_Z = 44, SCAN_ALT_X = 45, SCAN_ALT_C = 46, SCAN_ALT_V = 47, SCAN_ALT_B = 48,
                  SCAN_ALT_N = 49, SCAN_ALT_M = 50;

// Alt with a digit of the top row: Alt+1 ... Alt+9 are 120 ... 128, Alt+0 129.
constexpr uint8_t SCAN_ALT_1 = 120, SCAN_ALT_2 = 121, SCAN_ALT_3 = 122, SCAN_ALT_4 = 123, SCAN_ALT_5 = 124,
                  SCAN_ALT_6 = 125, SCAN_ALT_7 = 126, SCAN_ALT_8 = 127, SCAN_ALT_9 = 128, SCAN_ALT_0 = 129;
