// Inside the emulated PC: what its own modules (memory map, console, clock,
// front ends) share and the program never sees. The B0000h..BFFFFh memory,
// the activity counter that tells a front end whether the program changed
// anything since it last looked, the pieces of machine_reset, and the
// calendar arithmetic of the clock.
#pragma once
#include <cstdint>

// B0000h..BFFFFh: 64 KiB of plain memory (mono text at 0000h, colour text
// and CGA pixels at 8000h, Hercules page at 0000h).
constexpr uint32_t B_MEMORY_BASE = 0xB0000;
constexpr uint32_t B_MEMORY_BYTES = 0x10000;
uint8_t* b_memory();

// Counts every change the program makes to the machine: memory and port
// writes, cursor, mode sets, standard output, keys read. The headless front
// end takes "unchanged since the last look" as "the program is waiting".
uint64_t machine_activity();
void note_activity();
// Text memory or the cursor changed (advances text_generation too).
void note_text_change();
// A port, or a register index behind one, that the emulated hardware does
// not know was read or written (counted for unknown_port_accesses).
void note_unknown_port_access();

// Pieces of machine_reset.
void memory_reset();
void console_reset(int text_mode);
void heap_reset();
void ctrl_break_reset();
void clock_reset();

// Bytes the keyboard buffer holds.
constexpr int KEY_BUFFER_BYTES = 64;

// A Ctrl-Break waits to be acted on.
bool ctrl_break_pending();
// True while getch waits for a key (the front end's pump is called from it).
bool console_in_getch();

// Days since 1 January 1970 of a civil date, and back.
int64_t days_from_civil(int year, int month, int day);
void civil_from_days(int64_t days, int* year, int* month, int* day);
