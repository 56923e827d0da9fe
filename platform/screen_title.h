// The title of the screen: what the program says is showing now, which the
// terminal front end sends as the terminal's title and the window front
// end shows as the window's title. Empty while the program names nothing
// (the front ends then show the program's name alone).
#pragma once
#include <cstdint>

constexpr int SCREEN_TITLE_CHARS = 63;  // longer titles are cut

void set_screen_title(const char* title);  // null or "" for none
const char* screen_title();
// Advances whenever the title changes, so front ends resend it only then.
uint32_t screen_title_generation();
