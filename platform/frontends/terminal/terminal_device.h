// The host terminal the front end runs in: its raw mode and alternate
// screen, what it can show (colours, pictures, cell size), its size, the
// signals that concern it, and putting it back as it was on every way out.
// Signal handlers only set flags and wake the wait; the fatal ones put
// the terminal back with async-signal-safe calls and end the process with
// the same signal.
#pragma once
#include <csignal>
#include <cstdint>
#include <string>

#include "platform/frontends/terminal/lib/terminal_colours.h"
#include "platform/frontends/terminal/lib/terminal_picture.h"

struct TerminalDevice {
  bool is_terminal;             // standard input and output are a terminal
  bool started;                 // raw mode and the alternate screen are on
  bool restored;                // put back as it was (once)
  bool input_ended;             // standard input reached its end
  int columns, rows;            // size in cells
  int cell_width, cell_height;  // pixels of a cell; 0 when the terminal does not tell
  ColourDepth depth;            // colours the terminal shows
  PictureForm picture_form;     // the best picture the terminal shows
  int wake_pipe[2];             // a byte written here ends a wait for input
};
extern TerminalDevice device;

// Requests from signal handlers, taken by the pump.
extern volatile sig_atomic_t resize_requested;    // SIGWINCH
extern volatile sig_atomic_t snapshot_requested;  // SIGUSR1
extern volatile sig_atomic_t wake_requested;      // any handled signal, Ctrl-C included

// Raw mode, detection, alternate screen and signal handlers.
void device_start();
// Puts the terminal back (idempotent); true the first time.
bool device_restore();
// Reads the size again after SIGWINCH.
void device_read_size();
// Writes all bytes to the terminal.
void device_write(const std::string& bytes);
// Waits up to timeout_ms (-1: no limit) for input or a signal; true when
// input is waiting.
bool device_wait(int timeout_ms);
// Reads what is waiting without blocking; empty when nothing is.
std::string device_read();
// Monotonic milliseconds and microseconds.
uint64_t device_now_ms();
uint64_t device_now_us();
