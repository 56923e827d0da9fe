// The emulated PC as the program sees it: memory reached by segment and
// offset, I/O ports, the heap, the BIOS tick counter, Ctrl-Break and the end
// of the process. Video memory and the graphics controller behind these
// calls live in video.h; the front end that shows the machine sits behind
// frontend.h.
#pragma once
#include <cstddef>
#include <cstdint>

// Memory: only the video segments are backed. A0000h..AFFFFh goes through
// the graphics controller (video.h); B0000h..BFFFFh is plain memory holding
// the text screen (B800h, or B000h in mode 7), CGA pixels (B800h) and the
// Hercules page (B000h). Reads elsewhere give 0, writes vanish.
uint8_t peekb(uint16_t segment, uint16_t offset);
void pokeb(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t peek(uint16_t segment, uint16_t offset);  // little-endian word
void poke(uint16_t segment, uint16_t offset, uint16_t value);

// I/O ports (3CEh/3CFh graphics controller, 3C4h/3C5h sequencer, ...); a
// port no hardware answers reads FFh.
void outportb(uint16_t port, uint8_t value);
uint8_t inportb(uint16_t port);
// Test hook: reads and writes since machine_reset of ports, or of register
// indices behind them, that the emulated hardware does not know.
uint32_t unknown_port_accesses();

// Heap. Tests can make allocations fail (see heap_fail_*).
void* dos_alloc(uint32_t bytes);
void dos_free(void* block);
// Test hooks: the next `count` allocations succeed, every later one fails
// (count -1: never fail). heap_fail_size: allocations of exactly this size
// fail (0: none). machine_reset clears both.
void heap_fail_after(int count);
void heap_fail_size(uint32_t bytes);
// Blocks allocated and not yet freed (tests check that buffers are given back).
int heap_blocks_in_use();

// BIOS timer ticks since the program started, at the PC timer's rate
// (pc_timer.h: 1193182 / 65536, about 18.2065 a second).
uint32_t bios_ticks();

// Ctrl-Break: the handler runs at the platform's next kbhit, getch or
// bios_ticks after the user pressed Ctrl-C (or Ctrl-Break); a handler
// result of 0 (or no handler) ends the program with status 0, any other
// result lets it go on.
void ctrlbrk(int (*handler)());
// Called by front ends (signal context safe: only sets a flag).
void raise_ctrl_break();
// Runs the handler when a Ctrl-Break is pending; every console call does this.
void check_ctrl_break();

// The end of input: no key can come any more (standard input ended, the
// terminal hung up or vanished). Once the keys that came before it are
// read, the next kbhit or getch runs the handler, which ends the program
// with its result as the exit status (no handler: status 0).
void on_input_end(int (*handler)());
// Called by front ends (only sets a flag).
void raise_input_end();
// Runs the handler when the input has ended; kbhit and getch do this when no key waits.
void check_input_end();

// A problem the host met outside any command (a snapshot that could not be
// written), for the program to show in its Status window. The text is
// copied; a newer notice replaces one not yet taken.
void post_host_notice(const char* text);
// The notice waiting, once: "" when none. Valid until the next post.
const char* take_host_notice();

// Ends the program with the exit status (the headless front end unwinds the
// program's thread instead of ending the test process).
[[noreturn]] void program_exit(int status);
