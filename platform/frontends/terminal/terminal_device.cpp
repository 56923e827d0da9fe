// The host terminal: termios raw mode (no echo, no line editing, no
// signals from keys: Ctrl-C arrives as byte 3), the alternate screen, the
// start-up queries (sixels, cell size, synchronized output), a second,
// non-blocking descriptor of the terminal for output, and the restore
// bytes prepared at start so that a signal handler can send them. Every
// signal whose default ends the process ends it here too, after the
// terminal was put back; SIGXFSZ is ignored, so that a write past the file
// size limit fails (EFBIG) and is reported like any other.
#include "platform/frontends/terminal/terminal_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/frontends/terminal/terminal_terminfo.h"
#include "platform/pc.h"

TerminalDevice device;
volatile sig_atomic_t resize_requested;
volatile sig_atomic_t snapshot_requested;
volatile sig_atomic_t wake_requested;

namespace {

// How long answers to the start-up queries are looked for in the input.
constexpr int QUERY_TIMEOUT_MS = 3000;

termios saved_mode;                              // the terminal's mode before start
char restore_bytes[256];                         // sent on the way out
size_t restore_length;                           // bytes in restore_bytes
volatile sig_atomic_t output_cut;                // the last write stopped inside a sequence
volatile sig_atomic_t shared_output_flags = -1;  // standard output's own flags while the end unblocks it
volatile sig_atomic_t hung_up;                   // SIGHUP came from a terminal that hung up
const char END_SEQUENCE[] = "\030\033\\";  // CAN ends a control sequence, ST a string (sixel, kitty, title)

// How long a signal that ends the process waits for the terminal to take
// the bytes that put it back.
constexpr int SIGNAL_RESTORE_MS = 40;
// How long the bytes sent at start may take to go out.
constexpr int START_WRITE_MS = 2000;

// Signals whose default ends the process (the real-time ones as well): the
// terminal is put back, then the signal takes its default course.
const int FATAL_SIGNALS[] = {SIGTERM, SIGQUIT,   SIGSEGV, SIGABRT, SIGBUS,   SIGFPE,
                             SIGILL,  SIGUSR2,   SIGALRM, SIGTRAP, SIGSYS,   SIGXCPU,
                             SIGPROF, SIGVTALRM, SIGPOLL, SIGPWR,  SIGSTKFLT};

// Only async-signal-safe calls: a signal handler sends the restore with it.
void write_until(int fd, const char* bytes, size_t length, uint64_t deadline_ms) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      uint64_t now = device_now_ms();
      if (now >= deadline_ms) return;  // the terminal takes nothing
      pollfd ready = {fd, POLLOUT, 0};
      if (poll(&ready, 1, int(deadline_ms - now)) < 0 && errno != EINTR) return;
      continue;
    }
    if (written <= 0) return;  // the terminal is gone
    bytes += written;
    length -= size_t(written);
  }
}

void wake() {
  char byte = 0;
  ssize_t ignored = write(device.wake_pipe[1], &byte, 1);
  (void)ignored;
}

void on_request_signal(int signal_number) {
  int saved_errno = errno;
  if (signal_number == SIGINT) raise_ctrl_break();
  if (signal_number == SIGWINCH) resize_requested = 1;
  if (signal_number == SIGUSR1) snapshot_requested = 1;
  wake_requested = 1;
  wake();
  errno = saved_errno;
}

void on_fatal_signal(int signal_number) {
  device_restore(device_now_ms() + SIGNAL_RESTORE_MS);
  device_release_output();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

bool terminal_hung_up() {
  pollfd fd = {device.term_fd, POLLIN, 0};
  return device.term_fd >= 0 && poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR));
}

// A terminal that hung up ends the program as the end of input does, its
// settings written; SIGHUP sent by hand ends it as the other signals do.
void on_hangup_signal(int signal_number) {
  int saved_errno = errno;
  if (!terminal_hung_up()) {
    on_fatal_signal(signal_number);
    return;
  }
  hung_up = 1;
  wake_requested = 1;
  wake();
  errno = saved_errno;
}

