// Placeholder definitions, replaced as the parts are built.
#include "measure/markers.h"
#include <cstdlib>

int16_t marker_keys() { return {}; }
void place_marker(char key) {}
