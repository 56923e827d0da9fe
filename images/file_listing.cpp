// Placeholder definitions, replaced as the parts are built.
#include "images/file_listing.h"
#include <cstdlib>

int32_t free_space_k{};
int16_t list_directory(int16_t which) { return {}; }
