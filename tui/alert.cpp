// Placeholder definitions, replaced as the parts are built.
#include "tui/alert.h"
#include <cstdlib>

void show_alert(const char* message) {}
void wrap_text(const char* message, int column, int row, int width) {}
