// The PC keyboard as the front ends hand it to the program. An Alt
// combination reaches the keyboard buffer as 0 and the scan code of the
// key (the letter keys by their place on the keyboard, Alt+1 ... Alt+9 and
// Alt+0 as 120 ... 129); a character typed on the host reaches it as the
// code page 437 byte that shows it.
#pragma once
#include <cstdint>

// Scan code of the letter key A ... Z (either case); 0 for anything else.
uint8_t alt_letter_scan_code(char letter);
// Scan code of Alt with a digit key 1 ... 9, 0; 0 for anything else.
uint8_t alt_digit_scan_code(char digit);
// The code page 437 byte a Unicode character is typed as: printable ASCII
// as itself, 80h ... FFh by CP437_UNICODE; -1 for the rest. The symbols
// the control bytes show (U+263A for 01h ...) type nothing: those bytes are
// keys of their own (Ctrl-A, Enter, Esc).
int cp437_from_unicode(char32_t code_point);
