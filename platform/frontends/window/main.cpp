// The desktop window front end (the kestrova-window executable). The
// program runs on this thread; whenever it waits for a key the platform
// calls the pump, which draws a new frame when the screen changed, paints
// the rows whose pixels changed into the window at 4:3 with sharp pixels
// (scaled here and sent as one band: a blinking cursor costs a few rows,
// not a whole window through a renderer), and waits in SDL's event queue
// until an event, its deadline or the next tick of the PC timer, whichever
// comes first. The window's title is the screen title the program sets
// (the image on show while blinking). Drawing only happens here, between
// two steps of the program, so a page flip or a copy of a whole image
// always reaches the window whole. Closing the window is a Ctrl-Break;
// once the program ends the window closes and what the program printed on
// standard output since it last cleared its screen (its goodbye line) is
// printed on the host's standard output. When the display goes away the
// window system's library ends the process; the program then ends at once
// with status 1 instead of shutting down a window system that can no
// longer answer, and closing the window may take a second at most. The
// signals keep their default course (SIGTERM ends the program by it), but
// for SIGINT, a Ctrl-Break, and SIGUSR1, a snapshot.
#include <SDL.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/frontends/window/lib/window_frame.h"
#include "platform/frontends/window/lib/window_fullscreen.h"
#include "platform/frontends/window/lib/window_keys.h"
#include "platform/frontends/window/window_desktop.h"
#include "platform/frontends/window/window_sound.h"
#include "platform/kestrova_main.h"
#include "platform/pc.h"
#include "platform/pc_timer.h"
#include "platform/screen_title.h"
#include "platform/video.h"

namespace {

struct WindowSize {
  int width, height;  // pixels, 4:3
};
// Sizes the window opens at, the first that fits in the desktop.
const WindowSize OPENING_SIZES[] = {{960, 720}, {800, 600}, {640, 480}};

struct WindowView {
  SDL_Window* window;               // the desktop window
  WindowFrame frame;                // the emulated screen as last drawn
  std::vector<uint32_t> scaled;     // the band being painted, at the window's scale
  WindowKeys keys;                  // key presses whose text is dropped
  std::vector<WindowInput> inputs;  // what the events of one pump stood for
  Fullscreen fullscreen;            // full screen or not, and the window's place before
  uint32_t title_generation;        // screen_title_generation() the title shows
  bool paint_all;                   // the window was resized or uncovered: margins and all
  bool finished;                    // the window was closed and standard output printed
};
WindowView view;

// Set by SIGUSR1: a snapshot is due.
volatile sig_atomic_t snapshot_requested = 0;
// The longest the window system's shutdown may take.
constexpr unsigned FINISH_SECONDS = 1;

void on_snapshot_signal(int) {
  snapshot_requested = 1;
}

void on_interrupt_signal(int) {
  raise_ctrl_break();
}

void say_and_end(const char* message) {
  ssize_t ignored = write(STDERR_FILENO, message, std::strlen(message));
  (void)ignored;
  _exit(1);
}

void on_finish_watchdog(int) {
  say_and_end("kestrova-window: the display did not let the window close\n");
}

// Runs before the program's own end when something else ended the process
// (the X library, once its display went away).
void on_unexpected_exit() {
  if (view.finished) return;
  say_and_end("kestrova-window: the display went away\n");
}

// Paints frame rows [top, end) into the window, or with `all` the whole
// picture and the black margins around it.
void paint(int top, int end, bool all) {
  SDL_Surface* surface = SDL_GetWindowSurface(view.window);
  if (!surface) return;
  ViewRect fit = fit_screen(surface->w, surface->h);
  if (all) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    top = 0;
    end = view.frame.height;
  }
  int first = 0, rows = 0;
  scale_rows(view.frame, fit, top, end, view.scaled, &first, &rows);
  if (rows > 0 && SDL_LockSurface(surface) == 0) {
    uint8_t* target = static_cast<uint8_t*>(surface->pixels) + (fit.y + first) * surface->pitch +
                      fit.x * surface->format->BytesPerPixel;
    SDL_ConvertPixels(fit.width, rows, SDL_PIXELFORMAT_RGB888, view.scaled.data(), fit.width * 4,
                      surface->format->format, target, surface->pitch);
    SDL_UnlockSurface(surface);
  }
  SDL_Rect band = {fit.x, fit.y + first, fit.width, rows};
  if (all)
    SDL_UpdateWindowSurface(view.window);
  else if (rows > 0)
    SDL_UpdateWindowSurfaceRects(view.window, &band, 1);
}

void show_title() {
  if (view.title_generation == screen_title_generation()) return;
  view.title_generation = screen_title_generation();
  SDL_SetWindowTitle(view.window, window_title(screen_title()));
}

void present() {
  show_title();
  uint64_t now = monotonic_us();
  bool changed = frame_outdated(view.frame, now) && frame_draw(view.frame, now);
  if (view.paint_all)
    paint(0, 0, true);
  else if (changed)
    paint(view.frame.changed_top, view.frame.changed_end, false);
  view.paint_all = false;
}

ViewRect window_place() {
  ViewRect place{};
  SDL_GetWindowPosition(view.window, &place.x, &place.y);
  SDL_GetWindowSize(view.window, &place.width, &place.height);
  return place;
}

