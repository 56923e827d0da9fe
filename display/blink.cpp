// Blink mode. Both images are rendered once, each with its own contrast
// pair: on VGA and EGA into the two pages of video memory (the Reference
// into the visible page 0, the Source into the hidden page 1), elsewhere into
// two heap buffers in the frame writers' buffer layouts. Switching is then a
// page flip or a copy of one buffer to the screen, done every Blink_delay
// ticks or on the space bar. The buffers exist only while blinking runs.
#include "display/blink.h"

#include "core/settings.h"
#include "core/state.h"
#include "display/adapter.h"
#include "display/frame_writers.h"
#include "display/render.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/key_codes.h"
#include "platform/pc.h"
#include "platform/screen_title.h"

int16_t blink_uses_pages;
uint32_t blink_last_toggle;

// Bytes of each blink buffer by active_adapter: none for VGA and EGA (pages),
// CGA 165 rows of 48 bytes, Hercules 165 x 96, MCGA 165 x 192.
const uint16_t BLINK_BUFFER_SIZES[6] = {0, 0, 0, 7920, 15840, 31680};

// The buffer size for the adapter in force; CGA with Mono_video keeps the
// image in the two-colour screen lines.
static uint32_t blink_buffer_size() {
  if (active_adapter == ADAPTER_CGA && Mono_video) return CGA2_BLINK_BUFFER_SIZE;
  return active_adapter < 6 ? BLINK_BUFFER_SIZES[active_adapter] : 0;
}

int16_t alloc_blink_buffers() {
  blink_uses_pages = active_adapter == ADAPTER_VGA || active_adapter == ADAPTER_EGA;
  uint32_t size = blink_uses_pages ? 0 : blink_buffer_size();
  free_blink_buffers();
  if (size) {
    blink_buffers[0] = (uint8_t*)dos_alloc(size);
    if (blink_buffers[0]) blink_buffers[1] = (uint8_t*)dos_alloc(size);
    if (!blink_buffers[1]) free_blink_buffers();
  }
  blink_index = 0;
  return blink_uses_pages || (blink_buffers[0] && blink_buffers[1]);
}

// The screen's title names the image on show.
static void show_blink_title() {
  set_screen_title(blink_index == 0 ? "KESTROVA - Reference" : "KESTROVA - Source");
}

// Renders image `index` with its own contrast pair and keeps the pair used.
static void render_blink_image(int16_t index) {
  int16_t& background = index == 0 ? Back1 : Back2;
  int16_t& range = index == 0 ? Range1 : Range2;
  blink_index = index;
  Contrast_background = background;
  Contrast_range = range;
  render_image();
  background = Contrast_background;
  range = Contrast_range;
}

static void start_blink_pages() {
  setactivepage(0);
  setvisualpage(0);
  page_segment = 0;
  render_blink_image(0);
  page_segment = 0x0800;
  render_blink_image(1);
  page_segment = 0;
  setvisualpage(1);
}

static void start_blink_buffers() {
  direct_to_screen = 0;
  render_blink_image(0);
  show_blink_buffer(0);
  render_blink_image(1);
  show_blink_buffer(1);
  direct_to_screen = 1;
}

void start_blink() {
  if (blink_uses_pages)
    start_blink_pages();
  else
    start_blink_buffers();
  show_blink_title();
  blink_last_toggle = read_ticks();
}

void blink_toggle() {
  blink_last_toggle = read_ticks();
  blink_index = (blink_index + 1) % 2;
  if (blink_uses_pages)
    setvisualpage(blink_index);
  else
    show_blink_buffer(blink_index);
  show_blink_title();
}

// The arrow keys change Blink_delay: Up and Right longer (up to the
// largest 16-bit value, never wrapping round), Left and Down shorter.
static void blink_extended_key(int scan) {
  switch (scan) {
    case SCAN_UP:
    case SCAN_RIGHT:
      if (Blink_delay < INT16_MAX) Blink_delay++;
      break;
    case SCAN_LEFT:
    case SCAN_DOWN:
      if (Blink_delay > 0) Blink_delay--;
      break;
  }
}

int16_t blink_keys() {
  if (kbhit()) {
    int key = getch();
    if (key == ASCII_ESC) return 1;
    if (key == ASCII_SPACE) blink_toggle();
    if (key == EXTENDED_KEY) blink_extended_key(getch());
    return 0;
  }
  if (Blink_delay != 0 && read_ticks() - blink_last_toggle >= (uint32_t)Blink_delay) blink_toggle();
  return 0;
}

void free_blink_buffers() {
  for (uint8_t*& buffer : blink_buffers) {
    if (buffer) dos_free(buffer);
    buffer = nullptr;
  }
  set_screen_title("");
}
