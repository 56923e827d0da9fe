// Keys of the desktop window: SDL events to DOS keys and window commands.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/frontends/window/lib/window_keys.h"
#include "platform/key_codes.h"

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it stands outside
// the unnamed namespace. A mismatch then reads as "ascii 65" for 'A' instead of raw bytes.
void PrintTo(const WindowInput& input, std::ostream* out) {
  // The kind's number is the index here, so the names must stay in the order of the
  // WindowInputKind enumerators. A new kind without a name would read past the end.
  const char* kinds[] = {"ascii", "extended", "ctrl-break", "fullscreen", "snapshot"};
  *out << kinds[int(input.kind)] << " " << int(input.code);
}

namespace {

WindowInput ascii(uint8_t code) {
  return {WindowInputKind::Ascii, code};
}
WindowInput ext(uint8_t scan) {
  return {WindowInputKind::Extended, scan};
}
// Breaks and window commands carry no key, so their expected code is 0.
WindowInput act(WindowInputKind kind) {
  return {kind, 0};
}

// Modifiers travel inside the event itself, so a case needs no separate press of Alt, Ctrl or
// Shift. The physical place stays unknown unless a case is about the keyboard layout.
SDL_Event key(SDL_Keycode sym, Uint16 mod = KMOD_NONE, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  event.key.keysym.scancode = scancode;
  return event;
}

// Takes its event by value, so the press passed in stays a first press and can stand beside its
// repeat in one case.
SDL_Event held(SDL_Event event) {
  event.key.repeat = 1;
  return event;
}

// SDL reports typed characters apart from the key press, so a typed letter appears in the cases as
// key() followed by text().
SDL_Event text(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // A short string is padded with zeros and so ends properly; a longer one is cut one byte before
  // the field's end, perhaps inside a UTF-8 character.
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

SDL_Event window_event(Uint8 what) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = what;
  return event;
}

SDL_Event quit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  return event;
}

std::vector<WindowInput> translate(const std::vector<SDL_Event>& events) {
  WindowKeys keys{};
  std::vector<WindowInput> inputs;
  for (const SDL_Event& event : events) window_keys_event(keys, event, inputs);
  return inputs;
}

struct EventCase {
  const char* name;                 // what was pressed
  std::vector<SDL_Event> events;    // what SDL sent
  // In order, and not one per event: a key and its text give one input, a text of three characters
  // gives three, and an empty list means nothing may come out.
  std::vector<WindowInput> inputs;  // what the program or the window gets
};

