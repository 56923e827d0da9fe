// Key decoding of the terminal front end: byte sequences to DOS keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontends/terminal/lib/terminal_keys.h"
#include "platform/key_codes.h"

namespace {

DosKey ascii(uint8_t code) {
  return {DosKeyKind::Ascii, code};
}
DosKey ext(uint8_t scan) {
  return {DosKeyKind::Extended, scan};
}

struct Typed {
  KeyDecoder decoder;
  std::vector<DosKey> keys;
  Typed() { key_decoder_reset(decoder); }
  void feed(const std::string& bytes, uint64_t at_ms) {
    key_decoder_feed(decoder, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at_ms, keys);
  }
};

// Everything typed at once, then the escape time left to pass.
std::vector<DosKey> decode(const std::string& bytes) {
  Typed typed;
  typed.feed(bytes, 1000);
  key_decoder_expire(typed.decoder, 1000 + ESCAPE_TIME_MS, typed.keys);
  return typed.keys;
}

struct KeyCase {
  const char* name;          // what was pressed
  std::string bytes;         // what the terminal sent
  std::vector<DosKey> keys;  // what the program gets
};

TEST(TerminalKeys, SequencesBecomeDosCodes) {
  const std::vector<KeyCase> cases = {
      {"Enter", "\r", {ascii(ASCII_ENTER)}},
      {"lone Esc", "\033", {ascii(ASCII_ESC)}},
      {"Tab", "\t", {ascii(ASCII_TAB)}},
      {"Backspace as DEL", "\x7f", {ascii(ASCII_BACKSPACE)}},
      {"Backspace as BS", "\b", {ascii(ASCII_BACKSPACE)}},
      {"letters", "aZ", {ascii('a'), ascii('Z')}},
      {"Shift-Tab", "\033[Z", {ext(SCAN_SHIFT_TAB)}},
      {"Up, Down, Right, Left",
       "\033[A\033[B\033[C\033[D",
       {ext(SCAN_UP), ext(SCAN_DOWN), ext(SCAN_RIGHT), ext(SCAN_LEFT)}},
      {"arrows in application mode",
       "\033OA\033OB\033OC\033OD",
       {ext(SCAN_UP), ext(SCAN_DOWN), ext(SCAN_RIGHT), ext(SCAN_LEFT)}},
      {"Home in four forms",
       "\033[H\033OH\033[1~\033[7~",
       {ext(SCAN_HOME), ext(SCAN_HOME), ext(SCAN_HOME), ext(SCAN_HOME)}},
      {"End in four forms",
       "\033[F\033OF\033[4~\033[8~",
       {ext(SCAN_END), ext(SCAN_END), ext(SCAN_END), ext(SCAN_END)}},
      {"PgUp, PgDn, Del", "\033[5~\033[6~\033[3~", {ext(SCAN_PGUP), ext(SCAN_PGDN), ext(SCAN_DEL)}},
      {"F1 to F4", "\033OP\033OQ\033OR\033OS", {ext(SCAN_F1), ext(SCAN_F2), ext(SCAN_F3), ext(SCAN_F4)}},
      {"F1 to F5 of the Linux console",
       "\033[[A\033[[B\033[[C\033[[D\033[[E",
       {ext(SCAN_F1), ext(SCAN_F2), ext(SCAN_F3), ext(SCAN_F4), ext(SCAN_F5)}},
      {"F5 to F10",
       "\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~",
       {ext(SCAN_F5), ext(SCAN_F6), ext(SCAN_F7), ext(SCAN_F8), ext(SCAN_F9), ext(SCAN_F10)}},
      {"Ctrl-Up and Shift-Del as the plain keys", "\033[1;5A\033[3;2~", {ext(SCAN_UP), ext(SCAN_DEL)}},
      {"Alt+letter as Esc prefix", "\033p\033F\033m", {ext(SCAN_ALT_P), ext(SCAN_ALT_F), ext(SCAN_ALT_M)}},
      {"Alt+digit", "\0331\0338", {ext(SCAN_ALT_1), ext(SCAN_ALT_8)}},
      {"Alt+letter as meta byte", "\xf0\xe1", {ext(SCAN_ALT_P), ext(SCAN_ALT_A)}},
      {"UTF-8 character of code page 437", "\xc3\xa9\xe2\x96\x88", {ascii(0x82), ascii(0xDB)}},
      {"UTF-8 character outside code page 437", "\xe2\x82\xac", {}},
      {"Ctrl-C", "\x03", {{DosKeyKind::CtrlBreak, ASCII_CTRL_C}}},
      {"Esc twice", "\033\033", {ascii(ASCII_ESC), ascii(ASCII_ESC)}},
      {"Esc then a blank", "\033 ", {ascii(ASCII_ESC), ascii(' ')}},
      {"terminal answers are dropped", "\033[?63;1;4c\033[6;16;8tx", {ascii('x')}},
      {"unknown sequence dropped whole", "\033[200~q", {ascii('q')}},
      {"Alt+O alone, then the wait ends", "\033O", {ext(SCAN_ALT_O)}},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

TEST(TerminalKeys, AltLettersGiveThePcScanCodes) {
  const char* letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
  const uint8_t scans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                           33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (int i = 0; i < 26; i++) {
    EXPECT_EQ(alt_scan_code(uint8_t(letters[i])), scans[i]) << letters[i];
    EXPECT_EQ(alt_scan_code(uint8_t(letters[i] + 32)), scans[i]) << letters[i];
  }
  EXPECT_EQ(alt_scan_code('9'), 128);
  EXPECT_EQ(alt_scan_code('0'), 129);
  EXPECT_EQ(alt_scan_code('-'), 0);
}

TEST(TerminalKeys, SequenceSplitAcrossReadsWithinTheEscapeTime) {
  Typed typed;
  typed.feed("\033", 0);
  EXPECT_TRUE(typed.keys.empty());
  EXPECT_EQ(key_decoder_wait_ms(typed.decoder, 10), ESCAPE_TIME_MS - 10);
  typed.feed("[", 10);
  typed.feed("B", 20);
  EXPECT_EQ(typed.keys, std::vector<DosKey>{ext(SCAN_DOWN)});
  EXPECT_EQ(key_decoder_wait_ms(typed.decoder, 20), -1);
}

TEST(TerminalKeys, EscLeftWaitingIsTypedOnceTheEscapeTimePassed) {
  Typed typed;
  typed.feed("\033", 0);
  key_decoder_expire(typed.decoder, ESCAPE_TIME_MS - 1, typed.keys);
  EXPECT_TRUE(typed.keys.empty());
  typed.feed("[A", ESCAPE_TIME_MS + 5);  // too late to be one key
  EXPECT_EQ(typed.keys, (std::vector<DosKey>{ascii(ASCII_ESC), ascii('['), ascii('A')}));
}

}  // namespace
