// Start-up, the main loop over the program modes, Quit and shutdown, and the
// two small services every part uses: the tick counter and the key flush.
#pragma once
#include <cstdint>

constexpr uint16_t MODE_MENU = 0, MODE_DISPLAY = 1, MODE_XHAIR = 2, MODE_MARKERS = 3, MODE_BLINK = 4;

constexpr int FRAME_COLUMNS = 192;
constexpr int FRAME_ROWS = 165;
constexpr int FILE_ROWS = 166;
constexpr int FRAME_PIXELS = FRAME_COLUMNS * FRAME_ROWS;  // 31680
constexpr int FRAME_BYTES = FRAME_COLUMNS * FILE_ROWS;    // 31872
constexpr int WORK_BUFFER_BYTES = 31680;

extern uint16_t ProgramMode;      // the top-level mode
extern uint16_t quit_requested;   // set by Quit; the loop tests it once per pass
extern uint8_t* reference_frame;  // 166 rows of 192 bytes: pixels and trailer row
extern uint8_t* source_frame;     // laid out like reference_frame
extern uint8_t* WorkBuffer;       // 31680 bytes of shared scratch
extern uint16_t DIR_CAPACITY;     // directory entries that fit in WorkBuffer (1440)

int16_t init_program();
void quit_command();
int shutdown_program();
uint32_t read_ticks();
void flush_keys();
// One pass of the main loop: the handler of the current mode.
void main_loop_pass();
// The whole program: start-up, the loop until Quit, shutdown. Returns the exit status.
int run_kestrova();
