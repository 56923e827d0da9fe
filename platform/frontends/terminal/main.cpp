// The terminal front end (the kestrova executable). The program runs on
// this thread; whenever it waits for a key the platform calls the pump,
// which shows what changed (text cells, or a picture of the graphics
// screen at most 30 times a second), turns the bytes typed into DOS keys,
// and sleeps in poll() until input, a signal, the next tick or its
// deadline. Output never blocks: an update the terminal has not taken yet
// is finished first, and while it goes out no new one is made, so a
// picture that a newer one replaces is never sent and keys are read
// meanwhile. The terminal is put back as it was however the process ends,
// within a tenth of a second even when it takes no output, and what the
// program printed on standard output since it last cleared its screen (its
// goodbye line) is then printed on the host's standard output. When no key
// can come any more (the end of standard input, a terminal that hung up or
// went away) the program is told so and ends.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/frontends/terminal/lib/terminal_keys.h"
#include "platform/frontends/terminal/lib/terminal_link.h"
#include "platform/frontends/terminal/lib/terminal_picture.h"
#include "platform/frontends/terminal/lib/terminal_screen.h"
#include "platform/frontends/terminal/terminal_device.h"
#include "platform/frontends/terminal/terminal_terminfo.h"
#include "platform/kestrova_main.h"
#include "platform/pc.h"
#include "platform/pc_timer.h"
#include "platform/screen_title.h"
#include "platform/video.h"

