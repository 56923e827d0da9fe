// The Display command: the Display form chooses the image (Reference,
// Source or both blinking), automatic or manual contrast per image,
// smoothing, negative and the blink delay; on acceptance the choices become
// the settings and the graphics display starts. A changed manual level
// switches automatic contrast off. The contrast pair a rendering used is
// kept with its image, so automatic levels show up as the manual values of
// the next form.
#include "commands/display_command.h"

#include <cstdint>

#include "commands/image_io.h"
#include "core/screen_layout.h"
#include "core/settings.h"
#include "core/state.h"
#include "display/adapter.h"
#include "display/blink.h"
#include "display/display_screen.h"
#include "display/render.h"
#include "images/image_files.h"
#include "measure/crosshair.h"
#include "platform/key_codes.h"
#include "tui/alert.h"
#include "tui/forms.h"

const char* const IMAGE_CHOICES[3] = {"Reference", "Source", "Blink"};
const char* const YES_NO_CHOICES[2] = {"Yes", "No"};

// Fields of the Display form.
enum DisplayField : int16_t {
  FIELD_IMAGE,
  FIELD_AUTO,
  FIELD_HEADING,
  FIELD_BACK1,
  FIELD_RANGE1,
  FIELD_BACK2,
  FIELD_RANGE2,
  FIELD_SMOOTHING,
  FIELD_NEGATIVE,
  FIELD_DELAY,
};

// Layout of the Display form's fields.
struct DisplayFieldLayout {
  uint8_t column, row;      // from the form's left column and top row
  int16_t type;             // FIELD_*
  const char* label;        // prompt
  uint8_t hotkey_scan;      // Alt key scan code, 0 for none
  uint8_t hotkey_position;  // highlighted letter of the label
  uint8_t width;            // characters of an integer value
};

// column row type label hotkey position width
static const DisplayFieldLayout DISPLAY_FIELDS[10] = {
    {15, 1, FIELD_CHOICE, "Image", SCAN_ALT_I, 0, 0},
    {7, 2, FIELD_CHOICE, "Auto contrast", SCAN_ALT_A, 0, 0},
    {2, 3, FIELD_LABEL, "Manual Contrast   : Background            Range", 0, 0, 0},
    {3, 4, FIELD_INTEGER, "Reference", 0, 0, 3},
    {34, 4, FIELD_INTEGER, "", 0, 0, 3},
    {6, 5, FIELD_INTEGER, "Source", 0, 0, 3},
    {34, 5, FIELD_INTEGER, "", 0, 0, 3},
    {11, 6, FIELD_CHOICE, "Smoothing", SCAN_ALT_S, 0, 0},
    {6, 7, FIELD_CHOICE, "Negative image", SCAN_ALT_N, 0, 0},
    {2, 8, FIELD_INTEGER, "Blink delay", SCAN_ALT_D, 6, 2},
};

// Yes is index 0, so a set flag shows as the first choice.
static int16_t yes_no_index(int16_t flag) {
  return flag ? 0 : 1;
}
static int16_t flag_of(int16_t field) {
  return get_choice_field(field) == 0 ? 1 : 0;
}

static void fill_display_form() {
  set_form(10, 5, 14, 70, "Display", 10, 0);
  for (int16_t i = 0; i < 10; ++i) {
    const DisplayFieldLayout& f = DISPLAY_FIELDS[i];
    set_field_layout(i, f.column, f.row, f.type, f.label, f.hotkey_scan, f.hotkey_position, f.width);
  }
  set_choice_field(FIELD_IMAGE, IMAGE_CHOICES, 3, Image);
  set_choice_field(FIELD_AUTO, YES_NO_CHOICES, 2, yes_no_index(Auto_contrast));
  set_int_field(FIELD_BACK1, 0, 255, Back1);
  set_int_field(FIELD_RANGE1, 1, 255, Range1);
  set_int_field(FIELD_BACK2, 0, 255, Back2);
  set_int_field(FIELD_RANGE2, 1, 255, Range2);
  set_choice_field(FIELD_SMOOTHING, YES_NO_CHOICES, 2, yes_no_index(Smoothing));
  set_choice_field(FIELD_NEGATIVE, YES_NO_CHOICES, 2, yes_no_index(Negative));
  set_int_field(FIELD_DELAY, 0, 99, Blink_delay);
}

static void store_display_form() {
  const int16_t before[4] = {Back1, Range1, Back2, Range2};
  Image = get_choice_field(FIELD_IMAGE);
  if (Image < 0 || Image > 2) Image = 0;
  Auto_contrast = flag_of(FIELD_AUTO);
  Back1 = static_cast<int16_t>(get_int_field(FIELD_BACK1));
  Range1 = static_cast<int16_t>(get_int_field(FIELD_RANGE1));
  Back2 = static_cast<int16_t>(get_int_field(FIELD_BACK2));
  Range2 = static_cast<int16_t>(get_int_field(FIELD_RANGE2));
  if (Back1 != before[0] || Range1 != before[1] || Back2 != before[2] || Range2 != before[3])
    Auto_contrast = 0;
  Smoothing = flag_of(FIELD_SMOOTHING);
  Negative = flag_of(FIELD_NEGATIVE);
  Blink_delay = static_cast<int16_t>(get_int_field(FIELD_DELAY));
}

// One image on screen with its note, prompt and status texts.
static void display_one_image() {
  const ImageInfo& info = Image == 0 ? reference_info : source_info;
  int16_t& background = Image == 0 ? Back1 : Back2;
  int16_t& range = Image == 0 ? Range1 : Range2;
  zero_point_flux = info.zero_point_factor1 * info.zero_point_factor2;
  Contrast_background = background;
  Contrast_range = range;
  ProgramMode = MODE_DISPLAY;
  show_image_title();
  render_image();
  background = Contrast_background;
  range = Contrast_range;
  show_prompt_line(MODE_DISPLAY);
  show_contrast_status(CONTRAST_STATUS_LINE, 1);
  show_smoothing_status(SMOOTHING_STATUS_LINE, 1);
  blink_last_toggle = read_ticks();
}

static void display_blink() {
  ProgramMode = MODE_BLINK;
  if (alloc_blink_buffers())
    start_blink();
  else
    show_alert("Insufficient memory for blink buffers.");
}

void display_command() {
  fill_display_form();
  if (!run_form(&shared_form)) return;
  store_display_form();
  if (!images_loaded) {
    report_no_image_data();
    return;
  }
  if (!start_graphics()) return;
  if (Image == 2)
    display_blink();
  else
    display_one_image();
}
