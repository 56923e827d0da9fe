// The headless front end. The program (or a test's function) runs in a
// thread of its own and the test thread and the program thread take turns:
// one mutex and one condition variable pass a turn token, so exactly one of
// them runs at any time and each sees what the other wrote.
//
// Input is a timeline. Keys queued ahead of the first tick advance count as
// typed when the program is handed the turn: they go straight into the
// keyboard buffer (as far as it holds them). When the program then waits
// for a key with nothing typed, the next tick advance is applied, and the
// keys behind it are typed at its next look, and so on; with the queue used
// up the program is idle and the turn goes back to the test.
//
// "Waiting" is told apart from a mere look at the keyboard (flush_keys, a
// single kbhit between two drawing steps): the program waits when it looks
// for a key again and nothing on the machine changed since its last look.
// A program that changes something at every look counts as waiting after
// BUSY_LOOK_LIMIT looks, so a test always gets its turn back.
#include "platform/frontends/headless/headless.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/kestrova_main.h"
#include "platform/machine.h"
#include "platform/pc.h"

constexpr int BUSY_LOOK_LIMIT = 100;
constexpr int STOPPED_STATUS = -1;  // exit status of a program ended by headless_stop
constexpr int64_t SECONDS_PER_DAY = 86400;

enum class InputKind : uint8_t {
  Key,       // one ASCII code
  Extended,  // 0 then a scan code
  Ticks,     // an advance of the tick counter
};

struct QueuedInput {
  InputKind kind;  // what it is
  uint32_t value;  // the code, the scan code or the number of ticks
};

enum class Turn : uint8_t { Test, Program };

// Thrown on the program thread by program_exit and headless_stop, caught at
// the thread's top.
struct ProgramEnd {
  int status;  // the exit status
};

struct Headless {
  std::deque<QueuedInput> queue;  // input not yet typed or applied
  uint32_t ticks;                 // the BIOS tick counter
  int64_t clock_seconds;          // the fake host clock, seconds since 1 January 1970
  std::thread program;            // the program thread, joinable until it is joined
  std::thread::id program_id;     // its id, set by the thread itself
  bool finished;                  // the program's function has ended
  bool stop_requested;            // headless_stop wants the program ended
  int exit_status;                // status of the last program that ended
  std::exception_ptr failure;     // an exception that escaped the program's function
  Turn turn;                      // who runs
  uint64_t last_seen_activity;    // machine_activity() at the program's last look
  int busy_looks;                 // looks in a row that found the machine changed
};
static Headless headless = {{}, 0, 0, {}, {}, true, false, 0, nullptr, Turn::Test, 0, 0};
static std::mutex turn_mutex;
static std::condition_variable turn_changed;

// Ends a program still waiting when the test process ends, so that its
// thread is joined before the statics go.
struct StopAtExit {
  ~StopAtExit() { headless_stop(); }
};
static StopAtExit stop_at_exit;

static bool on_program_thread() {
  return std::this_thread::get_id() == headless.program_id;
}

// Keys up to the next tick advance go into the keyboard buffer.
static void type_queued_keys() {
  while (!headless.queue.empty()) {
    const QueuedInput& next = headless.queue.front();
    if (next.kind == InputKind::Ticks) return;
    int room = KEY_BUFFER_BYTES - key_waiting();
    if (room < (next.kind == InputKind::Extended ? 2 : 1)) return;
    if (next.kind == InputKind::Key)
      key_push((uint8_t)next.value);
    else
      key_push_extended((uint8_t)next.value);
    headless.queue.pop_front();
  }
}

// The tick advance at the front of the queue. The keys behind it are typed
// at the program's next look, so it first sees the time pass with no key.
static bool apply_queued_ticks() {
  if (headless.queue.empty() || headless.queue.front().kind != InputKind::Ticks) return false;
  headless.ticks += headless.queue.front().value;
  headless.queue.pop_front();
  return true;
}

static void give_turn(Turn turn, std::unique_lock<std::mutex>& lock) {
  headless.turn = turn;
  turn_changed.notify_all();
  Turn other = turn == Turn::Test ? Turn::Program : Turn::Test;
  turn_changed.wait(lock, [other] { return headless.turn == other; });
}

// The program waits with nothing queued: the test gets the turn.
static void go_idle() {
  {
    std::unique_lock<std::mutex> lock(turn_mutex);
    give_turn(Turn::Test, lock);
  }
  if (headless.stop_requested) throw ProgramEnd{STOPPED_STATUS};
  headless.last_seen_activity = machine_activity();
  headless.busy_looks = 0;
  type_queued_keys();
}

// A look that finds the machine changed since the last one: the program is
// still busy drawing.
static bool program_busy() {
  uint64_t now = machine_activity();
  bool changed = now != headless.last_seen_activity;
  headless.last_seen_activity = now;
  if (changed && headless.busy_looks < BUSY_LOOK_LIMIT) {
    headless.busy_looks++;
    return true;
  }
  headless.busy_looks = 0;
  return false;
}

// A test calling the program's functions on its own thread: the queue is
// used at once, and a getch with nothing queued is the test's mistake.
static void pump_on_test_thread() {
  type_queued_keys();
  if (key_waiting() || apply_queued_ticks()) return;
  if (console_in_getch())
    throw std::logic_error(
        "getch waits on the test thread and no key is queued (called outside headless_run, or while a "
        "program waits)");
}

static void headless_pump(int) {
  if (!on_program_thread()) {
    pump_on_test_thread();
    return;
  }
  type_queued_keys();
  if (key_waiting() || ctrl_break_pending() || program_busy()) return;
  if (!apply_queued_ticks()) go_idle();
}

static uint32_t headless_ticks_now() {
  return headless.ticks;
}
static void headless_beep() {}
static void headless_shutdown() {}
[[noreturn]] static void headless_exit(int status) {
  throw ProgramEnd{status};
}

