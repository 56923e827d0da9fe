// Placeholder definitions, replaced as the parts are built.
#include "commands/pc_setup.h"
#include <cstdlib>

const char* const VIDEO_CARD_CHOICES[6]{};
void pc_setup_command() {}
