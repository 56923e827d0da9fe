// Key decoding: a table of the escape sequences terminals send (xterm and
// its kin, the Linux console, rxvt, screen and tmux), turned once into a
// tree of bytes. Each byte of a sequence walks one level down; a walk that
// ends inside the tree waits for more, one that ends on a leaf is a key,
// one that falls off is settled by the rules for Alt prefixes and for
// control sequences nobody asked for (dropped whole).
#include "platform/frontends/terminal/lib/terminal_keys.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/key_codes.h"
#include "platform/keyboard_map.h"

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t TERMINAL_BACKSPACE = 0x7F;  // what most terminals send for Backspace

struct KeySequence {
  const char* bytes;  // what the terminal sends
  DosKey key;         // the DOS key it stands for
};

constexpr DosKey ext(uint8_t scan) {
  return {DosKeyKind::Extended, scan};
}

// Escape sequence, DOS key.
const KeySequence KEY_SEQUENCES[] = {
    {"\033[A", ext(SCAN_UP)},
    {"\033OA", ext(SCAN_UP)},
    {"\033[B", ext(SCAN_DOWN)},
    {"\033OB", ext(SCAN_DOWN)},
    {"\033[C", ext(SCAN_RIGHT)},
    {"\033OC", ext(SCAN_RIGHT)},
    {"\033[D", ext(SCAN_LEFT)},
    {"\033OD", ext(SCAN_LEFT)},
    {"\033[H", ext(SCAN_HOME)},
    {"\033OH", ext(SCAN_HOME)},
    {"\033[1~", ext(SCAN_HOME)},
    {"\033[7~", ext(SCAN_HOME)},
    {"\033[F", ext(SCAN_END)},
    {"\033OF", ext(SCAN_END)},
    {"\033[4~", ext(SCAN_END)},
    {"\033[8~", ext(SCAN_END)},
    {"\033[5~", ext(SCAN_PGUP)},
    {"\033[6~", ext(SCAN_PGDN)},
    {"\033[2~", ext(SCAN_INS)},
    {"\033[3~", ext(SCAN_DEL)},
    {"\033[Z", ext(SCAN_SHIFT_TAB)},
    {"\033OP", ext(SCAN_F1)},
    {"\033OQ", ext(SCAN_F2)},
    {"\033OR", ext(SCAN_F3)},
    {"\033OS", ext(SCAN_F4)},
    {"\033[11~", ext(SCAN_F1)},
    {"\033[12~", ext(SCAN_F2)},
    {"\033[13~", ext(SCAN_F3)},
    {"\033[14~", ext(SCAN_F4)},
    {"\033[[A", ext(SCAN_F1)},
    {"\033[[B", ext(SCAN_F2)},
    {"\033[[C", ext(SCAN_F3)},
    {"\033[[D", ext(SCAN_F4)},
    {"\033[[E", ext(SCAN_F5)},
    {"\033[15~", ext(SCAN_F5)},
    {"\033[17~", ext(SCAN_F6)},
    {"\033[18~", ext(SCAN_F7)},
    {"\033[19~", ext(SCAN_F8)},
    {"\033[20~", ext(SCAN_F9)},
    {"\033[21~", ext(SCAN_F10)},
    {"\033[23~", ext(SCAN_F11)},
    {"\033[24~", ext(SCAN_F12)},
    {"\033OM", {DosKeyKind::Ascii, ASCII_ENTER}},
};

struct KeyNode {
  uint8_t byte;          // the byte this node stands for
  int16_t first_child;   // first node one byte further, -1 for none
  int16_t next_sibling;  // next node at the same depth, -1 for none
  bool is_key;           // a sequence ends here
  DosKey key;            // the key it stands for, when is_key
};

// Where a walk down the tree along some bytes ends.
struct KeyWalk {
  int node;     // the last node reached
  int matched;  // bytes walked
};

KeyWalk walk(const std::vector<KeyNode>& tree, const uint8_t* bytes, int length) {
  KeyWalk at = {0, 0};
  for (; at.matched < length; at.matched++) {
    int child = tree[at.node].first_child;
    while (child >= 0 && tree[child].byte != bytes[at.matched]) child = tree[child].next_sibling;
    if (child < 0) break;
    at.node = child;
  }
  return at;
}

