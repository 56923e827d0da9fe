// The program's outermost control. Start-up allocates the three image-sized
// buffers, gives the shared state its first values, installs the
// critical-error and Ctrl-Break handlers and starts the calendar upkeep;
// then the settings are read, the adapter selected and the main screen
// drawn. The main loop never waits: each pass hands the keyboard to the
// handler of the current ProgramMode and acts on its "left the mode"
// result, until Quit. Quit asks before unsaved Source work is given up and
// writes the settings back, showing the disk error when it cannot (the exit
// status is then 1); Ctrl-Break ends the program through shutdown_program
// without writing them. When no key can come any more (the end of input)
// the program ends as Quit would, without a question or an alert nobody
// could answer.
#include "core/program.h"

#include "commands/align_command.h"
#include "commands/display_command.h"
#include "commands/image_io.h"
#include "commands/pc_setup.h"
#include "core/calendar.h"
#include "core/disk_errors.h"
#include "core/screen_layout.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "display/blink.h"
#include "display/display_screen.h"
#include "display/render.h"
#include "images/alignment.h"
#include "images/file_listing.h"
#include "images/image_files.h"
#include "measure/crosshair.h"
#include "measure/display_keys.h"
#include "measure/markers.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/kestrova_main.h"
#include "platform/key_codes.h"
#include "platform/pc.h"
#include "tui/alert.h"
#include "tui/main_screen.h"
#include "tui/windows.h"

// The command of each menu-bar item, in the order of the labels.
void (*const menu_commands[5])() = {image_io_command, display_command, align_command, pc_setup_command,
                                    quit_command};

// Directory entries that fit in WorkBuffer: 1440.
static constexpr uint16_t DIR_ENTRIES = WORK_BUFFER_BYTES / sizeof(DirEntry);

static const char* const CONFIG_ALERT =
    "The configuration file KESTROVA.CFG was either not found or was damaged.  "
    "All parameters will be initialized to default values.";
static const char* const GRAPHICS_ALERT =
    "The graphics routines did not detect a suitable graphics format.  "
    "Try using the PC command to indicate the graphics capability of your PC.";

static void set_start_values() {
  box_size = 5;
  cursor_x = 95;
  cursor_y = 82;
  const float pivot_x = 96.0f, base_y = 82.0f, angle_x = 191.0f;
  ref_pivot_x = src_pivot_x = pivot_x;
  ref_pivot_y = src_pivot_y = base_y;
  ref_angle_x = src_angle_x = angle_x;
  ref_angle_y = src_angle_y = base_y;
  quit_requested = 0;
  ProgramMode = MODE_MENU;
  graphics_started = 0;
  vga256_installed = 0;
}

void install_program_hooks() {
  disk_error_alert = show_alert;
  leave_graphics_hook = leave_graphics;
  menu_table = menu_commands;
}

static int end_of_input();

int16_t init_program() {
  install_program_hooks();
  set_start_values();
  reference_frame = (uint8_t*)dos_alloc(FRAME_BYTES);
  source_frame = (uint8_t*)dos_alloc(FRAME_BYTES);
  WorkBuffer = (uint8_t*)dos_alloc(WORK_BUFFER_BYTES);
  DIR_CAPACITY = DIR_ENTRIES;
  // Known before the text screen is set up, so that a Ctrl-Break during
  // start-up restores the mode that was on the screen.
  TextInfo info;
  gettextinfo(&info);
  text_mode_at_start = info.currmode;
  install_critical_error_handler();
  ctrlbrk(shutdown_program);
  on_input_end(end_of_input);
  start_calendar();
  dos_remove_stale_temporaries();
  return reference_frame && source_frame && WorkBuffer;
}

// Quit asks first while the Source holds work not saved.
void quit_command() {
  if (confirm_unsaved_source("Quit Anyway", SCAN_ALT_Q)) quit_requested = 1;
}

// The settings are written at Quit; a failure is shown, never dropped. 1
// when they were written.
static int16_t save_settings_at_quit() {
  if (write_settings()) return 1;
  snprintf(message_buffer, sizeof message_buffer, "An Error occurred while Saving \"%s\".", SETTINGS_FILE);
  report_disk_error(message_buffer);
  return 0;
}

// The end of input: the settings are written and the screen restored; a
// failure to write them is printed after the goodbye line. The exit status.
static int end_of_input() {
  int16_t saved = write_settings();
  shutdown_program();
  if (!saved) std_printf("An Error occurred while Saving \"%s\".\n", SETTINGS_FILE);
  return saved ? 0 : 1;
}

int shutdown_program() {
  if (graphics_started) closegraph();
  textmode(text_mode_at_start);
  clrscr();
  cursor_on();
  std_printf("Bye from KESTROVA.EXE\n");
  return 0;
}

// Back from the cross-hair or the markers to the plain display.
static void back_to_display() {
  ProgramMode = MODE_DISPLAY;
  show_prompt_line(MODE_DISPLAY);
  show_contrast_status(CONTRAST_STATUS_LINE, 1);
  show_smoothing_status(SMOOTHING_STATUS_LINE, 1);
}

// Lines of the Status window kept for host notices (one per log line).
static char host_notices[LOG_CAPACITY][96];
static int next_host_notice;

// A problem the host met (a failed snapshot) goes into the Status window.
static void show_host_notice() {
  const char* notice = take_host_notice();
  if (!*notice) return;
  char* line = host_notices[next_host_notice];
  next_host_notice = (next_host_notice + 1) % LOG_CAPACITY;
  snprintf(line, sizeof host_notices[0], "%s", notice);
  post_message(line);
}

void main_loop_pass() {
  switch (ProgramMode) {
    case MODE_MENU:
      update_calendar();
      show_host_notice();
      poll_menu_bar();
      break;
    case MODE_DISPLAY:
      if (display_keys()) leave_graphics();
      break;
    case MODE_XHAIR:
      if (crosshair_keys()) back_to_display();
      break;
    case MODE_MARKERS:
      if (marker_keys()) back_to_display();
      break;
    case MODE_BLINK:
      if (blink_keys()) {
        leave_graphics();
        free_blink_buffers();
      }
      break;
    default:
      break;
  }
}

int run_kestrova() {
  if (!init_program()) {
    std_printf("\nSorry, not enough memory to run KESTROVA.EXE");
    return 0;
  }
  int16_t settings_read = read_settings();
  int16_t adapter_found = select_adapter();
  init_text_ui();
  redraw_main_screen(0);
  if (!settings_read) show_alert(CONFIG_ALERT);
  if (!adapter_found) show_alert(GRAPHICS_ALERT);
  show_menu_selection(1);
  flush_keys();
  while (!quit_requested) main_loop_pass();
  int16_t saved = save_settings_at_quit();
  shutdown_program();
  return saved ? 0 : 1;
}

int kestrova_main() {
  return run_kestrova();
}
