// Placeholder definitions, replaced as the parts are built.
#include "commands/image_io.h"
#include <cstdlib>

void image_io_command() {}
int16_t edit_path_filter() { return {}; }
void report_no_image_data() {}
