// The desktop window front end (the kestrova-window executable). The
// program runs on this thread; whenever it waits for a key the platform
// calls the pump, which draws a new frame when the screen changed, paints
// it into the window at 4:3 with sharp pixels when its pixels changed, and
// waits in SDL's event queue until an event, its deadline or the next tick
// of the PC timer, whichever comes first. The window's title is the
// screen title the program sets (the image on show while blinking). Drawing only happens here, between
// two steps of the program, so a page flip or a copy of a whole image
// always reaches the window whole. Closing the window is a Ctrl-Break;
// once the program ends the window closes and what the program printed on
// standard output since it last cleared its screen (its goodbye line) is
// printed on the host's standard output.
#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/frontends/window/lib/window_frame.h"
#include "platform/frontends/window/lib/window_fullscreen.h"
#include "platform/frontends/window/lib/window_keys.h"
#include "platform/frontends/window/window_desktop.h"
#include "platform/frontends/window/window_sound.h"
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
  SDL_Window* window;                 // the desktop window
  SDL_Renderer* renderer;             // paints it
  SDL_Texture* texture;               // the frame, at the screen's own size
  int texture_width, texture_height;  // that size
  WindowFrame frame;                  // the emulated screen as last drawn
  WindowKeys keys;                    // key presses whose text is dropped
  std::vector<WindowInput> inputs;    // what the events of one pump stood for
  Fullscreen fullscreen;              // full screen or not, and the window's place before
  uint32_t title_generation;          // screen_title_generation() the title shows
  bool paint_needed;                  // a new frame, or the window was resized or uncovered
  bool finished;                      // the window was closed and standard output printed
};
WindowView view;

// Set by SIGUSR1: a snapshot is due.
volatile sig_atomic_t snapshot_requested = 0;

void on_snapshot_signal(int) {
  snapshot_requested = 1;
}

void upload_frame() {
  const WindowFrame& frame = view.frame;
  if (!view.texture || view.texture_width != frame.width || view.texture_height != frame.height) {
    if (view.texture) SDL_DestroyTexture(view.texture);
    view.texture = SDL_CreateTexture(view.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     frame.width, frame.height);
    if (!view.texture) return;
    SDL_SetTextureScaleMode(view.texture, SDL_ScaleModeNearest);
    view.texture_width = frame.width;
    view.texture_height = frame.height;
  }
  SDL_UpdateTexture(view.texture, nullptr, frame.pixels.data(), frame.width * int(sizeof(uint32_t)));
}

void paint() {
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(view.renderer, &width, &height);
  ViewRect fit = fit_screen(width, height);
  SDL_Rect target = {fit.x, fit.y, fit.width, fit.height};
  SDL_SetRenderDrawColor(view.renderer, 0, 0, 0, 255);
  SDL_RenderClear(view.renderer);
  if (view.texture) SDL_RenderCopy(view.renderer, view.texture, nullptr, &target);
  SDL_RenderPresent(view.renderer);
  view.paint_needed = false;
}

void show_title() {
  if (view.title_generation == screen_title_generation()) return;
  view.title_generation = screen_title_generation();
  SDL_SetWindowTitle(view.window, window_title(screen_title()));
}

void present() {
  show_title();
  uint64_t now = monotonic_us();
  if (frame_outdated(view.frame, now) && frame_draw(view.frame, now)) {
    upload_frame();
    view.paint_needed = true;
  }
  if (view.paint_needed) paint();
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
  view.paint_needed = true;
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
    view.paint_needed = true;
  if (event.type == SDL_RENDER_TARGETS_RESET) view.frame.drawn = false;  // the texture is uploaded again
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
  sound_close();
  if (view.texture) SDL_DestroyTexture(view.texture);
  if (view.renderer) SDL_DestroyRenderer(view.renderer);
  if (view.window) SDL_DestroyWindow(view.window);
  view.texture = nullptr;
  view.renderer = nullptr;
  view.window = nullptr;
  SDL_Quit();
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

SDL_Renderer* make_renderer(SDL_Window* window) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  return renderer;
}

bool open_window() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  WindowSize size = opening_size();
  view.window = SDL_CreateWindow("KESTROVA", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                 size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!view.window) return false;
  view.renderer = make_renderer(view.window);
  if (!view.renderer) return false;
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
}

}  // namespace

int main() {
  install_signals();
  // A desktop program: the screen saver may start and the compositor stays on.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "KESTROVA");
  if (!open_window()) {
    std::fprintf(stderr, "kestrova-window: cannot open a window: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  frontend_install(&WINDOW_OPS);
  machine_reset(C80);
  std::atexit(window_finish);
  int status = kestrova_main();
  window_finish();
  return status;
}
