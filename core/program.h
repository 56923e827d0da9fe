// Start-up, the main loop over the program modes, Quit and shutdown.
#pragma once
#include <cstdint>

#include "core/state.h"

// The command of each menu-bar item, in the order of the labels.
extern void (*const menu_commands[5])();

// Points the calls that lower layers make upward (the alert box, the way
// back from graphics, the menu's commands) at their handlers.
void install_program_hooks();
// Start-up: the hooks, the first values, the three buffers, the handlers and
// the calendar; 0 when a buffer could not be allocated.
int16_t init_program();
// The Quit command: ends the loop, after a Yes while the Source is unsaved.
void quit_command();
// Leaves graphics, restores the text mode of the start and says goodbye;
// also the Ctrl-Break handler (its 0 ends the program).
int shutdown_program();
// One pass of the main loop: the handler of the current mode.
void main_loop_pass();
// The whole program: start-up, the loop until Quit, shutdown. Returns the exit status.
int run_kestrova();
