// The keys of the plain display: X and M start the cross-hair and marker
// modes, Esc leaves the display.
#pragma once
#include <cstdint>

// Handles one waiting key of the plain display; 1 when Esc leaves it.
int16_t display_keys();
