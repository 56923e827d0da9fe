// The Display command through the headless front end: the Display form's
// layout, what accepting it stores (a changed manual level turns automatic
// contrast off), the alerts after storing, and what starting the display
// leaves in the settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/display_command.h"
#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "display/blink.h"
#include "images/image_files.h"
#include "measure/crosshair.h"
#include "platform/key_codes.h"
#include "platform/pc.h"
#include "tests/support/key_script.h"
#include "tests/support/program_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

// The settings the Display form stores.
struct Shown {
  // Positional initialisers throughout the tests depend on this field order, so a new or moved
  // field means changing START, manual, current() and every case row.
  int16_t image, auto_contrast, back1, range1, back2, range2, smoothing, negative, delay;
  bool operator==(const Shown&) const = default;
};

// Reads the globals in the field order of Shown; two of them swapped here would compare wrongly
// without a compile error, since all are int16_t.
Shown current() {
  return {Image, Auto_contrast, Back1, Range1, Back2, Range2, Smoothing, Negative, Blink_delay};
}

// The inverse of current(): a field left out here would carry its value over from the previous
// case.
void set_current(const Shown& s) {
  Image = s.image;
  Auto_contrast = s.auto_contrast;
  Back1 = s.back1;
  Range1 = s.range1;
  Back2 = s.back2;
  Range2 = s.range2;
  Smoothing = s.smoothing;
  Negative = s.negative;
  Blink_delay = s.delay;
}

// GoogleTest finds this operator when an EXPECT_EQ on two Shown values fails, and prints named
// settings instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << "Image " << s.image << " auto " << s.auto_contrast << " back1 " << s.back1 << " range1 "
             << s.range1 << " back2 " << s.back2 << " range2 " << s.range2 << " smoothing " << s.smoothing
             << " negative " << s.negative << " delay " << s.delay;
}

// Automatic contrast is on and the four levels all differ, so a value stored into the wrong level
// shows up.
const Shown START = {0, 1, 10, 20, 30, 40, 1, 0, 9};

const std::string NO_IMAGE_DATA =
    "That command could not be completed since it requires the presence of image data.";

class DisplayCommand : public ProgramTest {
 protected:
  // The order matters: the defaults go in first, then START replaces the ones the form edits. With
  // images_loaded at 0, an accepted form ends in the alert instead of a display.
  void SetUp() override {
    ProgramTest::SetUp();
    set_default_settings();
    set_current(START);
    images_loaded = 0;
    ProgramMode = MODE_MENU;
    clear_text_screen();
  }
  // Runs the command on the keys; true while it still waits for more.
  static bool run_command(const std::string& keys) { return run_command_with(display_command, keys); }
};

TEST_F(DisplayCommand, FormShowsTheSettingsInItsColumns) {
  ASSERT_TRUE(run_command(""));
  EXPECT_NE(headless_row(5).find(" Display "), std::string::npos);
  // The frame is at (10, 5); values start in form column 22 (screen 32),
  // those of the two range fields in form column 44 (screen 54).
  expect_screen_lines({
      {6, 25, "Image: Reference   Source   Blink"},
      {7, 17, "Auto contrast: Yes   No"},
      {8, 12, "Manual Contrast   : Background            Range"},
      {9, 13, "Reference (0-255): 10 "},
      {9, 44, " (1-255): 20 "},
      {10, 16, "Source (0-255): 30 "},
      {10, 44, " (1-255): 40 "},
      {11, 21, "Smoothing: Yes   No"},
      {12, 16, "Negative image: Yes   No"},
      {13, 12, "Blink delay (0-99): 9 "},
  });
  // The form is still waiting for keys at this point; Esc ends the command so that it isn't left
  // running when the test finishes.
  EXPECT_FALSE(more_keys(ESC));
}

TEST_F(DisplayCommand, EscLeavesEverySettingUnchanged) {
  // The keys choose Source, tab past Auto contrast to the Reference background and type 99, so two
  // fields hold edits when Esc drops them.
  EXPECT_FALSE(run_command("s\t\t99" + ESC));
  EXPECT_EQ(current(), START);
  EXPECT_EQ(ProgramMode, MODE_MENU);
  EXPECT_EQ(alert_text(), "");
}

TEST_F(DisplayCommand, AcceptingStoresTheFormAndAChangedLevelTurnsAutoOff) {
  struct Case {
    const char* name;
    Shown before;
    std::string keys;  // ending with Enter
    Shown after;
  };
  // START with automatic contrast off, used both as a result and as a starting point.
  const Shown manual = {0, 0, 10, 20, 30, 40, 1, 0, 9};
  const std::vector<Case> cases = {
      {"untouched", START, "\r", START},
      {"Source chosen", START, "s\r", {1, 1, 10, 20, 30, 40, 1, 0, 9}},
      {"Blink chosen", START, "b\r", {2, 1, 10, 20, 30, 40, 1, 0, 9}},
      {"Auto contrast No", START, "\tn\r", manual},
      {"Auto contrast Yes", manual, "\ty\r", START},
      {"a changed Reference background", START, "\t\t50\r", {0, 0, 50, 20, 30, 40, 1, 0, 9}},
      {"Yes chosen, but a range changed", manual, "\ty\t\t30\r", {0, 0, 10, 30, 30, 40, 1, 0, 9}},
      {"a level typed as it was", START, "\t\t10\r", START},
      {"a Range typed as 0 is 1", START, "\t\t\t0\r", {0, 0, 10, 1, 30, 40, 1, 0, 9}},
      {"a Background typed as 300 is 255", START, "\t\t\t\t300\r", {0, 0, 10, 20, 255, 40, 1, 0, 9}},
      {"Smoothing No, Negative Yes",
       START,
       ext(SCAN_ALT_S) + "n" + ext(SCAN_ALT_N) + "y\r",
       {0, 1, 10, 20, 30, 40, 0, 1, 9}},
      {"Blink delay takes two digits", START, ext(SCAN_ALT_D) + "123\r", {0, 1, 10, 20, 30, 40, 1, 0, 12}},
      {"an Image above 2 is stored as Reference", {7, 1, 10, 20, 30, 40, 1, 0, 9}, "\r", START},
  };
  // Each case starts from its own settings and must store them even though no image is loaded. In
  // "Yes chosen, but a range changed", the keys pick Yes, then alter the Reference range from 20
  // to 30; the changed level wins and auto ends at 0. Retyping 10 over 10 is no change, so auto
  // stays 1.
  for (const auto& c : cases) {
    set_current(c.before);
    ASSERT_TRUE(run_command(c.keys)) << c.name << ": the no-image-data alert waits";
    EXPECT_EQ(alert_text(), NO_IMAGE_DATA) << c.name;
    // Any waiting alert has to be dismissed before the next case, or its keys would go to this
    // command.
    EXPECT_FALSE(more_keys(" ")) << c.name;
    EXPECT_EQ(current(), c.after) << c.name;
    EXPECT_EQ(ProgramMode, MODE_MENU) << c.name;
  }
}

