// Letter scan codes are a table in alphabetical order; the code page 437
// byte of a character is found by searching the upper half of CP437_UNICODE,
// which holds no character twice.
#include "platform/keyboard_map.h"

#include "platform/key_codes.h"
#include "platform/video.h"

// Scan codes of the letter keys A ... Z.
static const uint8_t LETTER_SCAN_CODES[26] = {
    SCAN_ALT_A, SCAN_ALT_B, SCAN_ALT_C, SCAN_ALT_D, SCAN_ALT_E, SCAN_ALT_F, SCAN_ALT_G,
    SCAN_ALT_H, SCAN_ALT_I, SCAN_ALT_J, SCAN_ALT_K, SCAN_ALT_L, SCAN_ALT_M, SCAN_ALT_N,
    SCAN_ALT_O, SCAN_ALT_P, SCAN_ALT_Q, SCAN_ALT_R, SCAN_ALT_S, SCAN_ALT_T, SCAN_ALT_U,
    SCAN_ALT_V, SCAN_ALT_W, SCAN_ALT_X, SCAN_ALT_Y, SCAN_ALT_Z};

uint8_t alt_letter_scan_code(char letter) {
  if (letter >= 'a' && letter <= 'z') return LETTER_SCAN_CODES[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return LETTER_SCAN_CODES[letter - 'A'];
  return 0;
}

uint8_t alt_digit_scan_code(char digit) {
  if (digit >= '1' && digit <= '9') return uint8_t(SCAN_ALT_1 + (digit - '1'));
  return digit == '0' ? SCAN_ALT_0 : 0;
}

int cp437_from_unicode(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return int(code_point);
  for (int byte = 0x80; byte < 256; byte++)
    if (CP437_UNICODE[byte] == code_point) return byte;
  return -1;
}
