// The whole program from start-up to exit: the start-up alerts, keys typed
// during start-up, Quit writing kestrova.cfg, Ctrl-Break leaving it alone,
// too little memory, and the text modes found at start-up.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/disk_errors.h"
#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "display/blink.h"
#include "images/image_files.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/frontends/headless/headless.h"
#include "platform/key_codes.h"
#include "platform/pc.h"
#include "tests/core/settings_files.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/program_fixture.h"
#include "tests/support/temp_folder.h"
#include "tui/alert.h"
#include "tui/main_screen.h"

namespace {

// A hand-edited file: odd spacing, VGA chosen, values unlike the defaults.
const char* const HAND_EDITED_FILE =
    "Path   =   C:\\IMAGES\\\r\nFile_filter = *.IMG\r\nContrast_background = 3\r\nContrast_range = 250\r\n"
    "Image = 1\r\nAuto_contrast = 0\r\nSmoothing = 0\r\nNegative = 1\r\nBlink_delay = 20\r\nBack1 = 1\r\n"
    "Range1 = 200\r\nBack2 = 2\r\nRange2 = 210\r\nVideo_card = 1\r\nMono_video = 0\r\n";

const char* const CONFIG_ALERT_START = "The configuration file KESTROVA.CFG was either not found";
const char* const GRAPHICS_ALERT_START = "The graphics routines did not detect a suitable graphics";

// A fresh machine for the next run of the program in this test. The program
// keeps its buffers to the end, as a process does; they go with the machine.
void restart_machine(int text_mode) {
  headless_start(text_mode);
  reset_program_state();
  for (uint8_t** buffer : {&reference_frame, &source_frame, &WorkBuffer}) {
    dos_free(*buffer);
    *buffer = nullptr;
  }
}

bool screen_shows(const std::string& text) {
  return headless_screen().find(text) != std::string::npos;
}

// The text with DOS line ends turned into the host line ends the program writes.
std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

using Program = FreshProgramTest;

TEST_F(Program, WithoutSettingsFileTheMainScreenComesWithTheAlert) {
  ASSERT_TRUE(headless_run_program());
  EXPECT_EQ(headless_row(1).substr(3, 9), "Image I/O");
  EXPECT_TRUE(screen_shows("Status"));
  EXPECT_TRUE(screen_shows(CONFIG_ALERT_START));
  EXPECT_EQ(headless_beeps(), 1);
  headless_key(' ');
  ASSERT_TRUE(headless_continue());
  EXPECT_FALSE(screen_shows(CONFIG_ALERT_START));
  EXPECT_FALSE(screen_shows(GRAPHICS_ALERT_START));
  EXPECT_EQ(headless_attr(4, 1), 0x0F) << "first item highlighted";
  EXPECT_TRUE(screen_shows("Welcome to the TQ5 KESTROVA Program"));
}

TEST_F(Program, UnsupportedAdapterGivesTheGraphicsAlert) {
  std::string file = DEFAULT_FILE;
  file.replace(file.find("Video_card = 0"), 14, "Video_card = 9");
  write_host_file("kestrova.cfg", file);
  ASSERT_TRUE(headless_run_program());
  EXPECT_FALSE(screen_shows(CONFIG_ALERT_START));
  EXPECT_TRUE(screen_shows(GRAPHICS_ALERT_START));
  EXPECT_EQ(headless_attr(4, 1), 0x74) << "no highlight while the alert is up";
  headless_key(' ');
  ASSERT_TRUE(headless_continue());
  EXPECT_FALSE(screen_shows(GRAPHICS_ALERT_START));
  EXPECT_EQ(headless_attr(4, 1), 0x0F);
}

TEST_F(Program, KeysTypedDuringStartUpAreDropped) {
  write_host_file("kestrova.cfg", HAND_EDITED_FILE);
  headless_keys("q");
  ASSERT_TRUE(headless_run_program());
  EXPECT_EQ(host_file("kestrova.cfg"), HAND_EDITED_FILE);
  headless_keys("q");
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(headless_exit_status(), 0);
}

TEST_F(Program, QuitWritesTheDefaultsAndSaysGoodbye) {
  ASSERT_TRUE(headless_run_program());
  headless_key(' ');
  ASSERT_TRUE(headless_continue());
  headless_key('q');
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(headless_exit_status(), 0);
  EXPECT_EQ(host_file("kestrova.cfg"), DEFAULT_FILE);
  EXPECT_FALSE(host_file_exists("kestrova.tmp"));
  std::string out = headless_stdout();
  EXPECT_EQ(out.substr(out.size() - 22), "Bye from KESTROVA.EXE\n");
  EXPECT_EQ(headless_row(1), "Bye from KESTROVA.EXE" + std::string(59, ' '));
  EXPECT_EQ(headless_row(2), std::string(80, ' '));
}

TEST_F(Program, StartUpPointsTheUpwardHooksAtTheirHandlers) {
  disk_error_alert = nullptr;
  leave_graphics_hook = nullptr;
  menu_table = nullptr;
  ASSERT_TRUE(headless_run_program());
  EXPECT_EQ(disk_error_alert, show_alert);
  EXPECT_EQ(leave_graphics_hook, leave_graphics);
  EXPECT_EQ(menu_table, menu_commands);
  EXPECT_EQ(menu_commands[4], quit_command) << "the table runs in the order of the labels";
  headless_key(' ');
  ASSERT_TRUE(headless_continue());
  headless_key('q');
  EXPECT_FALSE(headless_continue()) << "Quit ran through the hook";
}

TEST_F(Program, QuitRewritesAHandEditedFileInItsOwnForm) {
  write_host_file("kestrova.cfg", HAND_EDITED_FILE);
  ASSERT_TRUE(headless_run_program());
  headless_keys("Q");
  EXPECT_FALSE(headless_continue());
  std::string expected = without_carriage_returns(HAND_EDITED_FILE);
  expected.replace(0, expected.find('\n'), "Path = C:\\IMAGES\\");
  EXPECT_EQ(host_file("kestrova.cfg"), expected);
}

TEST_F(Program, CtrlBreakEndsWithoutWritingTheSettings) {
  write_host_file("kestrova.cfg", HAND_EDITED_FILE);
  ASSERT_TRUE(headless_run_program());
  headless_ctrl_break();
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(headless_exit_status(), 0);
  EXPECT_EQ(host_file("kestrova.cfg"), HAND_EDITED_FILE);
  EXPECT_FALSE(host_file_exists("kestrova.tmp"));
  std::string out = headless_stdout();
  EXPECT_EQ(out.substr(out.size() - 22), "Bye from KESTROVA.EXE\n");
}

TEST_F(Program, TooLittleMemoryForAnyBufferEndsAtOnce) {
  for (int successes : {0, 1, 2}) {
    SCOPED_TRACE("allocations that succeed: " + std::to_string(successes));
    restart_machine(3);
    write_host_file("kestrova.cfg", HAND_EDITED_FILE);
    Path[0] = '\0';
    heap_fail_after(successes);
    EXPECT_FALSE(headless_run_program());
    EXPECT_EQ(headless_exit_status(), 0);
    EXPECT_EQ(headless_stdout(), "\nSorry, not enough memory to run KESTROVA.EXE");
    EXPECT_EQ(host_file("kestrova.cfg"), HAND_EDITED_FILE);
    EXPECT_EQ(Path[0], '\0') << "settings were read";
  }
}

TEST_F(Program, TextModeAtStartUpIsUsedAndRestored) {
  struct Case {
    int start_mode;
    uint8_t frame_attribute;  // Status frame: colour or monochrome scheme
    const char* mono_line;    // Mono_video as written at Quit
  };
  const std::vector<Case> cases = {
      {BW40, 0x0F, "Mono_video = 1"},
      {C40, 0x1F, "Mono_video = 0"},
      {BW80, 0x0F, "Mono_video = 1"},
      {MONO, 0x0F, "Mono_video = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("start mode " + std::to_string(c.start_mode));
    restart_machine(c.start_mode);
    write_host_file("kestrova.cfg", HAND_EDITED_FILE);
    ASSERT_TRUE(headless_run_program());
    TextInfo during{};
    headless_run([&] { gettextinfo(&during); });
    EXPECT_EQ(during.screenwidth, 80);
    EXPECT_EQ(headless_char(1, 16), '\xBA');
    EXPECT_EQ(headless_attr(1, 16), c.frame_attribute);
    headless_keys("q");
    EXPECT_FALSE(headless_continue());
    TextInfo after{};
    headless_run([&] { gettextinfo(&after); });
    EXPECT_EQ(after.currmode, c.start_mode);
    EXPECT_NE(host_file("kestrova.cfg").find(c.mono_line), std::string::npos);
  }
}

// Types one key and gives the program its turn.
void type(uint8_t key, bool extended = false) {
  if (extended)
    headless_ext(key);
  else
    headless_key(key);
  ASSERT_TRUE(headless_continue());
}

TEST_F(Program, EscLeavesEachGraphicsModeTheWayItCame) {
  struct Step {
    uint8_t key;    // typed in this step
    uint16_t mode;  // ProgramMode afterwards
  };
  struct Case {
    const char* name;
    const char* video_card_and_image;  // replaces "Image = 1" and "Video_card = 1"
    std::vector<Step> steps;           // after the Display form was accepted
    uint16_t first_mode;               // the mode the Display command enters
  };
  const std::vector<Case> cases = {
      {"display, cross-hair, markers on VGA",
       "Image = 0|Video_card = 1",
       {{'x', MODE_XHAIR},
        {ASCII_ESC, MODE_DISPLAY},
        {'m', MODE_MARKERS},
        {ASCII_ESC, MODE_DISPLAY},
        {ASCII_ESC, MODE_MENU}},
       MODE_DISPLAY},
      {"blink on CGA", "Image = 2|Video_card = 3", {{ASCII_ESC, MODE_MENU}}, MODE_BLINK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart_machine(3);
    std::string choice = c.video_card_and_image;
    std::string file = without_carriage_returns(HAND_EDITED_FILE);
    file.replace(file.find("Image = 1"), 9, choice.substr(0, choice.find('|')));
    file.replace(file.find("Video_card = 1"), 14, choice.substr(choice.find('|') + 1));
    write_host_file("kestrova.cfg", file);
    ASSERT_TRUE(headless_run_program());
    images_loaded = 1;
    std::memset(reference_frame, 40, FRAME_BYTES);
    std::memset(source_frame, 80, FRAME_BYTES);
    type('d');
    type(ASCII_ENTER);
    ASSERT_EQ(ProgramMode, c.first_mode);
    bool blinking = ProgramMode == MODE_BLINK;
    if (blinking) {
      EXPECT_NE(blink_buffers[0], nullptr);
    }
    for (const Step& step : c.steps) {
      type(step.key);
      EXPECT_EQ(ProgramMode, step.mode) << "after key " << (int)step.key;
    }
    EXPECT_EQ(row_text(1), "   Image I/O   Display   Align   PC   Quit");
    EXPECT_EQ(headless_attr(16, 1), 0x0F) << "Display highlighted";
    EXPECT_EQ(blink_buffers[0], nullptr);
    EXPECT_EQ(blink_buffers[1], nullptr);
  }
}

}  // namespace

namespace {

// Past the configuration alert of a first start, with the Source loaded and
// its work not saved.
void start_with_unsaved_source() {
  ASSERT_TRUE(headless_run_program());
  headless_key(' ');
  ASSERT_TRUE(headless_continue());
  images_loaded = 1;
  source_unsaved = 1;
}

}  // namespace

TEST_F(Program, QuitAsksWhileTheSourceIsUnsavedAndOnlyYesEnds) {
  start_with_unsaved_source();
  int beeps = headless_beeps();
  for (int answer : {ASCII_ENTER, ASCII_ESC}) {
    SCOPED_TRACE(answer == ASCII_ENTER ? "No, the first choice" : "Esc");
    headless_key('q');
    ASSERT_TRUE(headless_continue());
    EXPECT_NE(headless_row(7).find(" Warning "), std::string::npos);
    EXPECT_EQ(headless_row(8).find("The aligned Source Image has not been saved."), 18u);
    EXPECT_EQ(headless_row(10).find("Quit Anyway: Yes   No"), 26u);
    EXPECT_EQ(headless_beeps(), ++beeps);
    headless_key(static_cast<uint8_t>(answer));
    ASSERT_TRUE(headless_continue()) << "the program goes on";
    EXPECT_FALSE(host_file_exists("kestrova.cfg"));
  }
  headless_key('q');
  ASSERT_TRUE(headless_continue());
  headless_ext(SCAN_LEFT);
  headless_key('\r');
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(host_file("kestrova.cfg"), DEFAULT_FILE);
}

TEST_F(Program, CtrlBreakInTheQuitWarningEndsAtOnce) {
  start_with_unsaved_source();
  headless_key('q');
  ASSERT_TRUE(headless_continue());
  headless_ctrl_break();
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(headless_exit_status(), 0);
  EXPECT_FALSE(host_file_exists("kestrova.cfg"));
}

TEST_F(Program, SettingsThatCannotBeWrittenAreReportedAtQuit) {
  struct Case {
    const char* what;
    void (*fault)();
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"kestrova.cfg is a folder", [] { std::filesystem::create_directory("kestrova.cfg"); },
       std::strerror(EACCES)},
      {"write-protected disk", [] { dos_set_read_only_medium(true); }, "Write Protected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart_machine(3);
    ASSERT_TRUE(headless_run_program());
    headless_key(' ');
    ASSERT_TRUE(headless_continue());
    c.fault();
    headless_key('q');
    ASSERT_TRUE(headless_continue()) << "the alert waits for its key";
    EXPECT_EQ(alert_text(), "An Error occurred while Saving \"kestrova.cfg\". Error:" + c.cause);
    headless_key(' ');
    EXPECT_FALSE(headless_continue());
    EXPECT_EQ(headless_exit_status(), 1);
    dos_set_read_only_medium(false);
    std::filesystem::remove_all("kestrova.cfg");
  }
}

// No key can come any more: the program ends as Quit would, wherever it
// waits, with no question or alert that nobody could answer; a failure to
// write the settings is told after the goodbye line and in the status.
TEST_F(Program, EndOfInputEndsAsQuitWould) {
  struct Case {
    const char* what;
    void (*before)();  // where the program waits, and what the disk does
    int status;        // exit status
  };
  const std::vector<Case> cases = {
      {"in the start-up alert", [] { ASSERT_TRUE(headless_run_program()); }, 0},
      {"in the menu",
       [] {
         ASSERT_TRUE(headless_run_program());
         headless_key(' ');
       },
       0},
      {"in the Quit question about unsaved work",
       [] {
         start_with_unsaved_source();
         headless_key('q');
       },
       0},
      {"with the disk write-protected",
       [] {
         ASSERT_TRUE(headless_run_program());
         headless_key(' ');
         dos_set_read_only_medium(true);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart_machine(3);
    std::filesystem::remove_all("kestrova.cfg");
    c.before();
    ASSERT_TRUE(headless_continue());
    raise_input_end();
    EXPECT_FALSE(headless_continue());
    EXPECT_EQ(headless_exit_status(), c.status);
    dos_set_read_only_medium(false);
    std::string out = headless_stdout();
    if (c.status == 0) {
      EXPECT_EQ(host_file("kestrova.cfg"), DEFAULT_FILE);
      EXPECT_EQ(out.substr(out.size() - 22), "Bye from KESTROVA.EXE\n");
    } else {
      EXPECT_FALSE(host_file_exists("kestrova.cfg"));
      EXPECT_NE(out.find("Bye from KESTROVA.EXE\nAn Error occurred while Saving \"kestrova.cfg\"."),
                std::string::npos);
    }
  }
}

// Keys that came before the end are still read: the end waits until none is left.
TEST_F(Program, KeysBeforeTheEndOfInputAreRead) {
  ASSERT_TRUE(headless_run_program());
  headless_key(' ');
  ASSERT_TRUE(headless_continue());
  headless_keys("ipc:\\x\r");  // a new Path through the Path/Filter form
  raise_input_end();
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(headless_exit_status(), 0);
  EXPECT_EQ(host_file("kestrova.cfg").substr(0, 13), "Path = C:\\X\\\n");
}
