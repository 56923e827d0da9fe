// The boundary between the emulated PC and the front ends that show it
// (terminal, desktop window, headless). The platform calls these while the
// program waits for a key; a front end reads host input into the keyboard
// buffer, shows what changed, and sleeps a few milliseconds at most.
#pragma once
#include <cstdint>
#include <string>

struct FrontendOps {
  const char* name;                 // "terminal", "window", "headless"
  void (*pump)(int wait_ms);        // take host input, present changes, wait up to wait_ms for input
  uint32_t (*ticks)();              // BIOS ticks since start
  void (*beep)();                   // "\a"
  void (*shutdown)();               // restore the host terminal or window before the process ends
};

void frontend_install(const FrontendOps* ops);
const FrontendOps* frontend();

// What the front ends read of the console.
struct CursorState {
  uint8_t row, column;  // 0-based
  bool visible;         // hidden by bit 5 of the start line, or parked off the screen
};
CursorState console_cursor();
// 4000 bytes: character and attribute of each of the 80 x 25 cells.
const uint8_t* text_memory();
// What went to standard output since the screen was last cleared; the
// terminal front end prints it on the host terminal after restoring it.
const std::string& stdout_since_clear();
// Everything that went to standard output since the start (tests read it).
const std::string& stdout_transcript();

// Resets the whole emulated PC to power-on state (tests, start of a front end).
void machine_reset(int text_mode);

// The program's entry, as the front ends start it.
int kestrova_main();
