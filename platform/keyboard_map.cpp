// Letter scan codes are a table in alphabetical order; the code page 437
// byte of a character is found by searching the upper half of CP437_UNICODE,
// which holds no character twice.
#include "platform/keyboard_map.h"

#include "platform/video.h"

// Scan codes of the letter keys A ... Z.
static const uint8_t LETTER_SCAN_CODES[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                              49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

constexpr uint8_t SCAN_ALT_1 = 120, SCAN_ALT_0 = 129;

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
