// The host terminal the front end runs in: its raw mode and alternate
// screen, what it can show (colours, pictures, cell size), its size, the
// signals that concern it, and putting it back as it was on every way out.
// The screen is drawn on standard output when it is a terminal, else on the
// controlling terminal; keys come from standard input when it is not a
// terminal (a pipe, a file: its end ends the program), else from the
// terminal drawn on. Output goes through a descriptor of its own that never
// blocks: what the terminal cannot take yet waits in the caller's queue,
// and putting the terminal back never waits on it for long.
// Signal handlers only set flags and wake the wait; the ones that end the
// process put the terminal back with async-signal-safe calls and end it
// with the same signal. SIGHUP from a terminal that really hung up is an
// end of input (the program then ends as Quit would).
#pragma once
#include <csignal>
#include <cstdint>
#include <string>

#include "platform/frontends/terminal/lib/terminal_colours.h"
#include "platform/frontends/terminal/lib/terminal_link.h"
#include "platform/frontends/terminal/lib/terminal_picture.h"

struct TerminalDevice {
  bool is_terminal;             // the screen is drawn on a terminal (term_fd)
  bool keys_from_terminal;      // keys are read from the terminal drawn on
  bool stdout_on_terminal;      // standard output is the terminal drawn on
  bool started;                 // raw mode and the alternate screen are on
  bool restored;                // put back as it was (once)
  bool input_ended;             // no key can come any more: end of input, a hung-up or vanished terminal
  int columns, rows;            // size in cells
  int cell_width, cell_height;  // pixels of a cell; 0 when the terminal does not tell
  ColourDepth depth;            // colours the terminal shows
  PictureForm picture_form;     // the best picture the terminal shows
  bool in_tmux;                 // inside tmux, whose panes show character blocks only
  bool synchronized;            // the terminal has synchronized output (mode 2026)
  TerminalAnswers answers;      // answers to the start-up queries
  uint64_t queries_sent_ms;     // when the queries went out
  int term_fd;                  // the terminal drawn on, opened anew and non-blocking; -1 when none
  int in_fd;                    // where keys come from
  int out_fd;                   // where output goes: term_fd, else standard output
  int wake_pipe[2];             // a byte written here ends a wait for input
};
// The terminal the program runs on: set up by device_start, read and written by the front end only.
extern TerminalDevice device;

// Requests from signal handlers, taken by the pump.
extern volatile sig_atomic_t resize_requested;    // SIGWINCH
extern volatile sig_atomic_t snapshot_requested;  // SIGUSR1
extern volatile sig_atomic_t wake_requested;      // any handled signal, Ctrl-C included

// Raw mode, detection, alternate screen and signal handlers. The queries
// go out without waiting for their answers: see device_take_answers.
void device_start();
// Looks for the answers in input; true when they changed what the
// terminal shows (the picture form, the cell size).
bool device_take_answers(const std::string& input);
// Puts the terminal back (idempotent), waiting at most until deadline_ms
// (device_now_ms) for it to take the bytes; true the first time.
bool device_restore(uint64_t deadline_ms);
// The end never waits on the terminal: where output goes through standard
// output itself (the terminal could not be opened anew), it is made
// non-blocking until device_release_output gives it its flags back.
// Async-signal-safe, as device_restore is.
void device_unblock_output();
void device_release_output();
// Writes bytes to where the screen is drawn, without waiting past deadline_ms.
void device_write_until(const char* bytes, size_t length, uint64_t deadline_ms);
// Reads the size again after SIGWINCH.
void device_read_size();
// Writes what the terminal takes now of bytes[*sent...]; moves *sent on.
// False when the terminal is gone (the rest is then dropped).
bool device_write_some(const std::string& bytes, size_t* sent);
// Writes all bytes, waiting until deadline_ms for the terminal to take them.
void device_drain(const std::string& bytes, size_t sent, uint64_t deadline_ms);
// Output was cut inside a sequence: putting the terminal back ends it first.
void device_note_output_cut(bool cut);

// What ended a wait.
constexpr int WAIT_INPUT = 1, WAIT_OUTPUT = 2;
// Waits up to timeout_ms (-1: no limit) for input, a signal, or (when
// want_output) room for output; returns WAIT_INPUT | WAIT_OUTPUT as ready.
int device_wait(int timeout_ms, bool want_output);
// Reads what is waiting without blocking; empty when nothing is.
std::string device_read();
// Monotonic milliseconds and microseconds.
uint64_t device_now_ms();
uint64_t device_now_us();
