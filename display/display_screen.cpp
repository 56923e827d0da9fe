// The display-mode screen around the image: the image's note at the top
// right, and one centred prompt line at the bottom naming the keys of the mode.
#include "display/display_screen.h"

#include <cstring>

#include "core/settings.h"
#include "core/state.h"
#include "display/adapter.h"
#include "images/image_files.h"
#include "platform/dos.h"
#include "platform/graphics.h"

// Characters of the note that fit a 320-pixel screen in the 8-pixel font.
constexpr size_t NARROW_NOTE_CHARS = 40;

int16_t prompt_line_y() {
  return pixel_height == 1 ? 183 : 339;
}

void show_image_title() {
  const char* note = Image == 0 ? reference_info.note : source_info.note;
  int w = textwidth(note);
  if (pixel_width != 1) {
    outtextxy(632 - w, 0, note);
    return;
  }
  int x = 315 - w < 0 ? 0 : 315 - w;
  snprintf(message_buffer, sizeof message_buffer, "%.*s", static_cast<int>(NARROW_NOTE_CHARS), note);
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
