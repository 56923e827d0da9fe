// A window manager for the end-to-end tests that announces full screen
// and never grants it: it names itself on the root window as the desktop
// conventions ask and lists _NET_WM_STATE_FULLSCREEN among what it
// supports, maps every window and carries out every move and resize a
// window asks for, and ignores every request to change a window's state.
// It runs until it is killed or the X server goes away.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace {

void announce(Display* display, Window root) {
  Window check = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
  Atom check_atom = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  XChangeProperty(display, check, check_atom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&check), 1);
  XChangeProperty(display, root, check_atom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&check), 1);
  Atom supported[] = {XInternAtom(display, "_NET_SUPPORTED", False),
                      XInternAtom(display, "_NET_WM_STATE", False),
                      XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False), check_atom};
  XChangeProperty(display, root, supported[0], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(supported), 4);
}

void configure(Display* display, const XConfigureRequestEvent& request) {
  XWindowChanges changes{};
  changes.x = request.x;
  changes.y = request.y;
  changes.width = request.width;
  changes.height = request.height;
  changes.border_width = request.border_width;
  changes.sibling = request.above;
  changes.stack_mode = request.detail;
  XConfigureWindow(display, request.window, unsigned(request.value_mask), &changes);
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "refusing_window_manager: no X display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  // Fails with an X error, which ends the program, where another manager runs.
  XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(display, False);
  announce(display, root);
  XFlush(display);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapRequest) XMapWindow(display, event.xmaprequest.window);
    if (event.type == ConfigureRequest) configure(display, event.xconfigurerequest);
    XFlush(display);
  }
}
