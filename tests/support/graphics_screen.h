// Test helpers for the graphics screen: an adapter chosen by the settings
// and started, the pixels of a rectangle as the graphics library reads
// them, and the video memory as bytes, to compare a screen before and after.
#pragma once
#include <cstdint>
#include <vector>

// Video_card and Mono_video set, the adapter selected and graphics started,
// both asserted to succeed.
void start_adapter(int16_t card, int16_t mono);
// getpixel of every pixel of the rectangle, row by row.
std::vector<int> screen_pixels(int left, int top, int right, int bottom);
// Bytes first..first + count - 1 of each of the four planes, plane by plane.
std::vector<uint8_t> plane_bytes(uint32_t first, uint32_t count);
// B000h..BFFFFh, and A000h..AFFFFh while the 256-colour mode is on screen:
// the memory of the adapters that are not planar.
std::vector<uint8_t> segment_bytes();
