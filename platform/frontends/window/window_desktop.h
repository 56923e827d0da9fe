// What the desktop tells about the window, beyond what SDL keeps: whether
// a window manager runs that offers full screen, and the window's real
// size (SDL reports the size it asked for, also when nobody granted it).
// On X11 both are read from the X server; elsewhere the compositor is
// taken to offer full screen and SDL's size to be the real one.
#pragma once
#include <SDL.h>

bool desktop_offers_fullscreen(SDL_Window* window);
void desktop_window_size(SDL_Window* window, int* width, int* height);
