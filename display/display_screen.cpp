// The display-mode screen around the image: the image's note at the top
// right, and one centred prompt line at the bottom naming the keys of the mode.
#include "display/display_screen.h"

#include <cstring>

#include "core/screen_layout.h"
#include "core/settings.h"
#include "core/state.h"
#include "display/adapter.h"
#include "images/image_files.h"
#include "platform/dos.h"
#include "platform/graphics.h"

int16_t prompt_line_y() {
  return pixel_height == 1 ? PROMPT_LINE_Y_200_PX : PROMPT_LINE_Y_350_PX;
}

void show_image_title() {
  const char* note = Image == 0 ? reference_info.note : source_info.note;
  int w = textwidth(note);
  if (pixel_width != 1) {
    outtextxy(NOTE_RIGHT_WIDE_PX - w, 0, note);
    return;
  }
  int x = NOTE_RIGHT_NARROW_PX - w < 0 ? 0 : NOTE_RIGHT_NARROW_PX - w;
  snprintf(message_buffer, sizeof message_buffer, "%.*s", NARROW_NOTE_CHARS, note);
  outtextxy(x, 0, message_buffer);
}

// The prompt of each display mode.
static const char* prompt_text(uint16_t mode) {
  switch (mode) {
    case MODE_DISPLAY:
      return "Display: X-Hairs, Markers, Esc";
    case MODE_XHAIR:
      return "X-Hair: Backgnd, Star, Toggle size, Esc";
    case MODE_MARKERS:
      return "Markers: Pivot AngleReference Esc";
    default:
      return "";
  }
}

void show_prompt_line(uint16_t mode) {
  int y = prompt_line_y();
  bar(0, y, getmaxx(), y + text_line_height);
  const char* prompt = prompt_text(mode);
  outtextxy((getmaxx() - textwidth(prompt)) / 2, y, prompt);
}