void install_signals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = on_request_signal;
  for (int signal_number : {SIGINT, SIGWINCH, SIGUSR1}) sigaction(signal_number, &action, nullptr);
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_RESETHAND;
  for (int signal_number : FATAL_SIGNALS) sigaction(signal_number, &action, nullptr);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; signal_number++)
    sigaction(signal_number, &action, nullptr);
  action.sa_handler = on_hangup_signal;
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void make_wake_pipe() {
  if (pipe(device.wake_pipe) != 0) {
    device.wake_pipe[0] = device.wake_pipe[1] = -1;
    return;
  }
  for (int fd : device.wake_pipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

void enter_raw_mode() {
  termios raw = saved_mode;
  raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~tcflag_t(OPOST);
  raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(device.term_fd, TCSANOW, &raw);
}

bool starts_with(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The process's environment as picture detection reads it.
PictureEnvironment host_environment() {
  PictureEnvironment environment;
  for (char** entry = environ; entry && *entry; entry++) environment.push_back(*entry);
  return environment;
}

// The terminal to draw on, through a descriptor of its own, so that making
// it non-blocking leaves the shell's descriptor of the terminal as it was:
// standard output's terminal, else the controlling one (standard output
// into a pipe or a file). A terminal the user may not open by its name
// (another user's, as after setpriv) is reached as the controlling one, or
// else through standard output itself, which then blocks.
int open_terminal() {
  const int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  if (!isatty(STDOUT_FILENO)) return open("/dev/tty", flags);
  const char* name = ttyname(STDOUT_FILENO);
  int fd = name ? open(name, flags) : -1;
  if (fd >= 0) return fd;
  fd = open("/dev/tty", flags);
  struct stat own = {};
  struct stat controlling = {};
  if (fd >= 0 && fstat(STDOUT_FILENO, &own) == 0 && fstat(fd, &controlling) == 0 &&
      own.st_rdev == controlling.st_rdev)
    return fd;
  if (fd >= 0) close(fd);
  return STDOUT_FILENO;
}

void open_devices() {
  device.term_fd = open_terminal();
  device.is_terminal = device.term_fd >= 0 && isatty(device.term_fd);
  if (!device.is_terminal && device.term_fd > STDERR_FILENO) close(device.term_fd);
  if (!device.is_terminal) device.term_fd = -1;
  device.out_fd = device.is_terminal ? device.term_fd : STDOUT_FILENO;
  device.in_fd = STDIN_FILENO;
  device.keys_from_terminal = device.is_terminal && isatty(STDIN_FILENO);
  device.stdout_on_terminal = device.is_terminal && isatty(STDOUT_FILENO);
}

void send_queries() {
  // The Linux console takes the "$" of DECRQM for the end of the sequence
  // and prints the "p"; it has no synchronized output anyway.
  std::string queries = answer_queries(device.cell_width == 0, !starts_with(std::getenv("TERM"), "linux"));
  device_write_until(queries.data(), queries.size(), device_now_ms() + START_WRITE_MS);
  answers_start(device.answers);
  device.queries_sent_ms = device_now_ms();
}

bool wants_meta_as_escape() {
  return starts_with(std::getenv("TERM"), "xterm") && device.picture_form != PictureForm::Kitty;
}

void prepare_restore_bytes(const std::string& leave_screen) {
  std::string bytes = "\033[0m\033[?2026l";
  picture_form_ops(device.picture_form).reset(bytes);
  if (wants_meta_as_escape()) bytes += "\033[?1036l";
  bytes += leave_screen.empty() ? "\033[H\033[2J" : leave_screen;
  bytes += "\033[?25h";
  bytes += TITLE_POP;
  restore_length = std::min(bytes.size(), sizeof restore_bytes);
  std::memcpy(restore_bytes, bytes.data(), restore_length);
}

}  // namespace

void device_start() {
  open_devices();
  make_wake_pipe();
  terminfo_load();
  device.depth = colour_depth_for(std::getenv("COLORTERM"), terminfo_colours());
  device_read_size();
  if (device.is_terminal && tcgetattr(device.term_fd, &saved_mode) == 0) {
    enter_raw_mode();
    device.started = true;
  }
  device.in_tmux = std::getenv("TMUX") != nullptr;
  device.picture_form = detect_picture_form(host_environment(), device.answers);
  device.synchronized = !terminfo_string("Sync").empty();
  prepare_restore_bytes(terminfo_string("rmcup"));
  install_signals();
  // The answers come with the keys: not asked for when nothing reads them.
  if (device.keys_from_terminal) send_queries();
  std::string enter = terminfo_string("smcup");
  if (wants_meta_as_escape()) enter += "\033[?1036h";
  enter += TITLE_PUSH;
  enter += "\033[0m\033[H\033[2J";
  device_write_until(enter.data(), enter.size(), device_now_ms() + START_WRITE_MS);
}

bool device_take_answers(const std::string& input) {
  if (!device.answers.awaiting) return false;
  if (!answers_feed(device.answers, input)) {
    if (device_now_ms() - device.queries_sent_ms > QUERY_TIMEOUT_MS) device.answers.awaiting = false;
    return false;
  }
  const TerminalAnswers& answers = device.answers;
  if (answers.synchronized >= 0) device.synchronized = answers.synchronized == 1 || device.synchronized;
  bool changed = false;
  if (answers.cell_width > 0 && device.cell_width == 0) {
    device.cell_width = answers.cell_width;
    device.cell_height = answers.cell_height;
    changed = true;
  }
  PictureForm form = detect_picture_form(host_environment(), answers);
  if (form != device.picture_form) {
    device.picture_form = form;
    prepare_restore_bytes(terminfo_string("rmcup"));
    changed = true;
  }
  return changed;
}

// Never waits for the output to drain: a terminal that takes nothing gets
// its mode back all the same. From the background the writes and tcsetattr
// would stop the process (SIGTTOU) instead.
bool device_restore(uint64_t deadline_ms) {
  if (device.restored) return false;
  device.restored = true;
  signal(SIGTTOU, SIG_IGN);
  device_unblock_output();
  if (output_cut) write_until(device.out_fd, END_SEQUENCE, sizeof END_SEQUENCE - 1, deadline_ms);
  write_until(device.out_fd, restore_bytes, restore_length, deadline_ms);
  if (!device.started) return true;
  // Keys typed on a terminal the keys did not come from would reach the shell.
  if (!device.keys_from_terminal) tcflush(device.term_fd, TCIFLUSH);
  tcsetattr(device.term_fd, TCSANOW, &saved_mode);
  return true;
}

// Standard output itself, when the terminal could not be opened anew, is
// shared with the shell: only the end makes it non-blocking.
void device_unblock_output() {
  if (!device.is_terminal || device.out_fd != STDOUT_FILENO || shared_output_flags >= 0) return;
  int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK)) return;
  shared_output_flags = flags;
  fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
}