static const FrontendOps HEADLESS_FRONTEND = {"headless",    headless_pump,     headless_ticks_now,
                                              headless_beep, headless_shutdown, headless_exit};

static void fake_clock_now(HostDateTime* now) {
  int64_t seconds = headless.clock_seconds;
  int64_t days = seconds >= 0 ? seconds / SECONDS_PER_DAY : (seconds - SECONDS_PER_DAY + 1) / SECONDS_PER_DAY;
  int64_t of_day = seconds - days * SECONDS_PER_DAY;
  civil_from_days(days, &now->year, &now->month, &now->day);
  now->hour = (int)(of_day / 3600);
  now->minute = (int)(of_day / 60 % 60);
  now->second = (int)(of_day % 60);
  now->hundredths = 0;
}

void headless_set_clock(int year, int month, int day, int hour, int minute, int second) {
  headless.clock_seconds =
      days_from_civil(year, month, day) * SECONDS_PER_DAY + hour * 3600 + minute * 60 + second;
}

void headless_advance_clock(int seconds) {
  headless.clock_seconds += seconds;
}

void headless_start(int text_mode) {
  headless_stop();
  headless.queue.clear();
  headless.ticks = 0;
  headless.exit_status = 0;
  headless.failure = nullptr;
  headless_set_clock(1993, 6, 15, 12, 0, 0);
  frontend_install(&HEADLESS_FRONTEND);
  set_host_clock(fake_clock_now);
  machine_reset(text_mode);
}

void headless_keys(const std::string& ascii) {
  for (char byte : ascii) headless_key((uint8_t)byte);
}

void headless_key(uint8_t code) {
  headless.queue.push_back({InputKind::Key, code});
}

void headless_ext(uint8_t scan) {
  headless.queue.push_back({InputKind::Extended, scan});
}

void headless_ticks(uint32_t count) {
  headless.queue.push_back({InputKind::Ticks, count});
}

void headless_ctrl_break() {
  raise_ctrl_break();
}

static void join_finished_program() {
  if (!headless.finished || !headless.program.joinable()) return;
  headless.program.join();
  headless.program_id = {};
  if (headless.failure) {
    std::exception_ptr failure = headless.failure;
    headless.failure = nullptr;
    std::rethrow_exception(failure);
  }
}

// The test hands the turn to the program and waits for it back.
static bool hand_over() {
  type_queued_keys();
  {
    std::unique_lock<std::mutex> lock(turn_mutex);
    give_turn(Turn::Program, lock);
  }
  join_finished_program();
  return !headless.finished;
}

static void program_thread_main(std::function<int()> body) {
  {
    std::lock_guard<std::mutex> lock(turn_mutex);
    headless.program_id = std::this_thread::get_id();
  }
  int status = 0;
  try {
    status = body();
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (...) {
    headless.failure = std::current_exception();
    status = STOPPED_STATUS;
  }
  std::lock_guard<std::mutex> lock(turn_mutex);
  headless.finished = true;
  headless.exit_status = status;
  headless.turn = Turn::Test;
  turn_changed.notify_all();
}

static bool run_in_program_thread(std::function<int()> body) {
  headless_stop();
  headless.finished = false;
  headless.stop_requested = false;
  headless.busy_looks = 0;
  headless.last_seen_activity = machine_activity();
  type_queued_keys();
  std::unique_lock<std::mutex> lock(turn_mutex);
  headless.turn = Turn::Program;
  headless.program = std::thread(program_thread_main, std::move(body));
  turn_changed.wait(lock, [] { return headless.turn == Turn::Test; });
  lock.unlock();
  join_finished_program();
  return !headless.finished;
}

bool headless_run_program() {
  return run_in_program_thread([] { return kestrova_main(); });
}

// While a program waits, a function runs at once on the test thread (to
// look at or prepare the machine) and the program goes on waiting.
bool headless_run(std::function<void()> body) {
  if (headless_running()) {
    body();
    return true;
  }
  return run_in_program_thread([body = std::move(body)] {
    body();
    return 0;
  });
}

bool headless_continue() {
  if (!headless_running()) return false;
  return hand_over();
}

bool headless_running() {
  return headless.program.joinable() && !headless.finished;
}

int headless_exit_status() {
  return headless.exit_status;
}

void headless_stop() {
  if (!headless.program.joinable()) return;
  if (!headless.finished) {
    headless.stop_requested = true;
    std::unique_lock<std::mutex> lock(turn_mutex);
    give_turn(Turn::Program, lock);
  }
  headless.program.join();
  headless.program_id = {};
  headless.stop_requested = false;
  headless.failure = nullptr;
}

static bool on_screen(int column, int row) {
  return column >= 1 && column <= 80 && row >= 1 && row <= 25;
}

char headless_char(int column, int row) {
  if (!on_screen(column, row)) return 0;
  return (char)text_memory()[((row - 1) * 80 + column - 1) * 2];
}

uint8_t headless_attr(int column, int row) {
  if (!on_screen(column, row)) return 0;
  return text_memory()[((row - 1) * 80 + column - 1) * 2 + 1];
}

std::string headless_row(int row) {
  std::string text;
  if (!on_screen(1, row)) return text;
  for (int column = 1; column <= 80; column++) text.push_back(headless_char(column, row));
  return text;
}

std::string headless_screen() {
  std::string screen;
  for (int row = 1; row <= 25; row++) {
    if (row > 1) screen.push_back('\n');
    screen += headless_row(row);
  }
  return screen;
}

std::string headless_stdout() {
  return stdout_transcript();
}

int headless_beeps() {
  return console_beeps();
}

uint32_t headless_now_ticks() {
  return headless.ticks;
}
