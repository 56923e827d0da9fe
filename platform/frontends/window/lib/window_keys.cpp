// Key presses are looked at in a fixed order: the window's own keys (F11,
// F12, Alt+Enter), then Ctrl and Alt combinations, then the keys that type
// no character, then the keypad with NumLock off. Text events are decoded
// from UTF-8 one character at a time.
#include "platform/frontends/window/lib/window_keys.h"

#include <iterator>

#include "platform/key_codes.h"
#include "platform/keyboard_map.h"

namespace {

constexpr WindowInput ascii(uint8_t code) {
  return {WindowInputKind::Ascii, code};
}
constexpr WindowInput ext(uint8_t scan) {
  return {WindowInputKind::Extended, scan};
}
constexpr WindowInput command(WindowInputKind kind) {
  return {kind, 0};
}

struct NamedKey {
  SDL_Keycode sym;    // SDL's key
  WindowInput input;  // what the program gets
};

// Keys that type no character, SDL key and DOS key.
const NamedKey NAMED_KEYS[] = {
    {SDLK_RETURN, ascii(ASCII_ENTER)}, {SDLK_KP_ENTER, ascii(ASCII_ENTER)},
    {SDLK_ESCAPE, ascii(ASCII_ESC)},   {SDLK_BACKSPACE, ascii(ASCII_BACKSPACE)},
    {SDLK_TAB, ascii(ASCII_TAB)},      {SDLK_UP, ext(SCAN_UP)},
    {SDLK_DOWN, ext(SCAN_DOWN)},       {SDLK_LEFT, ext(SCAN_LEFT)},
    {SDLK_RIGHT, ext(SCAN_RIGHT)},     {SDLK_HOME, ext(SCAN_HOME)},
    {SDLK_END, ext(SCAN_END)},         {SDLK_PAGEUP, ext(SCAN_PGUP)},
    {SDLK_PAGEDOWN, ext(SCAN_PGDN)},   {SDLK_INSERT, ext(SCAN_INS)},
    {SDLK_DELETE, ext(SCAN_DEL)},      {SDLK_F1, ext(SCAN_F1)},
    {SDLK_F2, ext(SCAN_F2)},           {SDLK_F3, ext(SCAN_F3)},
    {SDLK_F4, ext(SCAN_F4)},           {SDLK_F5, ext(SCAN_F5)},
    {SDLK_F6, ext(SCAN_F6)},           {SDLK_F7, ext(SCAN_F7)},
    {SDLK_F8, ext(SCAN_F8)},           {SDLK_F9, ext(SCAN_F9)},
    {SDLK_F10, ext(SCAN_F10)},
};

// The keypad with NumLock off, SDL key and DOS key.
const NamedKey KEYPAD_KEYS[] = {
    {SDLK_KP_8, ext(SCAN_UP)},       {SDLK_KP_2, ext(SCAN_DOWN)}, {SDLK_KP_4, ext(SCAN_LEFT)},
    {SDLK_KP_6, ext(SCAN_RIGHT)},    {SDLK_KP_7, ext(SCAN_HOME)}, {SDLK_KP_1, ext(SCAN_END)},
    {SDLK_KP_9, ext(SCAN_PGUP)},     {SDLK_KP_3, ext(SCAN_PGDN)}, {SDLK_KP_0, ext(SCAN_INS)},
    {SDLK_KP_PERIOD, ext(SCAN_DEL)},
};

// The letter a key stands for: its symbol in the layout, or, where that is
// a letter of another script (a Cyrillic layout), the letter at its place
// on a US keyboard. 0 for keys that are no letter.
char letter_of(const SDL_Keysym& key) {
  if (key.sym >= SDLK_a && key.sym <= SDLK_z) return char(key.sym);
  if (key.sym >= 0x80 && key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z)
    return char('a' + (key.scancode - SDL_SCANCODE_A));
  return 0;
}

bool find_key(const NamedKey* table, size_t count, SDL_Keycode sym, WindowInput* input) {
  for (size_t i = 0; i < count; i++)
    if (table[i].sym == sym) {
      *input = table[i].input;
      return true;
    }
  return false;
}

bool is_enter(SDL_Keycode sym) {
  return sym == SDLK_RETURN || sym == SDLK_KP_ENTER;
}

// F11, F12 and Alt+Enter belong to the window.
bool window_command(const SDL_Keysym& key, bool alt, WindowInput* input) {
  if (key.sym == SDLK_F11 || (alt && is_enter(key.sym)))
    *input = command(WindowInputKind::Fullscreen);
  else if (key.sym == SDLK_F12)
    *input = command(WindowInputKind::Snapshot);
  else
    return false;
  return true;
}

// Ctrl-C and Ctrl-Break break; Ctrl with another letter types its control code.
bool ctrl_combination(const SDL_Keysym& key, WindowInput* input) {
  char letter = letter_of(key);
  if (letter == 'c' || key.sym == SDLK_PAUSE)
    *input = command(WindowInputKind::CtrlBreak);
  else if (letter)
    *input = ascii(uint8_t(letter - 'a' + 1));
  else
    return false;
  return true;
}

// Alt+letter and Alt+digit give the key's scan code.
bool alt_combination(const SDL_Keysym& key, WindowInput* input) {
  uint8_t scan = alt_letter_scan_code(letter_of(key));
  if (!scan && key.sym >= SDLK_0 && key.sym <= SDLK_9) scan = alt_digit_scan_code(char(key.sym));
  if (!scan) return false;
  *input = ext(scan);
  return true;
}

bool key_press(const SDL_Keysym& key, WindowInput* input) {
  bool ctrl = key.mod & KMOD_CTRL;
  bool alt = (key.mod & KMOD_ALT) && !(key.mod & KMOD_MODE);
  if (window_command(key, alt, input)) return true;
  if (ctrl && !alt && ctrl_combination(key, input)) return true;
  if (alt && !ctrl && alt_combination(key, input)) return true;
  if (key.sym == SDLK_TAB && (key.mod & KMOD_SHIFT)) {
    *input = ext(SCAN_SHIFT_TAB);
    return true;
  }
  if (find_key(NAMED_KEYS, std::size(NAMED_KEYS), key.sym, input)) return true;
  return !(key.mod & KMOD_NUM) && find_key(KEYPAD_KEYS, std::size(KEYPAD_KEYS), key.sym, input);
}

// The next code point of UTF-8 text; 0 for a broken sequence (skipped).
char32_t next_code_point(const unsigned char*& p) {
  unsigned char lead = *p++;
  if (lead < 0x80) return lead;
  int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0) return 0;
  char32_t code_point = lead & (0x7F >> length);
  for (int i = 1; i < length; i++) {
    if ((*p & 0xC0) != 0x80) return 0;
    code_point = code_point << 6 | (*p++ & 0x3F);
  }
  return code_point;
}

void type_character(char32_t code_point, std::vector<WindowInput>& inputs) {
  int byte = cp437_from_unicode(code_point);
  if (byte >= 0) inputs.push_back(ascii(uint8_t(byte)));
}

void type_text(const char* text, std::vector<WindowInput>& inputs) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) type_character(next_code_point(p), inputs);
}

bool window_closed(const SDL_Event& event) {
  return event.type == SDL_QUIT ||
         (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

}  // namespace

void window_keys_event(WindowKeys& keys, const SDL_Event& event, std::vector<WindowInput>& inputs) {
  if (event.type == SDL_KEYDOWN) {
    WindowInput input{};
    keys.drop_text = key_press(event.key.keysym, &input);
    bool for_window = input.kind == WindowInputKind::Fullscreen || input.kind == WindowInputKind::Snapshot;
    if (keys.drop_text && !(for_window && event.key.repeat)) inputs.push_back(input);  // held keys repeat
  } else if (event.type == SDL_TEXTINPUT) {
    if (!keys.drop_text) type_text(event.text.text, inputs);
    keys.drop_text = false;
  } else if (window_closed(event)) {
    inputs.push_back(command(WindowInputKind::CtrlBreak));
  }
}
