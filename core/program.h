// Start-up, the main loop over the program modes, Quit and shutdown.
#pragma once
#include <cstdint>

#include "core/state.h"

// The command of each menu-bar item, in the order of the labels.
extern void (*const menu_commands[5])();

// Points the calls that lower layers make upward (the alert box, the way
// back from graphics, the menu's commands) at their handlers.
void install_program_hooks();
int16_t init_program();
void quit_command();
int shutdown_program();
// One pass of the main loop: the handler of the current mode.
void main_loop_pass();
// The whole program: start-up, the loop until Quit, shutdown. Returns the exit status.
int run_kestrova();