void add_sequence(std::vector<KeyNode>& tree, const uint8_t* bytes, int length, DosKey key) {
  int node = 0;
  for (int i = 0; i < length; i++) {
    int child = tree[node].first_child;
    while (child >= 0 && tree[child].byte != bytes[i]) child = tree[child].next_sibling;
    if (child < 0) {
      child = int(tree.size());
      tree.push_back({bytes[i], -1, tree[node].first_child, false, {}});
      tree[node].first_child = int16_t(child);
    }
    node = child;
  }
  tree[node].is_key = true;
  tree[node].key = key;
}

// The tree of KEY_SEQUENCES and the terminal's own key strings; node 0 is
// the root (the empty prefix).
std::vector<KeyNode>& key_tree() {
  static std::vector<KeyNode> tree;
  if (!tree.empty()) return tree;
  tree.push_back({0, -1, -1, false, {}});
  for (const KeySequence& sequence : KEY_SEQUENCES)
    add_sequence(tree, reinterpret_cast<const uint8_t*>(sequence.bytes), int(std::strlen(sequence.bytes)),
                 sequence.key);
  return tree;
}

// Terminfo key capability, DOS key.
struct TerminfoKey {
  const char* capability;  // terminfo name of the key's string
  DosKey key;              // the DOS key it stands for
};
const TerminfoKey TERMINFO_KEYS[] = {
    {"kcuu1", ext(SCAN_UP)},   {"kcud1", ext(SCAN_DOWN)},     {"kcuf1", ext(SCAN_RIGHT)},
    {"kcub1", ext(SCAN_LEFT)}, {"khome", ext(SCAN_HOME)},     {"kend", ext(SCAN_END)},
    {"kpp", ext(SCAN_PGUP)},   {"knp", ext(SCAN_PGDN)},       {"kich1", ext(SCAN_INS)},
    {"kdch1", ext(SCAN_DEL)},  {"kcbt", ext(SCAN_SHIFT_TAB)}, {"kf1", ext(SCAN_F1)},
    {"kf2", ext(SCAN_F2)},     {"kf3", ext(SCAN_F3)},         {"kf4", ext(SCAN_F4)},
    {"kf5", ext(SCAN_F5)},     {"kf6", ext(SCAN_F6)},         {"kf7", ext(SCAN_F7)},
    {"kf8", ext(SCAN_F8)},     {"kf9", ext(SCAN_F9)},         {"kf10", ext(SCAN_F10)},
    {"kf11", ext(SCAN_F11)},   {"kf12", ext(SCAN_F12)},       {"kent", {DosKeyKind::Ascii, ASCII_ENTER}},
};

enum class Match { None, Prefix, Complete };

Match lookup(const uint8_t* bytes, int length, DosKey* key) {
  const std::vector<KeyNode>& tree = key_tree();
  KeyWalk at = walk(tree, bytes, length);
  if (at.matched < length) return Match::None;
  if (!tree[at.node].is_key) return Match::Prefix;
  *key = tree[at.node].key;
  return Match::Complete;
}

bool lookup_complete(const std::string& bytes, DosKey* key) {
  return lookup(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), key) == Match::Complete;
}

// A control sequence with a modifier parameter (Shift, Alt, Ctrl held:
// "ESC [ 1 ; 5 A", "ESC [ 3 ; 2 ~") stands for the plain key.
bool lookup_without_modifier(const uint8_t* bytes, int length, DosKey* key) {
  std::string body(reinterpret_cast<const char*>(bytes) + 2, size_t(length - 3));
  char final_byte = char(bytes[length - 1]);
  size_t semicolon = body.find(';');
  if (semicolon == std::string::npos) return false;
  std::string first = body.substr(0, semicolon);
  if (final_byte == '~') return lookup_complete("\033[" + first + "~", key);
  if (first != "1" && !first.empty()) return false;
  return lookup_complete(std::string("\033[") + final_byte, key) ||
         lookup_complete(std::string("\033O") + final_byte, key);
}

