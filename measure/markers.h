// Marker placement: star centroids stored as pivot and angle reference.
#pragma once
#include <cstdint>

constexpr int CENTROID_WINDOW = 9;

int16_t marker_keys();
void place_marker(char key);
