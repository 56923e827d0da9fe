// Key decoding of the terminal front end: byte sequences to DOS keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontends/terminal/lib/terminal_keys.h"
#include "platform/key_codes.h"

namespace {

// Checks how bytes from a terminal become DOS keys, and how time decides between a lone Esc and
// the start of a sequence. Typed pairs a decoder with the keys it has produced, and the tests pass
// in the time themselves, so no real clock is involved. decode covers input that arrives in one
// read; the later tests split sequences over several reads and check the remaining wait. Key
// strings from terminfo go into a table shared by all decoders, so entries added by the last test
// outlive it.
DosKey ascii(uint8_t code) {
  return {DosKeyKind::Ascii, code};
}
DosKey ext(uint8_t scan) {
  return {DosKeyKind::Extended, scan};
}

// Keys pile up over successive feeds, so a test compares everything typed so far, not just the
// last read.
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
  // The wait is over at exactly the escape time, not one millisecond later. A lone Esc or an
  // unfinished Alt+O only becomes a key through this call.
  key_decoder_expire(typed.decoder, 1000 + ESCAPE_TIME_MS, typed.keys);
  return typed.keys;
}

struct KeyCase {
  const char* name;          // what was pressed
  std::string bytes;         // what the terminal sent
  std::vector<DosKey> keys;  // what the program gets
};

