// Placeholder definitions, replaced as the parts are built.
#include "commands/align_command.h"
#include <cstdlib>

void align_command() {}
