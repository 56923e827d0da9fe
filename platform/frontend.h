// The boundary between the emulated PC and the front ends that show it
// (terminal, desktop window, headless). The platform calls these while the
// program waits for a key; a front end reads host input into the keyboard
// buffer, shows what changed, and sleeps until something is due.
//
// The pump's contract: pump(wait_ms) takes the input waiting and presents
// what changed, then sleeps until input arrives, a signal or request needs
// the program, or the next tick of the PC timer begins, whichever comes
// first, and never longer than wait_ms (0: no sleep at all). kbhit asks for
// up to one tick when nothing changed since its last call, and for 0 right
// after a change (which the pump then shows at once). So a program that
// polls kbhit runs its timed work right at each tick and wakes at most once
// a tick while idle; a pump that returns earlier without cause makes the
// program spin. getch asks for a second: nothing is due before a key, and a
// front end may sleep through the ticks then (the terminal's does).
#pragma once
#include <cstdint>
#include <string>

struct FrontendOps {
  const char* name;                  // "terminal", "window", "headless"
  void (*pump)(int wait_ms);         // take host input, present changes, sleep as the contract above says
  uint32_t (*ticks)();               // BIOS ticks since start: the PC timer's, or the test's
  void (*beep)();                    // "\a"
  void (*shutdown)();                // restore the host terminal or window before the process ends
  void (*exit_program)(int status);  // ends the program; null: shutdown, then end the process
};

// Until a front end is installed a default one serves: a monotonic clock,
// no input, no sound.
void frontend_install(const FrontendOps* ops);
const FrontendOps* frontend();

// Every front end counts BIOS ticks at the PC timer's rate (1193182 / 65536
// Hz, about 18.2065 a second) through pc_timer.h: the window and the default
// front end with monotonic_ticks, the terminal with ticks_in_us of its own
// device clock and ms_until_next_tick for its waits. The headless front end
// counts the ticks a test advances.

// What the front ends read of the console.
struct CursorState {
  uint8_t row, column;  // 0-based
  bool visible;         // hidden by bit 5 of the start line, or parked off the screen
};
CursorState console_cursor();
// 4000 bytes: character and attribute of each of the 80 x 25 cells (the
// page at B800h, or at B000h in mode 7). The 40-column modes keep the same
// layout of 80 cells a row; only gettextinfo reports 40 columns.
const uint8_t* text_memory();
// Advances whenever text memory or the cursor changes.
uint32_t text_generation();
// "\a" written to standard output so far.
int console_beeps();
// What went to standard output since the screen was last cleared; the
// terminal front end prints it on the host terminal after restoring it.
const std::string& stdout_since_clear();
// Everything that went to standard output since the start (tests read it).
const std::string& stdout_transcript();

// The host's calendar and clock that the DOS clock runs from. The default
// source is the host's local time; the headless front end sets a fake one.
struct HostDateTime {
  int year, month, day;                  // civil date, month and day from 1
  int hour, minute, second, hundredths;  // time of day
};
void set_host_clock(void (*read_now)(HostDateTime* now));  // null: the host's local time

// Resets the whole emulated PC to power-on state (tests, start of a front end).
void machine_reset(int text_mode);