TEST(TerminalKeys, SequencesBecomeDosCodes) {
  // An octal escape takes at most three digits, so "\0331" is Esc followed by the digit 1. A meta
  // byte is the letter with the top bit set: 0xF0 less 0x80 is 0x70, 'p'. 0xF0 could also begin a
  // UTF-8 character, but 0xE1 cannot continue one, so both bytes count as Alt keys.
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
  // Whole lists are compared, so an extra, missing or misplaced key fails too.
  for (const KeyCase& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

TEST(TerminalKeys, AltLettersGiveThePcScanCodes) {
  // The letters stand in keyboard row order, which makes the scan codes run on within each row: 16
  // to 25, 30 to 38 and 44 to 50.
  const char* letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
  const uint8_t scans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                           33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (int i = 0; i < 26; i++) {
    EXPECT_EQ(alt_scan_code(uint8_t(letters[i])), scans[i]) << letters[i];
    // Adding 32 gives the lower-case ASCII letter, 'Q' (81) to 'q' (113); both cases must share
    // one scan code.
    EXPECT_EQ(alt_scan_code(uint8_t(letters[i] + 32)), scans[i]) << letters[i];
  }
  EXPECT_EQ(alt_scan_code('9'), 128);
  // Zero comes after nine, as on the keyboard's number row, not before one.
  EXPECT_EQ(alt_scan_code('0'), 129);
  // Zero is the answer for a character that has no Alt code here.
  EXPECT_EQ(alt_scan_code('-'), 0);
}

TEST(TerminalKeys, SequenceSplitAcrossReadsWithinTheEscapeTime) {
  Typed typed;
  typed.feed("\033", 0);
  EXPECT_TRUE(typed.keys.empty());
  // Esc came at 0 and it is now 10, so 10 ms of the wait are used up.
  EXPECT_EQ(key_decoder_wait_ms(typed.decoder, 10), ESCAPE_TIME_MS - 10);
  typed.feed("[", 10);
  typed.feed("B", 20);
  EXPECT_EQ(typed.keys, std::vector<DosKey>{ext(SCAN_DOWN)});
  // -1 means that nothing is pending, so there is no time limit to wait for.
  EXPECT_EQ(key_decoder_wait_ms(typed.decoder, 20), -1);
}

TEST(TerminalKeys, EscLeftWaitingIsTypedOnceTheEscapeTimePassed) {
  Typed typed;
  typed.feed("\033", 0);
  key_decoder_expire(typed.decoder, ESCAPE_TIME_MS - 1, typed.keys);
  EXPECT_TRUE(typed.keys.empty());
  // No expire call comes in between: feed itself must settle the overdue Esc before it reads the
  // new bytes, or this would decode as Up.
  typed.feed("[A", ESCAPE_TIME_MS + 5);  // too late to be one key
  EXPECT_EQ(typed.keys, (std::vector<DosKey>{ascii(ASCII_ESC), ascii('['), ascii('A')}));
}

TEST(TerminalKeys, EscapeTimeFollowsEscdelayAndTheLink) {
  struct Case {
    const char* escdelay;        // ESCDELAY, null when unset
    const char* ssh_connection;  // SSH_CONNECTION, null when unset
    int escape_ms;               // the wait for a sequence's next byte
  };
  // A valid ESCDELAY beats the SSH default, and 0 is valid. Empty, negative, overflowing or partly
  // numeric values are ignored and the link decides; an empty SSH_CONNECTION counts as local.
  const Case cases[] = {
      {nullptr, nullptr, ESCAPE_TIME_MS},
      {nullptr, "10.0.0.2 50000 10.0.0.1 22", SSH_ESCAPE_TIME_MS},
      {"", "", ESCAPE_TIME_MS},
      {"200", nullptr, 200},
      {"40", "10.0.0.2 50000 10.0.0.1 22", 40},
      {"0", nullptr, 0},
      {"12ms", nullptr, ESCAPE_TIME_MS},
      {"-5", "10.0.0.2 50000 10.0.0.1 22", SSH_ESCAPE_TIME_MS},
      {"99999999999999999999", nullptr, ESCAPE_TIME_MS},
  };
  for (const Case& c : cases)
    EXPECT_EQ(escape_time_ms(c.escdelay, c.ssh_connection), c.escape_ms)
        << (c.escdelay ? c.escdelay : "unset") << ", " << (c.ssh_connection ? "ssh" : "local");
}

TEST(TerminalKeys, SequenceInPiecesIsOneKeyWhileEachPieceComesWithinTheWait) {
  struct Piece {
    const char* bytes;  // one read
    uint64_t at_ms;     // when it arrived
  };
  struct Case {
    const char* name;          // the link
    int escape_ms;             // the decoder's escape time
    std::vector<Piece> reads;  // what arrived, in order
    std::vector<DosKey> keys;  // what the program gets once the wait is over
  };
  // The limit applies to each gap, not to the whole sequence: pieces at 0, 20 and 40 have gaps of
  // 20, below 25, and still make one Up. With a wait of 0, a sequence must arrive in a single
  // read, so Esc at 5 and "[B" at 6 become three keys.
  const std::vector<Case> cases = {
      {"Up over SSH, the rest 30 ms late", 100, {{"\033", 0}, {"[A", 30}}, {ext(SCAN_UP)}},
      {"the same locally is Esc and two letters",
       25,
       {{"\033", 0}, {"[A", 30}},
       {ascii(ASCII_ESC), ascii('['), ascii('A')}},
      {"three pieces, each within the wait, 40 ms in all",
       25,
       {{"\033[", 0}, {"1;5", 20}, {"A", 40}},
       {ext(SCAN_UP)}},
      {"Down in single bytes over a slow link", 100, {{"\033", 0}, {"[", 90}, {"B", 180}}, {ext(SCAN_DOWN)}},
      {"F5 cut after its digits", 100, {{"\033[15", 0}, {"~", 60}}, {ext(SCAN_F5)}},
      {"Esc, then Esc and Up later", 100, {{"\033", 0}, {"\033[A", 150}}, {ascii(ASCII_ESC), ext(SCAN_UP)}},
      {"no wait: whole reads still decode",
       0,
       {{"\033[B", 0}, {"\033", 5}, {"[B", 6}},
       {ext(SCAN_DOWN), ascii(ASCII_ESC), ascii('['), ascii('B')}},
  };
  for (const Case& c : cases) {
    Typed typed;
    // The constructor has already reset the decoder, so the case's own time is set after that and
    // before the first read.
    typed.decoder.escape_ms = c.escape_ms;
    for (const Piece& piece : c.reads) typed.feed(piece.bytes, piece.at_ms);
    // The final wait runs from the last read, so a trailing Esc would be typed here as well.
    key_decoder_expire(typed.decoder, c.reads.back().at_ms + uint64_t(c.escape_ms), typed.keys);
    EXPECT_EQ(typed.keys, c.keys) << c.name;
  }
}

TEST(TerminalKeys, WaitCountsFromTheLastByteThatArrived) {
  Typed typed;
  typed.decoder.escape_ms = 100;
  typed.feed("\033", 0);
  typed.feed("[", 80);
  // The last byte came at 80, so the wait ends at 180, which is 80 ms from now.
  EXPECT_EQ(key_decoder_wait_ms(typed.decoder, 100), 80);
  // One millisecond before the end, the unfinished sequence must stay pending for the next feed to
  // complete.
  key_decoder_expire(typed.decoder, 179, typed.keys);
  EXPECT_TRUE(typed.keys.empty());
  typed.feed("D", 179);
  EXPECT_EQ(typed.keys, std::vector<DosKey>{ext(SCAN_LEFT)});
}

TEST(TerminalKeys, TerminfoKeyStringsJoinTheTable) {
  struct Case {
    const char* capability;  // terminfo name
    const char* bytes;       // the terminal's string for it
    bool added;              // the table takes it
  };
  // No string may be a prefix of another. Taking "\033[" would cut the arrows short, and "\033[Ax"
  // could never be reached because Up is complete at the 'A'.
  const Case cases[] = {
      {"kf5", "\033[99~", true},    // a string no table knows
      {"kcbt", "\033[1;2Z", true},  // a modifier form the rules would drop
      {"kend", "\033[F", true},     // already known: kept
      {"kcuu1", "\033[", false},    // a prefix of known sequences
      {"kf1", "\033[Ax", false},    // a known key is a prefix of it
      {"kf2", "x", false},          // no escape sequence
      {"kf3", "", false},           // empty
      {"kmous", "\033[M", false},   // not a key the program knows
      {"kf4", nullptr, false},      // absent
  };
  for (const Case& c : cases)
    EXPECT_EQ(key_table_add_terminfo(c.capability, c.bytes), c.added) << c.capability;
  // decode starts a fresh decoder, so the new strings are found through the shared table. Up still
  // works, which shows that the refused strings left no trace.
  EXPECT_EQ(decode("\033[99~\033[1;2Z\033[F\033[A"),
            (std::vector<DosKey>{ext(SCAN_F5), ext(SCAN_SHIFT_TAB), ext(SCAN_END), ext(SCAN_UP)}));
  // The list of capability names ends with null.
  for (int i = 0; terminfo_key_capability(i); i++) EXPECT_EQ(terminfo_key_capability(i)[0], 'k');
}

}  // namespace
