// Placeholder definitions, replaced as the parts are built.
#include "commands/display_command.h"
#include <cstdlib>

const char* const IMAGE_CHOICES[3]{};
const char* const YES_NO_CHOICES[2]{};
void display_command() {}
