// The keys of the plain display. X and M start a measuring mode: the prompt
// line names its keys and the status texts give way to its readouts. Any
// other key beeps.
#include "measure/display_keys.h"

#include <cctype>

#include "core/screen_layout.h"
#include "core/state.h"
#include "display/display_screen.h"
#include "display/render.h"
#include "measure/crosshair.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/key_codes.h"

// X and M: the status texts give way to the readout of the measuring mode.
static void start_measuring(uint16_t mode) {
  ProgramMode = mode;
  show_prompt_line(mode);
  show_contrast_status(CONTRAST_STATUS_LINE, 0);
  show_smoothing_status(SMOOTHING_STATUS_LINE, 0);
  enter_measure_mode(mode);
}

int16_t display_keys() {
  if (!kbhit()) return 0;
  int key = getch();
  if (key == EXTENDED_KEY) {
    getch();
    std_printf("\a");
    return 0;
  }
  switch (std::toupper(key)) {
    case ASCII_ESC:
      return 1;
    case 'X':
      start_measuring(MODE_XHAIR);
      break;
    case 'M':
      start_measuring(MODE_MARKERS);
      break;
    default:
      std_printf("\a");
      break;
  }
  return 0;
}
