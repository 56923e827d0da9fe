// Placeholder definitions, replaced as the parts are built.
#include "images/histogram.h"
#include <cstdlib>

int16_t histogram[256]{};
int16_t level_low, level_mid, level_high{};
void histogram_levels(int16_t which) {}
