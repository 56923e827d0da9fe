// Placeholder definitions, replaced as the parts are built.
#include "tui/pulldown.h"
#include <cstdlib>

PullDownMenu shared_pulldown{};
PullDownItem pulldown_items[PULLDOWN_CAPACITY]{};
PullDownMenu* current_pulldown{};
int16_t run_pulldown(PullDownMenu* menu) { return {}; }
FormKey read_pulldown_key(uint8_t* result) { return KEY_INVALID; }