void device_release_output() {
  if (shared_output_flags < 0) return;
  fcntl(STDOUT_FILENO, F_SETFL, int(shared_output_flags));
  shared_output_flags = -1;
}

void device_write_until(const char* bytes, size_t length, uint64_t deadline_ms) {
  write_until(device.out_fd, bytes, length, deadline_ms);
}

void device_read_size() {
  winsize size{};
  device.columns = 80;
  device.rows = 25;
  if (ioctl(device.out_fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return;
  device.columns = size.ws_col;
  device.rows = size.ws_row;
  int cell_width = size.ws_xpixel / size.ws_col, cell_height = size.ws_ypixel / size.ws_row;
  if (cell_width > 0 && cell_height > 0 && cell_width <= MAX_CELL_PIXELS && cell_height <= MAX_CELL_PIXELS) {
    device.cell_width = cell_width;
    device.cell_height = cell_height;
  }
}

bool device_write_some(const std::string& bytes, size_t* sent) {
  while (*sent < bytes.size()) {
    ssize_t written = write(device.out_fd, bytes.data() + *sent, bytes.size() - *sent);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (written <= 0) {  // the terminal is gone: no key can come from it either
      *sent = bytes.size();
      if (device.is_terminal) device.input_ended = true;
      return false;
    }
    *sent += size_t(written);
  }
  return true;
}

void device_drain(const std::string& bytes, size_t sent, uint64_t deadline) {
  while (sent < bytes.size() && device_write_some(bytes, &sent) && sent < bytes.size()) {
    uint64_t now = device_now_ms();
    if (now >= deadline) break;
    pollfd fd = {device.out_fd, POLLOUT, 0};
    poll(&fd, 1, int(deadline - now));
  }
  device_note_output_cut(sent < bytes.size());
}

void device_note_output_cut(bool cut) {
  output_cut = cut;
}

int device_wait(int timeout_ms, bool want_output) {
  // Once input has ended only signals, output and the timeout end a wait.
  pollfd fds[3] = {{device.input_ended ? -1 : device.in_fd, POLLIN, 0},
                   {device.wake_pipe[0], POLLIN, 0},
                   {want_output ? device.out_fd : -1, POLLOUT, 0}};
  int ready = poll(fds, 3, timeout_ms);
  if (hung_up) device.input_ended = true;
  if (ready <= 0) return 0;
  if (fds[1].revents & POLLIN) {
    char drain[64];
    while (read(device.wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  int result = fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL) ? WAIT_INPUT : 0;
  if (fds[2].revents & (POLLOUT | POLLHUP | POLLERR)) result |= WAIT_OUTPUT;
  return result;
}

std::string device_read() {
  std::string bytes;
  char buffer[512];
  for (;;) {
    pollfd fd = {device.in_fd, POLLIN, 0};
    if (device.input_ended || poll(&fd, 1, 0) <= 0) break;
    if (fd.revents & POLLNVAL) device.input_ended = true;
    if (!(fd.revents & (POLLIN | POLLHUP | POLLERR))) break;
    ssize_t count = read(device.in_fd, buffer, sizeof buffer);
    // The end, or a terminal hung up (EIO): no key can come any more.
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
      device.input_ended = true;
    if (count <= 0) break;
    bytes.append(buffer, size_t(count));
    if (size_t(count) < sizeof buffer) break;
  }
  return bytes;
}

uint64_t device_now_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
}

uint64_t device_now_ms() {
  return device_now_us() / 1000;
}
