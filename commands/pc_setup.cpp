// The PC command: a two-field form that chooses the graphics adapter by
// hand (or auto-detection) and says whether the display shows colour. On
// acceptance the choices become `Video_card` and `Mono_video`, the adapter
// is selected again (closing the graphics library) and the main screen is
// redrawn in the colour scheme now in force; Esc changes nothing.
#include "commands/pc_setup.h"

#include <cstdint>

#include "commands/display_command.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "platform/key_codes.h"
#include "tui/forms.h"
#include "tui/main_screen.h"

const char* const VIDEO_CARD_CHOICES[6] = {"Auto", "VGA", "EGA", "CGA", "Hercules", "MCGA"};

constexpr int16_t FIELD_CARD = 0, FIELD_COLOUR = 1;

static void fill_pc_setup_form() {
  set_form(10, 4, 7, 70, "PC Setup", 2, 0);
  set_field_layout(FIELD_CARD, 2, 1, FIELD_CHOICE, "Graphics card", SCAN_ALT_G, 0, 0);
  set_field_layout(FIELD_COLOUR, 2, 2, FIELD_CHOICE, "Color display", SCAN_ALT_C, 0, 0);
  set_choice_field(FIELD_CARD, VIDEO_CARD_CHOICES, 6, Video_card);
  set_choice_field(FIELD_COLOUR, YES_NO_CHOICES, 2, Mono_video);
}

void pc_setup_command() {
  fill_pc_setup_form();
  if (!run_form(&shared_form)) return;
  Video_card = get_choice_field(FIELD_CARD);
  Mono_video = get_choice_field(FIELD_COLOUR) == 1 ? 1 : 0;
  select_adapter();
  redraw_main_screen(1);
}
