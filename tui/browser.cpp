// Placeholder definitions, replaced as the parts are built.
#include "tui/browser.h"
#include <cstdlib>

DirEntry chosen_entry{};
int16_t browse_directory(const char* title, const char* search_spec, int16_t count, int32_t free_space, int16_t view_only) { return {}; }
