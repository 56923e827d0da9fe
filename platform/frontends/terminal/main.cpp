// The terminal front end (the kestrova executable). The program runs on
// this thread; whenever it waits for a key the platform calls the pump,
// which shows what changed (text cells, or a picture of the graphics
// screen at most 30 times a second), turns the bytes typed into DOS keys,
// and sleeps in poll() until input, a signal or its deadline. The
// terminal is put back as it was however the process ends, and what the
// program printed on standard output since it last cleared its screen
// (its goodbye line) is then printed on the host's standard output.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/frontends/terminal/lib/terminal_cells.h"
#include "platform/frontends/terminal/lib/terminal_keys.h"
#include "platform/frontends/terminal/lib/terminal_picture.h"
#include "platform/frontends/terminal/lib/terminal_screen.h"
#include "platform/frontends/terminal/terminal_device.h"
#include "platform/kestrova_main.h"
#include "platform/pc.h"
#include "platform/pc_timer.h"
#include "platform/video.h"

extern char** environ;

namespace {

// Shortest time between two pictures of a changing graphics screen.
constexpr int PICTURE_INTERVAL_MS = 1000 / 30;

struct TerminalView {
  TermScreen screen;            // the text screen as the terminal shows it
  KeyDecoder keys;              // bytes of a key sequence not yet complete
  PictureEncoder pictures;      // pictures of the graphics screen
  BlockPicture cells;           // the graphics screen as character cells
  bool notice_shown;            // the terminal is too small and says so
  uint32_t text_generation;     // text_generation() of the text screen last drawn
  bool picture_shown;           // a picture of the graphics screen is on the terminal
  uint64_t picture_generation;  // video generation of that picture
  uint64_t picture_sent_ms;     // when it was sent
  uint64_t start_us;            // the BIOS tick count starts here
  bool finished;                // the terminal was put back and standard output printed
  std::string out;              // bytes on their way to the terminal
};
TerminalView view;

uint32_t terminal_ticks() {
  return ticks_in_us(device_now_us() - view.start_us);
}

int next_tick_wait_ms() {
  return ms_until_next_tick(device_now_us() - view.start_us);
}

bool too_small() {
  return device.columns < SCREEN_COLUMNS || device.rows < SCREEN_ROWS;
}

void flush_output() {
  if (view.out.empty()) return;
  device_write(view.out);
  view.out.clear();
}

void present_text(const VideoState& video) {
  if (view.picture_shown) {
    picture_remove(view.pictures, view.out);
    view.picture_shown = false;
    screen_forget(view.screen);
  }
  bool monochrome = video.text_mode == MONO;
  uint32_t generation = text_generation();
  if (view.screen.known && generation == view.text_generation && monochrome == view.screen.monochrome_mode)
    return;
  const uint8_t* cells = text_memory();
  if (cells) screen_draw_text(view.screen, cells, console_cursor(), monochrome, view.out);
  view.text_generation = generation;
}

void present_picture(const VideoState& video) {
  if (view.picture_shown && video.generation == view.picture_generation) return;
  uint64_t now = device_now_ms();
  if (view.picture_shown && now - view.picture_sent_ms < PICTURE_INTERVAL_MS) return;
  if (!view.picture_shown) {
    screen_hide_cursor(view.screen, view.out);
    view.out += "\033[0m\033[H\033[2J";
    screen_forget(view.screen);
    cells_forget(view.cells);
  }
  if (view.pictures.form == PictureForm::Blocks)
    cells_draw(view.cells, view.out);
  else
    picture_draw(view.pictures, view.out);
  view.picture_shown = true;
  view.picture_generation = video.generation;
  view.picture_sent_ms = now;
}

void present() {
  if (too_small()) {
    if (view.picture_shown) picture_remove(view.pictures, view.out);
    if (!view.notice_shown) screen_draw_notice(view.screen, device.columns, device.rows, view.out);
    view.notice_shown = true;
    view.picture_shown = false;
    return;
  }
  if (view.notice_shown) {
    view.notice_shown = false;
    screen_forget(view.screen);
  }
  const VideoState& video = video_state();
  if (video.kind == VideoKind::Text)
    present_text(video);
  else
    present_picture(video);
}

// A picture held back by the rate limit must still be sent in time.
int picture_wait_ms() {
  if (!view.picture_shown || video_state().kind == VideoKind::Text ||
      video_state().generation == view.picture_generation)
    return -1;
  uint64_t since = device_now_ms() - view.picture_sent_ms;
  return since >= PICTURE_INTERVAL_MS ? 0 : int(PICTURE_INTERVAL_MS - since);
}

void take_requests() {
  if (resize_requested) {
    resize_requested = 0;
    device_read_size();
    view.screen.terminal_columns = device.columns;
    picture_resize(view.pictures, device.columns, device.rows, device.cell_width, device.cell_height);
    cells_resize(view.cells, device.columns, device.rows, device.cell_width, device.cell_height);
    screen_forget(view.screen);
    view.notice_shown = false;
    view.picture_shown = false;
  }
  if (snapshot_requested) {
    snapshot_requested = 0;
    video_write_snapshot();
  }
}

// Turns what was typed into keys; true when any arrived.
bool take_keys() {
  std::string bytes = device_read();
  std::vector<DosKey> keys;
  key_decoder_feed(view.keys, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), device_now_ms(),
                   keys);
  for (const DosKey& key : keys) {
    if (key.kind == DosKeyKind::CtrlBreak)
      raise_ctrl_break();
    else if (key.kind == DosKeyKind::Extended)
      key_push_extended(key.code);
    else
      key_push(key.code);
  }
  return !keys.empty();
}

