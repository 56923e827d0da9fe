// What the terminal description (terminfo, through ncurses) says of the
// terminal. Kept apart because <term.h> defines macros with common names.
#pragma once
#include <string>

// Loads the description of $TERM; false when there is none.
bool terminfo_load();
// Number of colours, 0 when none or unknown.
int terminfo_colours();
// A string capability ("smcup", "rmcup"), empty when absent.
std::string terminfo_string(const char* name);
