// Key decoding for the terminal front end: the bytes a terminal sends for
// key presses become DOS key codes (ASCII, or 0 and a scan code). Escape
// sequences are looked up in a table kept as a tree of bytes; a sequence
// that is still a prefix waits for more bytes, and a lone Esc (or any
// prefix) is taken as typed once the escape time passed without its next
// byte. The escape time follows the ESCDELAY convention of curses
// programs; the terminal's own key strings (its terminfo entry) can be
// added to the table.
// Alt arrives as an Esc prefix or as a byte with the high bit set; UTF-8
// characters that code page 437 holds are typed as their code page byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// How long a partial escape sequence waits for its next byte: on a local
// terminal, and over SSH, where a sequence may arrive in several packets.
constexpr int ESCAPE_TIME_MS = 25;
constexpr int SSH_ESCAPE_TIME_MS = 100;
// Longest escape time ESCDELAY may ask for.
constexpr int MAX_ESCAPE_TIME_MS = 10000;

// The escape time for the values of ESCDELAY (milliseconds) and
// SSH_CONNECTION, either null when unset.
int escape_time_ms(const char* escdelay, const char* ssh_connection);

enum class DosKeyKind : uint8_t {
  Ascii,      // one byte code
  Extended,   // 0 then the scan code
  CtrlBreak,  // Ctrl-C: the program's Ctrl-Break
};

struct DosKey {
  DosKeyKind kind;  // what reaches the keyboard buffer
  uint8_t code;     // the ASCII code or the scan code
  bool operator==(const DosKey&) const = default;
};

struct KeyDecoder {
  uint8_t pending[32];        // bytes of a sequence not yet complete
  int pending_length;         // how many of them
  uint64_t pending_since_ms;  // when the last of them arrived
  int escape_ms;              // how long a partial sequence waits for its next byte
};

// An empty decoder with the local escape time.
void key_decoder_reset(KeyDecoder& decoder);
// Decodes bytes read at now_ms; complete keys are appended to `keys`. A
// partial sequence left from before that is older than the escape time is
// settled first.
void key_decoder_feed(KeyDecoder& decoder, const uint8_t* bytes, size_t count, uint64_t now_ms,
                      std::vector<DosKey>& keys);
// Settles a partial sequence once the escape time has passed.
void key_decoder_expire(KeyDecoder& decoder, uint64_t now_ms, std::vector<DosKey>& keys);
// Milliseconds until a partial sequence must be settled; -1 when none waits.
int key_decoder_wait_ms(const KeyDecoder& decoder, uint64_t now_ms);

// Adds the terminal's string for a terminfo key capability ("kcuu1",
// "kf5", ...) to the table of every decoder. Strings that do not start
// with Esc, that a known sequence is a prefix of, or that are a prefix of
// known sequences are left out; true when added.
bool key_table_add_terminfo(const char* capability, const char* bytes);
// The terminfo key capabilities the table takes, by index from 0; null
// past the last.
const char* terminfo_key_capability(int index);

// The scan code of a letter or digit key of the PC keyboard, for Alt
// combinations (Alt+1 ... Alt+9, Alt+0 are 120 ... 129); 0 for other keys.
uint8_t alt_scan_code(uint8_t ascii);