int shortest_wait(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

// Returns on input, on a signal, at the deadline, or when a new tick began:
// the program's timed work (blinking) then runs right at the tick.
void terminal_pump(int wait_ms) {
  uint64_t deadline = device_now_ms() + uint64_t(wait_ms > 0 ? wait_ms : 0);
  uint32_t tick = terminal_ticks();
  for (;;) {
    take_requests();
    present();
    flush_output();
    uint64_t now = device_now_ms();
    int wait = now >= deadline ? 0 : int(deadline - now);
    wait = shortest_wait(wait, key_decoder_wait_ms(view.keys, now));
    wait = shortest_wait(wait, picture_wait_ms());
    wait = shortest_wait(wait, next_tick_wait_ms());
    bool input = device_wait(wait);
    bool typed = (input || key_decoder_wait_ms(view.keys, device_now_ms()) >= 0) && take_keys();
    bool woken = wake_requested;
    wake_requested = 0;
    if (typed || woken || terminal_ticks() != tick || device_now_ms() >= deadline) break;
  }
  take_requests();
}

void terminal_beep() {
  view.out += '\a';
}

void terminal_finish() {
  if (view.finished) return;
  view.finished = true;
  flush_output();
  device_restore();
  const std::string& printed = stdout_since_clear();
  std::fwrite(printed.data(), 1, printed.size(), stdout);
  std::fflush(stdout);
  picture_release(view.pictures);
  cells_release(view.cells);
}

const FrontendOps TERMINAL_OPS = {"terminal",    terminal_pump,   terminal_ticks,
                                  terminal_beep, terminal_finish, nullptr};

}  // namespace

int main() {
  device_start();
  view.start_us = device_now_us();
  screen_setup(view.screen, device.columns, device.depth);
  key_decoder_reset(view.keys);
  picture_setup(view.pictures, device.picture_form, device.depth, environ);
  picture_resize(view.pictures, device.columns, device.rows, device.cell_width, device.cell_height);
  cells_setup(view.cells, device.depth);
  cells_resize(view.cells, device.columns, device.rows, device.cell_width, device.cell_height);
  frontend_install(&TERMINAL_OPS);
  machine_reset(device.depth == ColourDepth::None ? MONO : C80);
  std::atexit(terminal_finish);
  int status = kestrova_main();
  terminal_finish();
  return status;
}
