// The desktop window front end (the kestrova-window executable). The
// program runs on this thread; whenever it waits for a key the platform
// calls the pump, which draws a new frame when the screen changed, paints
// it into the window at 4:3 with sharp pixels, and waits in SDL's event
// queue until an event or its deadline. Drawing only happens here, between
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
#include "platform/frontends/window/lib/window_keys.h"
#include "platform/frontends/window/window_sound.h"
#include "platform/kestrova_main.h"
#include "platform/pc.h"
#include "platform/pc_timer.h"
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
  bool paint_needed;                  // a new frame, or the window was resized or uncovered
  bool finished;                      // the window was closed and standard output printed
};
WindowView view;

// Set by SIGUSR1: a snapshot is due.
volatile sig_atomic_t snapshot_requested = 0;

void on_snapshot_signal(int) {
  snapshot_requested = 1;
}

uint64_t now_ms() {
  return SDL_GetTicks64();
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

void present() {
  uint64_t now = now_ms();
  if (frame_outdated(view.frame, now)) {
    frame_draw(view.frame, now);
    upload_frame();
    view.paint_needed = true;
  }
  if (view.paint_needed) paint();
}

void toggle_fullscreen() {
  bool full = SDL_GetWindowFlags(view.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(view.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  view.paint_needed = true;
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

// Presents what changed, then waits up to wait_ms (less while a cursor
// blinks) for events and takes all that came.
void window_pump(int wait_ms) {
  take_requests();
  present();
  int wait = wait_ms > 0 ? wait_ms : 0;
  int blink = frame_wait_ms(now_ms());
  if (blink >= 0 && blink < wait) wait = blink;
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, wait)) {
    take_event(event);
    while (SDL_PollEvent(&event)) take_event(event);
  }
  take_requests();
  if (view.paint_needed) present();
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