// With images and an adapter: what starting the display leaves behind.
class DisplayCommandShown : public DisplayCommand {
 protected:
  void SetUp() override {
    DisplayCommand::SetUp();
    images_loaded = 1;
    // Reference: a sky of 40 with 10 % of bright pixels at 140 (automatic
    // levels 40 and 100); Source flat 90 (automatic levels 90 and 4).
    std::memset(reference_pixels, 40, FRAME_PIXELS);
    // Must follow the fill with 40, as it overwrites the first tenth of the frame. The 20 % level
    // then falls in the sky at 40 and the 96 % level in the bright part at 140, giving a range of
    // 140 - 40 = 100.
    std::memset(reference_pixels, 140, FRAME_PIXELS / 10);
    std::memset(source_pixels, 90, FRAME_PIXELS);
    // The expected fluxes are the products of each pair: 2.5 x 4.0 = 10 for Reference and 3.0 x
    // 0.5 = 1.5 for Source, so the result tells which image was used.
    reference_info.zero_point_factor1 = 2.5f;
    reference_info.zero_point_factor2 = 4.0f;
    source_info.zero_point_factor1 = 3.0f;
    source_info.zero_point_factor2 = 0.5f;
  }
  // select_adapter takes no arguments, so the card and mono choice are set in the globals before
  // it runs.
  static void choose_adapter(int16_t card, int16_t mono) {
    Video_card = card;
    Mono_video = mono;
    headless_run([] { select_adapter(); });
  }
};

TEST_F(DisplayCommandShown, AutomaticLevelsStayWithTheShownImage) {
  choose_adapter(1, 0);
  EXPECT_FALSE(run_command("\r")) << "the command returns with the image on screen";
  EXPECT_EQ(ProgramMode, MODE_DISPLAY);
  EXPECT_EQ(Back1, 40) << "the 20 % level";
  EXPECT_EQ(Range1, 100) << "the 96 % level less the 20 % level";
  // Only Reference is shown, so the Source pair keeps its START values even with automatic
  // contrast on.
  EXPECT_EQ(Back2, 30);
  EXPECT_EQ(Range2, 40);
  EXPECT_FLOAT_EQ(zero_point_flux, 10.0f);
  EXPECT_EQ(blink_last_toggle, read_ticks());
}

TEST_F(DisplayCommandShown, ManualLevelsOfTheSourceAreUsedAndKept) {
  choose_adapter(1, 0);
  // START has automatic contrast on; without this the Source would get its automatic levels, 90
  // and 4, instead of the stored 30 and 40.
  Auto_contrast = 0;
  EXPECT_FALSE(run_command("s\r"));
  EXPECT_EQ(ProgramMode, MODE_DISPLAY);
  EXPECT_EQ(Contrast_background, 30);
  EXPECT_EQ(Contrast_range, 40);
  EXPECT_EQ(Back2, 30);
  EXPECT_EQ(Range2, 40);
  EXPECT_FLOAT_EQ(zero_point_flux, 1.5f);
}

TEST_F(DisplayCommandShown, BlinkWithoutMemoryForItsBuffersAlertsAndReturnsToTheMenu) {
  choose_adapter(3, 0);  // CGA keeps the images in two buffers
  // Set after the adapter is chosen, so that the failure meets the blink command and not the
  // set-up.
  heap_fail_after(0);
  ASSERT_TRUE(run_command("b\r"));
  EXPECT_EQ(alert_text(), "Insufficient memory for blink buffers.");
  EXPECT_FALSE(more_keys(" "));
  EXPECT_EQ(ProgramMode, MODE_MENU);
  // The form's choice is stored before the buffers are requested, so it survives the failure.
  EXPECT_EQ(Image, 2);
}

TEST_F(DisplayCommandShown, BlinkStartsWithBothPairsStored) {
  choose_adapter(1, 0);
  EXPECT_FALSE(run_command("b\r"));
  EXPECT_EQ(ProgramMode, MODE_BLINK);
  EXPECT_EQ(Back1, 40);
  EXPECT_EQ(Range1, 100);
  // Blink fills both pairs, unlike a single image. The Source is flat, so its 96 % and 20 % levels
  // are equal, yet the range is 4 rather than 0.
  EXPECT_EQ(Back2, 90);
  EXPECT_EQ(Range2, 4);
}

}  // namespace
