// The headless front end: tests drive the program key by key and tick by
// tick and read its text cells, video memory, standard output and files.
// The program runs in a thread of its own; the test and the program take
// turns strictly, so the test reads the machine only while the program
// waits for input it has not been given.
//
// Input is a timeline, used in order:
// - Keys queued before the first tick advance are typed the moment the
//   program gets the turn (headless_run..., headless_continue): they sit in
//   the keyboard buffer, so a flush_keys the program runs then drops them,
//   as it drops keys typed ahead on a real PC.
// - When the program waits for a key with none typed, the next tick advance
//   is applied (kbhit then reports no key, so timed work runs); the keys
//   queued behind it are typed at the program's next look.
// - When the program waits and the queue is used up, it is idle: the call
//   returns true and the test has the turn.
// The program "waits" when it looks for a key (kbhit finding none, getch)
// and nothing on the machine changed since its previous look; a single
// kbhit between two drawing steps is not a wait, so a program never idles
// with a half-drawn screen. Ticks advance only through headless_ticks.
//
// To script the whole program: headless_run_program() until it idles in the
// main loop, then queue the next key and headless_continue(), one key (or a
// few the screen in front of it consumes) per turn.
//
// program_exit (Quit, Ctrl-Break) ends the program thread, not the test
// process: headless_running() turns false and headless_exit_status() holds
// the status. Outside headless_run a test may still call program functions
// on its own thread: the queue then feeds kbhit and getch at once, and a
// getch with nothing queued throws std::logic_error.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// Installs the headless front end and resets the machine in the text mode
// (0, 1, 2, 3 or 7). Ends a program still running, empties the queue, sets
// the tick counter to 0 and the fake clock to 15 June 1993, 12:00:00.
void headless_start(int text_mode = 3);

// Queued input, consumed in order: keys, and advances of the tick counter
// that happen when the program next waits with no key typed.
void headless_keys(const std::string& ascii);  // each byte one key
void headless_key(uint8_t code);
void headless_ext(uint8_t scan);  // 0 then the scan code
void headless_ticks(uint32_t count);
void headless_ctrl_break();  // as if Ctrl-C were pressed now

// Runs the program's entry (or a function) in the program thread until it
// returns or waits for input with nothing queued. Returns true while the
// program is still running (waiting), false once it has ended. An exception
// escaping the function is thrown again on the test thread.
// While a program waits: headless_run_program ends it first (as by
// headless_stop); headless_run calls the function at once on the test
// thread, to look at or prepare the machine, leaves the program waiting and
// returns true (such a function must not wait for keys it is not given).
bool headless_run_program();
bool headless_run(std::function<void()> body);
bool headless_continue();  // after queueing more input; false when nothing runs
bool headless_running();
// Once ended: the program_exit status, the entry's result, or 0 at the
// function's normal end; -1 for a program ended by headless_stop.
int headless_exit_status();
void headless_stop();  // ends a waiting program; called by the destructor of tests' fixtures

// The screen (the text page of the current text mode).
char headless_char(int column, int row);  // 1-based, code page 437 byte; 0 off the screen
uint8_t headless_attr(int column, int row);
std::string headless_row(int row);  // the 80 bytes of a row
std::string headless_screen();      // 25 rows joined by '\n', trailing blanks kept
std::string headless_stdout();      // the transcript of standard output
int headless_beeps();               // "\a" count so far
uint32_t headless_now_ticks();

// The emulated clock: host date and time that the DOS clock starts from.
// It moves only when the test moves it (not with the ticks).
void headless_set_clock(int year, int month, int day, int hour, int minute, int second);
void headless_advance_clock(int seconds);
