// An X window manager that follows the desktop conventions names a window
// of its own in the root window's _NET_SUPPORTING_WM_CHECK, that window
// names itself in the same property, and the root's _NET_SUPPORTED lists
// _NET_WM_STATE_FULLSCREEN. A manager that has died leaves the root's
// properties behind but not its window, so the window is checked too;
// asking about a window that is gone is an X error, which is caught here
// instead of ending the program.
#include "platform/frontends/window/window_desktop.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)

struct X11Window {
  Display* display;  // SDL's connection to the X server
  Window window;     // the window SDL made
};

bool x11_window(SDL_Window* window, X11Window* out) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *out = {info.info.x11.display, info.info.x11.window};
  return true;
}

int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

// The window named by `property` of `window`, or None.
Window window_property(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  Window named = None;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &left,
                         &data) == Success &&
      data && type == XA_WINDOW && format == 32 && count == 1)
    named = Window(reinterpret_cast<unsigned long*>(data)[0]);
  if (data) XFree(data);
  return named;
}

bool lists_atom(Display* display, Window root, Atom list, Atom wanted) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, root, list, 0, 1024, False, XA_ATOM, &type, &format, &count, &left,
                         &data) == Success &&
      data && type == XA_ATOM && format == 32) {
    const unsigned long* atoms = reinterpret_cast<unsigned long*>(data);
    for (unsigned long i = 0; i < count && !found; i++) found = atoms[i] == wanted;
  }
  if (data) XFree(data);
  return found;
}

bool manager_offers_fullscreen(Display* display) {
  Window root = DefaultRootWindow(display);
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  XSync(display, False);
  XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  Window manager = window_property(display, root, check);
  bool alive = manager != None && window_property(display, manager, check) == manager;
  XSync(display, False);
  XSetErrorHandler(previous);
  return alive && lists_atom(display, root, XInternAtom(display, "_NET_SUPPORTED", False),
                             XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
}

#endif

}  // namespace

bool desktop_offers_fullscreen(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  X11Window x11;
  if (x11_window(window, &x11)) return manager_offers_fullscreen(x11.display);
#endif
  (void)window;
  return true;
}

void desktop_window_size(SDL_Window* window, int* width, int* height) {
#if defined(SDL_VIDEO_DRIVER_X11)
  X11Window x11;
  XWindowAttributes attributes;
  if (x11_window(window, &x11) && XGetWindowAttributes(x11.display, x11.window, &attributes)) {
    *width = attributes.width;
    *height = attributes.height;
    return;
  }
#endif
  SDL_GetWindowSize(window, width, height);
}