TEST(WindowKeys, EventsBecomeDosKeys) {
  const std::vector<EventCase> cases = {
      {"Enter, keypad Enter, Esc, Tab, Backspace",
       {key(SDLK_RETURN), key(SDLK_KP_ENTER), key(SDLK_ESCAPE), key(SDLK_TAB), key(SDLK_BACKSPACE)},
       {ascii(ASCII_ENTER), ascii(ASCII_ENTER), ascii(ASCII_ESC), ascii(ASCII_TAB), ascii(ASCII_BACKSPACE)}},
      {"Shift-Tab", {key(SDLK_TAB, KMOD_LSHIFT)}, {ext(SCAN_SHIFT_TAB)}},
      {"Up, Down, Left, Right",
       {key(SDLK_UP), key(SDLK_DOWN), key(SDLK_LEFT), key(SDLK_RIGHT)},
       {ext(SCAN_UP), ext(SCAN_DOWN), ext(SCAN_LEFT), ext(SCAN_RIGHT)}},
      {"Home, End, PgUp, PgDn, Ins, Del",
       {key(SDLK_HOME), key(SDLK_END), key(SDLK_PAGEUP), key(SDLK_PAGEDOWN), key(SDLK_INSERT),
        key(SDLK_DELETE)},
       {ext(SCAN_HOME), ext(SCAN_END), ext(SCAN_PGUP), ext(SCAN_PGDN), ext(SCAN_INS), ext(SCAN_DEL)}},
      {"F1, F5, F10",
       {key(SDLK_F1), key(SDLK_F5), key(SDLK_F10)},
       {ext(SCAN_F1), ext(SCAN_F5), ext(SCAN_F10)}},
      {"Ctrl and Shift leave an arrow plain",
       {key(SDLK_UP, KMOD_LCTRL), key(SDLK_DELETE, KMOD_RSHIFT)},
       {ext(SCAN_UP), ext(SCAN_DEL)}},
      {"letters keep their case",
       {key(SDLK_a), text("a"), key(SDLK_a, KMOD_LSHIFT), text("A")},
       {ascii('a'), ascii('A')}},
      {"Caps Lock typed text", {key(SDLK_q, KMOD_CAPS), text("Q")}, {ascii('Q')}},
      {"digits and signs", {text("7"), text(" "), text("~")}, {ascii('7'), ascii(' '), ascii('~')}},
      {"code page 437 characters",
       {text("\xc3\xa9"), text("\xe2\x96\x88"), text("\xc2\xb0")},
       {ascii(0x82), ascii(0xDB), ascii(0xF8)}},
      {"a character outside code page 437", {text("\xe2\x82\xac")}, {}},
      {"several characters in one text event", {text("a\xc3\xa9Z")}, {ascii('a'), ascii(0x82), ascii('Z')}},
      {"broken UTF-8 skipped", {text("\xa9x\xc3y")}, {ascii('x'), ascii('y')}},
      {"Alt+letter drops the letter's text",
       {key(SDLK_i, KMOD_LALT), text("i"), key(SDLK_i), text("i")},
       {ext(SCAN_ALT_I), ascii('i')}},
      {"Alt+digit",
       {key(SDLK_1, KMOD_LALT), key(SDLK_8, KMOD_RALT), key(SDLK_9, KMOD_LALT), key(SDLK_0, KMOD_LALT)},
       {ext(SCAN_ALT_1), ext(SCAN_ALT_8), ext(SCAN_ALT_9), ext(SCAN_ALT_0)}},
      {"Alt on a layout without Latin letters",
       {key(0x439, KMOD_LALT, SDL_SCANCODE_Q), text("\xd0\xb9")},
       {ext(SCAN_ALT_Q)}},
      {"AltGr types its character", {key(SDLK_q, KMOD_RALT | KMOD_MODE), text("@")}, {ascii('@')}},
      {"Ctrl-C breaks", {key(SDLK_c, KMOD_LCTRL)}, {act(WindowInputKind::CtrlBreak)}},
      {"Ctrl-Break breaks", {key(SDLK_PAUSE, KMOD_RCTRL)}, {act(WindowInputKind::CtrlBreak)}},
      {"Ctrl with another letter is its control code",
       {key(SDLK_a, KMOD_LCTRL), key(SDLK_z, KMOD_RCTRL)},
       {ascii(1), ascii(26)}},
      {"Ctrl with a sign on a letter's place is no control code",
       {key(SDLK_COMMA, KMOD_LCTRL, SDL_SCANCODE_M), text(",")},
       {ascii(',')}},
      {"closing the window breaks", {window_event(SDL_WINDOWEVENT_CLOSE)}, {act(WindowInputKind::CtrlBreak)}},
      {"quit breaks", {quit()}, {act(WindowInputKind::CtrlBreak)}},
      {"other window events are no keys",
       {window_event(SDL_WINDOWEVENT_RESIZED), window_event(SDL_WINDOWEVENT_EXPOSED)},
       {}},
      {"F11 and Alt+Enter switch full screen",
       {key(SDLK_F11), key(SDLK_RETURN, KMOD_LALT), key(SDLK_KP_ENTER, KMOD_RALT)},
       {act(WindowInputKind::Fullscreen), act(WindowInputKind::Fullscreen),
        act(WindowInputKind::Fullscreen)}},
      {"F12 takes a snapshot", {key(SDLK_F12)}, {act(WindowInputKind::Snapshot)}},
      {"held keys repeat, the window's own do not",
       {key(SDLK_DOWN), held(key(SDLK_DOWN)), key(SDLK_F11), held(key(SDLK_F11)), held(key(SDLK_F12))},
       {ext(SCAN_DOWN), ext(SCAN_DOWN), act(WindowInputKind::Fullscreen)}},
      {"keypad with NumLock off moves",
       {key(SDLK_KP_8), key(SDLK_KP_3), key(SDLK_KP_PERIOD)},
       {ext(SCAN_UP), ext(SCAN_PGDN), ext(SCAN_DEL)}},
      {"keypad with NumLock on types digits", {key(SDLK_KP_8, KMOD_NUM), text("8")}, {ascii('8')}},
      {"a key with no DOS code gives nothing", {key(SDLK_LSHIFT, KMOD_LSHIFT), key(SDLK_PRINTSCREEN)}, {}},
  };
  // Whole lists are compared, so a surplus or missing input fails as well as a wrong one.
  for (const EventCase& c : cases) EXPECT_EQ(translate(c.events), c.inputs) << c.name;
}

// Along each letter row of the PC keyboard the scan codes count up one by one.
TEST(WindowKeys, AltLettersGiveThePcScanCodes) {
  struct KeyRow {
    const char* letters;  // the row from left to right
    uint8_t first_scan;   // scan code of its first key
  };
  // Each row needs its own start because the codes jump between rows: 'p' is 16 + 9 = 25, but 'a'
  // is 30.
  const KeyRow rows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
  for (const KeyRow& row : rows)
    for (int i = 0; row.letters[i]; i++) {
      char letter = row.letters[i];
      // For example 'd', at index 2 of the second row, must give 30 + 2 = 32.
      std::vector<WindowInput> expected = {ext(uint8_t(row.first_scan + i))};
      // SDL numbers the letter places alphabetically, not by row, so 'd' is SDL_SCANCODE_A + 3.
      SDL_Scancode place = SDL_Scancode(SDL_SCANCODE_A + (letter - 'a'));
      // With the place left unknown, the answer has to come from the key's symbol, which for a
      // Latin letter is its lower-case ASCII code.
      EXPECT_EQ(translate({key(SDL_Keycode(letter), KMOD_LALT)}), expected) << "Alt+" << letter;
      EXPECT_EQ(translate({key(SDL_Keycode(letter), KMOD_LALT | KMOD_LSHIFT)}), expected)
          << "Shift+Alt+" << letter;
      // The symbol is the same Cyrillic letter on every pass, so the place alone can tell the keys
      // apart.
      EXPECT_EQ(translate({key(0x430, KMOD_LALT, place)}), expected)
          << "Alt+" << letter << " on a Cyrillic layout";
    }
}

}  // namespace
