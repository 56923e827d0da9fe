// The headless front end: tests drive the program key by key and tick by
// tick and read its text cells, video memory, standard output and files.
// The program runs in a thread of its own; the test and the program take
// turns strictly, so the test reads the machine only while the program
// waits for input it has not been given.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// Installs the headless front end and resets the machine in the text mode.
void headless_start(int text_mode = 3);

// Queued input, consumed in order: keys, and advances of the tick counter
// that happen when the program next waits with no key queued.
void headless_keys(const std::string& ascii);  // each byte one key
void headless_key(uint8_t code);
void headless_ext(uint8_t scan);               // 0 then the scan code
void headless_ticks(uint32_t count);
void headless_ctrl_break();                    // as if Ctrl-C were pressed now

// Runs the program's entry (or a function) in the program thread until it
// returns or waits for input with nothing queued. Returns true while the
// program is still running (waiting), false once it has ended.
bool headless_run_program();
bool headless_run(std::function<void()> body);
bool headless_continue();  // after queueing more input
bool headless_running();
int headless_exit_status();  // once ended: the program_exit status (or the body's normal end: 0)
void headless_stop();        // ends a waiting program; called by the destructor of tests' fixtures

// The screen.
char headless_char(int column, int row);      // 1-based, code page 437 byte
uint8_t headless_attr(int column, int row);
std::string headless_row(int row);            // the 80 bytes of a row
std::string headless_screen();                // 25 rows joined by '\n', trailing blanks kept
std::string headless_stdout();                // the transcript of standard output
int headless_beeps();                         // "\a" count so far
uint32_t headless_now_ticks();

// The emulated clock: host date and time that the DOS clock starts from.
void headless_set_clock(int year, int month, int day, int hour, int minute, int second);
void headless_advance_clock(int seconds);