namespace {

// Shortest time between two pictures of a changing graphics screen.
constexpr int PICTURE_INTERVAL_MS = 1000 / 30;
// The longest a tick lasts, rounded up.
const int ONE_TICK_MS = ms_until_next_tick(0);
// Ticks between two reports of the wake-ups (about a second).
constexpr uint32_t WAKEUP_REPORT_TICKS = 18;
// How long output still pending at the end may take to go out, and then the
// bytes that put the terminal back.
constexpr int FINAL_DRAIN_MS = 30, FINAL_RESTORE_MS = 40;

struct TerminalView {
  TermScreen screen;            // the text screen as the terminal shows it
  KeyDecoder keys;              // bytes of a key sequence not yet complete
  std::vector<uint32_t> scan;   // the scan-out for the picture
  bool notice_shown;            // the terminal is too small and says so
  uint32_t text_generation;     // text_generation() of the text screen last drawn
  bool picture_shown;           // a picture of the graphics screen is on the terminal
  uint64_t picture_generation;  // video generation of that picture
  uint64_t picture_sent_ms;     // when it was sent
  uint64_t start_us;            // the BIOS tick count starts here
  uint32_t title_generation;    // screen_title_generation() of the title last sent
  bool finished;                // the terminal was put back and standard output printed
  std::string out;              // the update being made
  std::string sending;          // the update going out
  size_t sent;                  // bytes of it the terminal took
  uint64_t idle_waits;          // sleeps with nothing to send, for KESTROVA_WAKEUPS
  uint64_t output_waits;        // sleeps until the terminal takes more output
  uint32_t wakeups_reported;    // tick of the last report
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

// The form the terminal's pictures take.
const PictureFormOps& picture_form() {
  return picture_form_ops(device.picture_form);
}

PictureTerminal picture_terminal() {
  return {device.columns, device.rows, device.cell_width, device.cell_height, device.depth};
}

bool output_busy() {
  return view.sent < view.sending.size();
}

// Sends what the terminal takes now; the update made last goes out once
// the one before it is through.
void flush_output() {
  if (!output_busy() && !view.out.empty()) {
    view.sending.swap(view.out);
    view.out.clear();
    view.sent = 0;
  }
  if (output_busy()) device_write_some(view.sending, &view.sent);
  device_note_output_cut(output_busy());
}

void remove_picture() {
  picture_form().remove(view.out);
  screen_clear_to_border(device.depth, view.out);
  view.picture_shown = false;
}

void present_text(const VideoState& video) {
  if (view.picture_shown) {
    remove_picture();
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
    screen_clear_to_border(device.depth, view.out);
    screen_forget(view.screen);
    picture_form().forget();
  }
  int width = 0, height = 0;
  video_scanout(view.scan, &width, &height);
  if (width > 0 && height > 0 && view.scan.size() >= size_t(width) * height)
    picture_form().draw(view.scan, width, height, view.out);
  view.picture_shown = true;
  view.picture_generation = video.generation;
  view.picture_sent_ms = now;
}

// The title names the frame on show while blinking.
void present_title() {
  if (screen_title_generation() == view.title_generation) return;
  view.title_generation = screen_title_generation();
  view.out += title_bytes(screen_title());
}

void present() {
  present_title();
  if (too_small()) {
    if (view.picture_shown) remove_picture();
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

// Fits the pictures to the terminal's size and form anew.
void refit_pictures() {
  picture_form().reset(view.out);  // what the form left in the terminal goes: ids start afresh
  picture_form().setup(picture_terminal());
  screen_forget(view.screen);
  view.notice_shown = false;
  view.picture_shown = false;
}

void take_requests() {
  if (resize_requested) {
    resize_requested = 0;
    device_read_size();
    view.screen.terminal_columns = device.columns;
    refit_pictures();
  }
  if (snapshot_requested) {
    snapshot_requested = 0;
    video_write_snapshot();
  }
}

// Turns what was typed into keys; true when any arrived.
bool take_keys() {
  std::string bytes = device_read();
  if (device.answers.awaiting && device_take_answers(bytes)) refit_pictures();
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

// With KESTROVA_WAKEUPS set to a file name, the sleeps so far (idle, and
// waiting for the terminal to take output) are written there about once a
// second and at the end; benchmarks count wake-ups with it.
void report_wakeups() {
  const char* path = std::getenv("KESTROVA_WAKEUPS");
  if (!path || !*path) return;
  view.wakeups_reported = terminal_ticks();
  if (FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "%llu %llu\n", (unsigned long long)view.idle_waits,
                 (unsigned long long)view.output_waits);
    std::fclose(file);
  }
}

// One update: what changed, wrapped for the terminal.
void present_update() {
  bool cursor_shown = view.screen.cursor_shown == 1;
  present();
  wrap_update(view.out, device.synchronized, cursor_shown, view.screen.cursor_shown == 1);
}

// Returns on input, on a signal, at the deadline, or when a new tick began:
// the program's timed work (blinking) then runs right at the tick. A wait
// longer than a tick (getch) has nothing due at ticks and sleeps through them.
void terminal_pump(int wait_ms) {
  uint64_t deadline = device_now_ms() + uint64_t(wait_ms > 0 ? wait_ms : 0);
  uint32_t tick = terminal_ticks();
  bool ticks_due = wait_ms <= ONE_TICK_MS;
  for (;;) {
    take_requests();
    if (!output_busy()) present_update();
    flush_output();
    uint64_t now = device_now_ms();
    int wait = now >= deadline ? 0 : int(deadline - now);
    wait = shortest_wait(wait, key_decoder_wait_ms(view.keys, now));
    if (!output_busy()) wait = shortest_wait(wait, picture_wait_ms());
    if (ticks_due) wait = shortest_wait(wait, next_tick_wait_ms());
    int ready = device_wait(wait, output_busy());
    if (wait != 0) (output_busy() ? view.output_waits : view.idle_waits)++;
    bool input = ready & WAIT_INPUT;
    bool typed = (input || key_decoder_wait_ms(view.keys, device_now_ms()) >= 0) && take_keys();
    if (terminal_ticks() - view.wakeups_reported >= WAKEUP_REPORT_TICKS) report_wakeups();
    bool woken = wake_requested;
    wake_requested = 0;
    bool new_tick = ticks_due && terminal_ticks() != tick;
    if (device.input_ended) raise_input_end();
    if (typed || woken || new_tick || device.input_ended || device_now_ms() >= deadline) break;
  }
  take_requests();
}

void terminal_beep() {
  view.out += '\a';
}

// A terminal that takes nothing holds the end up for FINAL_DRAIN_MS and
// FINAL_RESTORE_MS at most; the goodbye line then goes only where it fits.
void terminal_finish() {
  if (view.finished) return;
  view.finished = true;
  uint64_t drained_by = device_now_ms() + FINAL_DRAIN_MS;
  device_unblock_output();
  flush_output();
  if (output_busy()) device_drain(view.sending, view.sent, drained_by);
  view.sent = view.sending.size();
  device_drain(view.out, 0, drained_by);
  view.out.clear();
  uint64_t restored_by = device_now_ms() + FINAL_RESTORE_MS;
  device_restore(restored_by);
  report_wakeups();
  const std::string& printed = stdout_since_clear();
  if (device.stdout_on_terminal) {
    device_write_until(printed.data(), printed.size(), restored_by);
    device_release_output();
  } else {
    device_release_output();
    std::fwrite(printed.data(), 1, printed.size(), stdout);
    std::fflush(stdout);
  }
}

const FrontendOps TERMINAL_OPS = {"terminal",    terminal_pump,   terminal_ticks,
                                  terminal_beep, terminal_finish, nullptr};

}  // namespace

int main() {
  device_start();
  view.start_us = device_now_us();
  screen_setup(view.screen, device.columns, device.depth);
  key_decoder_reset(view.keys);
  view.keys.escape_ms = escape_time_ms(std::getenv("ESCDELAY"), std::getenv("SSH_CONNECTION"));
  for (int i = 0; terminfo_key_capability(i); i++)
    key_table_add_terminfo(terminfo_key_capability(i), terminfo_string(terminfo_key_capability(i)).c_str());
  picture_form().setup(picture_terminal());
  frontend_install(&TERMINAL_OPS);
  machine_reset(device.depth == ColourDepth::None ? MONO : C80);
  view.title_generation = screen_title_generation();
  std::atexit(terminal_finish);
  int status = kestrova_main();
  terminal_finish();
  return status;
}
