// What the front ends share of the PC keyboard: the code page 437 byte a
// typed character becomes, the inverse of the font's Unicode table. The
// Alt scan codes are checked through the terminal's and window's keys.
#include <gtest/gtest.h>

#include <vector>

#include "platform/keyboard_map.h"
#include "platform/video.h"

namespace {

TEST(KeyboardMap, EveryTypableByteComesBackFromItsCharacter) {
  for (int byte = 0x20; byte < 256; byte++) {
    if (byte == 0x7F) continue;
    EXPECT_EQ(cp437_from_unicode(CP437_UNICODE[byte]), byte) << std::hex << byte;
  }
}

TEST(KeyboardMap, CharactersWithoutATypableByte) {
  struct Case {
    const char* name;
    char32_t code_point;
  };
  const std::vector<Case> cases = {
      {"control code", U'\t'},
      {"delete", U'\x7F'},
      {"the face control code 01h shows", CP437_UNICODE[0x01]},
      {"the pilcrow 14h shows", U'\u00B6'},
      {"the house 7Fh shows", CP437_UNICODE[0x7F]},
      {"euro sign", U'\u20AC'},
      {"beyond the basic plane", U'\U0001F600'},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_from_unicode(c.code_point), -1) << c.name;
}

}  // namespace