void cover_display() {
  SDL_Rect display;
  if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(view.window), &display) != 0) return;
  if (SDL_GetWindowFlags(view.window) & SDL_WINDOW_FULLSCREEN_DESKTOP)
    SDL_SetWindowFullscreen(view.window, 0);
  SDL_SetWindowBordered(view.window, SDL_FALSE);
  SDL_SetWindowPosition(view.window, display.x, display.y);
  SDL_SetWindowSize(view.window, display.w, display.h);
  SDL_RaiseWindow(view.window);
}

void take_fullscreen_step(FullscreenStep step) {
  const ViewRect& windowed = view.fullscreen.windowed;
  switch (step) {
    case FullscreenStep::None:
      return;
    case FullscreenStep::Ask:
      SDL_SetWindowFullscreen(view.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
      break;
    case FullscreenStep::Cover:
      cover_display();
      break;
    case FullscreenStep::Leave:
      // The window manager puts the window back where it was.
      SDL_SetWindowFullscreen(view.window, 0);
      SDL_SetWindowSize(view.window, windowed.width, windowed.height);
      break;
    case FullscreenStep::Uncover:
      SDL_SetWindowBordered(view.window, SDL_TRUE);
      SDL_SetWindowSize(view.window, windowed.width, windowed.height);
      SDL_SetWindowPosition(view.window, windowed.x, windowed.y);
      break;
  }
  view.paint_all = true;
}

void toggle_fullscreen() {
  bool offers = desktop_offers_fullscreen(view.window);
  take_fullscreen_step(fullscreen_toggle(view.fullscreen, window_place(), offers, monotonic_us()));
}

// While the window manager was asked for full screen: granted, or it is
// time to cover the display instead.
void check_fullscreen() {
  if (view.fullscreen.mode != FullscreenMode::Asked) return;
  int width = 0, height = 0;
  desktop_window_size(view.window, &width, &height);
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(view.window), &bounds) != 0) return;
  ViewRect display = {bounds.x, bounds.y, bounds.w, bounds.h};
  take_fullscreen_step(fullscreen_check(view.fullscreen, width, height, display, monotonic_us()));
}

void take_input(const WindowInput& input) {
  switch (input.kind) {
    case WindowInputKind::Ascii:
      key_push(input.code);
      break;
    case WindowInputKind::Extended:
      key_push_extended(input.code);
      break;
    case WindowInputKind::CtrlBreak:
      raise_ctrl_break();
      break;
    case WindowInputKind::Fullscreen:
      toggle_fullscreen();
      break;
    case WindowInputKind::Snapshot:
      video_write_snapshot();
      break;
  }
}

void take_event(const SDL_Event& event) {
  if (event.type == SDL_WINDOWEVENT &&
      (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED))
    view.paint_all = true;
  view.inputs.clear();
  window_keys_event(view.keys, event, view.inputs);
  for (const WindowInput& input : view.inputs) take_input(input);
}

void take_requests() {
  if (!snapshot_requested) return;
  snapshot_requested = 0;
  video_write_snapshot();
}

// Presents what changed, then waits up to wait_ms, and no longer than
// until the next tick begins, for events and takes all that came.
void window_pump(int wait_ms) {
  take_requests();
  present();
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, pump_wait_ms(wait_ms, monotonic_us()))) {
    take_event(event);
    while (SDL_PollEvent(&event)) take_event(event);
  }
  take_requests();
  check_fullscreen();
  present();
  sound_idle();
}

void window_beep() {
  sound_beep();
}

void window_finish() {
  if (view.finished) return;
  view.finished = true;
  signal(SIGALRM, on_finish_watchdog);
  alarm(FINISH_SECONDS);
  sound_close();
  if (view.window) SDL_DestroyWindow(view.window);
  view.window = nullptr;
  SDL_Quit();
  alarm(0);
  const std::string& printed = stdout_since_clear();
  std::fwrite(printed.data(), 1, printed.size(), stdout);
  std::fflush(stdout);
}

const FrontendOps WINDOW_OPS = {"window", window_pump, monotonic_ticks, window_beep, window_finish, nullptr};

WindowSize opening_size() {
  SDL_Rect desktop;
  if (SDL_GetDisplayUsableBounds(0, &desktop) != 0) return OPENING_SIZES[0];
  for (const WindowSize& size : OPENING_SIZES)
    if (size.width <= desktop.w && size.height <= desktop.h) return size;
  return OPENING_SIZES[std::size(OPENING_SIZES) - 1];
}

bool open_window() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  // X11 takes the bands straight from shared memory; SDL would otherwise
  // pass them through OpenGL, which repaints the whole window for each.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  WindowSize size = opening_size();
  view.window = SDL_CreateWindow("KESTROVA", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                 size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!view.window) return false;
  view.paint_all = true;
  SDL_SetWindowMinimumSize(view.window, 320, 240);
  SDL_StartTextInput();
  return true;
}

void install_signals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = on_snapshot_signal;
  sigaction(SIGUSR1, &action, nullptr);
  action.sa_handler = on_interrupt_signal;
  sigaction(SIGINT, &action, nullptr);
  // A write past the file size limit fails (EFBIG) and is reported.
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int main() {
  install_signals();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A desktop program: the screen saver may start and the compositor stays on.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "KESTROVA");
  if (!open_window()) {
    std::fprintf(stderr, "kestrova-window: cannot open a window: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  std::atexit(on_unexpected_exit);
  frontend_install(&WINDOW_OPS);
  machine_reset(C80);
  int status = kestrova_main();
  window_finish();
  return status;
}