void clear_pending(KeyDecoder& decoder) {
  decoder.pending_length = 0;
}

void start_pending(KeyDecoder& decoder, uint8_t byte, uint64_t now_ms) {
  decoder.pending[0] = byte;
  decoder.pending_length = 1;
  decoder.pending_since_ms = now_ms;
}

// A byte with the high bit set that is no UTF-8: Alt with the low seven bits.
void push_meta(uint8_t byte, std::vector<DosKey>& keys) {
  uint8_t scan = alt_scan_code(byte & 0x7F);
  if (scan) keys.push_back(ext(scan));
}

void push_plain(uint8_t byte, std::vector<DosKey>& keys) {
  if (byte == ASCII_CTRL_C)
    keys.push_back({DosKeyKind::CtrlBreak, ASCII_CTRL_C});
  else if (byte == 0)
    keys.push_back(ext(SCAN_CTRL_AT));  // Ctrl-@ as the PC gives it
  else if (byte == TERMINAL_BACKSPACE)
    keys.push_back({DosKeyKind::Ascii, ASCII_BACKSPACE});
  else if (byte < 0x80)
    keys.push_back({DosKeyKind::Ascii, byte});
  else
    push_meta(byte, keys);
}

void push_byte(KeyDecoder& decoder, uint8_t byte, uint64_t now_ms, std::vector<DosKey>& keys);

// Esc followed by one byte that starts no known sequence.
void settle_escape_pair(KeyDecoder& decoder, uint8_t second, uint64_t now_ms, std::vector<DosKey>& keys) {
  clear_pending(decoder);
  uint8_t scan = alt_scan_code(second);
  if (scan) {
    keys.push_back(ext(scan));
    return;
  }
  keys.push_back({DosKeyKind::Ascii, ASCII_ESC});
  push_byte(decoder, second, now_ms, keys);
}

void resolve_escape(KeyDecoder& decoder, uint64_t now_ms, std::vector<DosKey>& keys) {
  DosKey key{};
  int length = decoder.pending_length;
  Match match = lookup(decoder.pending, length, &key);
  if (match == Match::Prefix) return;
  if (match == Match::Complete) {
    keys.push_back(key);
    clear_pending(decoder);
    return;
  }
  if (length == 2) {
    settle_escape_pair(decoder, decoder.pending[1], now_ms, keys);
    return;
  }
  uint8_t last = decoder.pending[length - 1];
  if (decoder.pending[1] == '[' && last >= 0x20 && last <= 0x3F) return;  // parameters go on
  clear_pending(decoder);
  if (decoder.pending[1] == '[' && last >= 0x40 && last <= 0x7E) {
    if (lookup_without_modifier(decoder.pending, length, &key)) keys.push_back(key);
    return;
  }
  if (decoder.pending[1] == '[') push_byte(decoder, last, now_ms, keys);  // a control byte cut it short
}

int utf8_length(uint8_t lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

void push_character(char32_t code_point, std::vector<DosKey>& keys) {
  int byte = cp437_from_unicode(code_point);
  if (byte >= 0) keys.push_back({DosKeyKind::Ascii, uint8_t(byte)});
}

void resolve_utf8(KeyDecoder& decoder, uint64_t now_ms, std::vector<DosKey>& keys) {
  int length = decoder.pending_length;
  uint8_t lead = decoder.pending[0];
  uint8_t last = decoder.pending[length - 1];
  if ((last & 0xC0) != 0x80) {
    clear_pending(decoder);
    push_meta(lead, keys);
    push_byte(decoder, last, now_ms, keys);
    return;
  }
  if (length < utf8_length(lead)) return;
  char32_t code_point = lead & (0x7F >> length);
  for (int i = 1; i < length; i++) code_point = code_point << 6 | (decoder.pending[i] & 0x3F);
  clear_pending(decoder);
  push_character(code_point, keys);
}

void push_byte(KeyDecoder& decoder, uint8_t byte, uint64_t now_ms, std::vector<DosKey>& keys) {
  if (decoder.pending_length == 0) {
    if (byte == ESC || (byte >= 0xC2 && byte <= 0xF4))
      start_pending(decoder, byte, now_ms);
    else
      push_plain(byte, keys);
    return;
  }
  if (decoder.pending_length == int(sizeof decoder.pending)) {
    clear_pending(decoder);  // nothing we know is this long
    return;
  }
  decoder.pending[decoder.pending_length++] = byte;
  decoder.pending_since_ms = now_ms;
  if (decoder.pending[0] == ESC)
    resolve_escape(decoder, now_ms, keys);
  else
    resolve_utf8(decoder, now_ms, keys);
}

}  // namespace

