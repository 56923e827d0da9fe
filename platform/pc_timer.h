// The PC timer: channel 0 of the interval timer counts its 1193182 Hz input
// down from 65536, so the BIOS tick counter advances about 18.2065 times a
// second. Every front end counts ticks and waits for the next one through
// these functions, from microseconds of the host's monotonic clock.
#pragma once
#include <cstdint>

constexpr uint64_t PIT_INPUT_HZ = 1193182;  // the timer chip's input clock
constexpr uint64_t PIT_DIVISOR = 65536;     // channel 0 reload value (0 counts as 65536)

// Whole ticks in `elapsed_us` microseconds.
uint32_t ticks_in_us(uint64_t elapsed_us);
// Microseconds from `elapsed_us` until the next tick begins (at least 1).
uint64_t us_until_next_tick(uint64_t elapsed_us);
// The same in milliseconds, rounded up, so a wait that long ends inside the
// new tick.
int ms_until_next_tick(uint64_t elapsed_us);

// The host's monotonic clock in microseconds since its first call.
uint64_t monotonic_us();
// BIOS ticks since the first call of monotonic_us.
uint32_t monotonic_ticks();
