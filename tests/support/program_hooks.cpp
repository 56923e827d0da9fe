// Every test program starts the way the program does: the calls that lower
// layers make upward (the alert box, the way back from graphics, the menu's
// commands) point at their handlers before any test runs. Linked into each
// test as an object, so that it runs even where a test names nothing of it.
#include "core/program.h"

namespace {
const bool hooks_installed = (install_program_hooks(), true);
}