uint8_t alt_scan_code(uint8_t ascii) {
  uint8_t letter = alt_letter_scan_code(char(ascii));
  return letter ? letter : alt_digit_scan_code(char(ascii));
}

int escape_time_ms(const char* escdelay, const char* ssh_connection) {
  int fallback = ssh_connection && *ssh_connection ? SSH_ESCAPE_TIME_MS : ESCAPE_TIME_MS;
  if (!escdelay || !*escdelay) return fallback;
  char* end = nullptr;
  long value = std::strtol(escdelay, &end, 10);
  if (*end != 0 || value < 0 || value > MAX_ESCAPE_TIME_MS) return fallback;
  return int(value);
}

const char* terminfo_key_capability(int index) {
  return index >= 0 && index < int(std::size(TERMINFO_KEYS)) ? TERMINFO_KEYS[index].capability : nullptr;
}

bool key_table_add_terminfo(const char* capability, const char* bytes) {
  const TerminfoKey* known = nullptr;
  for (const TerminfoKey& entry : TERMINFO_KEYS)
    if (std::strcmp(entry.capability, capability) == 0) known = &entry;
  size_t length = bytes ? std::strlen(bytes) : 0;
  if (!known || length < 2 || length >= sizeof(KeyDecoder::pending) || uint8_t(bytes[0]) != ESC) return false;
  std::vector<KeyNode>& tree = key_tree();
  const uint8_t* sequence = reinterpret_cast<const uint8_t*>(bytes);
  KeyWalk at = walk(tree, sequence, int(length));
  // A known key on the way would hide the new one; one ending inside the
  // tree would hide the longer keys (a key already there takes the
  // terminal's meaning).
  bool complete = at.matched == int(length);
  bool hides = complete && !tree[at.node].is_key;
  int deepest_before_end = complete ? at.matched - 1 : at.matched;
  for (int depth = 1; depth <= deepest_before_end && !hides; depth++)
    hides = tree[walk(tree, sequence, depth).node].is_key;
  if (hides) return false;
  add_sequence(tree, sequence, int(length), known->key);
  return true;
}

void key_decoder_reset(KeyDecoder& decoder) {
  std::memset(&decoder, 0, sizeof decoder);
  decoder.escape_ms = ESCAPE_TIME_MS;
}

void key_decoder_feed(KeyDecoder& decoder, const uint8_t* bytes, size_t count, uint64_t now_ms,
                      std::vector<DosKey>& keys) {
  key_decoder_expire(decoder, now_ms, keys);
  for (size_t i = 0; i < count; i++) push_byte(decoder, bytes[i], now_ms, keys);
}

void key_decoder_expire(KeyDecoder& decoder, uint64_t now_ms, std::vector<DosKey>& keys) {
  if (decoder.pending_length == 0 || now_ms - decoder.pending_since_ms < uint64_t(decoder.escape_ms)) return;
  int length = decoder.pending_length;
  uint8_t first = decoder.pending[0];
  clear_pending(decoder);
  if (first != ESC)
    push_meta(first, keys);
  else if (length == 1)
    keys.push_back({DosKeyKind::Ascii, ASCII_ESC});
  else if (length == 2)
    settle_escape_pair(decoder, decoder.pending[1], now_ms, keys);
}

int key_decoder_wait_ms(const KeyDecoder& decoder, uint64_t now_ms) {
  if (decoder.pending_length == 0) return -1;
  uint64_t waited = now_ms - decoder.pending_since_ms;
  return waited >= uint64_t(decoder.escape_ms) ? 0 : int(uint64_t(decoder.escape_ms) - waited);
}
