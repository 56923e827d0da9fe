// Marker placement: star centroids stored as pivot and angle reference.
#pragma once
#include <cstdint>

constexpr int CENTROID_WINDOW = 9;

// The brightness-weighted centroid of the window of `frame` around pixel
// (x, y), 0-based, counting the pixels at or above the window's mean; (x, y)
// itself when none weighs. Near an edge the window repeats the edge pixels.
void star_centroid(const uint8_t* frame, int16_t x, int16_t y, double* cx, double* cy);
// The keys of the marker mode; 1 when Esc leaves it.
int16_t marker_keys();
// Stores the centroid under the cross-hair as the shown image's pivot (`key` 'P') or angle reference.
void place_marker(char key);
