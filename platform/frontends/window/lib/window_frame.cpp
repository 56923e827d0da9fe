// The frame is the scan-out plus the cursor; it is redrawn whole, which at
// 720 x 400 costs far less than the upload to the window that follows.
#include "platform/frontends/window/lib/window_frame.h"

#include "platform/frontend.h"
#include "platform/video.h"

namespace {

constexpr int TEXT_COLUMNS = 80, CELL_WIDTH = 9, CELL_HEIGHT = 16;

uint64_t phase_number(uint64_t now_ms) {
  return now_ms * VGA_TEXT_HZ / (1000 * CURSOR_PHASE_FRAMES);
}

// The cursor is shown by the program and the screen is text.
bool cursor_wanted() {
  return video_state().kind == VideoKind::Text && console_cursor().visible && text_memory();
}

void draw_cursor(WindowFrame& frame) {
  CursorState cursor = console_cursor();
  uint8_t attribute = text_memory()[(cursor.row * TEXT_COLUMNS + cursor.column) * 2 + 1];
  uint32_t colour = video_text_foreground_rgb(attribute);
  int cell_width = frame.width / TEXT_COLUMNS;
  for (int line = CURSOR_FIRST_LINE; line <= CURSOR_LAST_LINE; line++) {
    uint32_t* out =
        &frame.pixels[size_t(cursor.row * CELL_HEIGHT + line) * frame.width + cursor.column * cell_width];
    for (int x = 0; x < cell_width; x++) out[x] = colour;
  }
}

}  // namespace

bool cursor_blink_on(uint64_t now_ms) {
  return phase_number(now_ms) % 2 == 0;
}

int cursor_blink_wait_ms(uint64_t now_ms) {
  uint64_t next = phase_number(now_ms) + 1;
  uint64_t turn_ms = (next * 1000 * CURSOR_PHASE_FRAMES + VGA_TEXT_HZ - 1) / VGA_TEXT_HZ;
  return turn_ms > now_ms ? int(turn_ms - now_ms) : 1;
}

bool frame_outdated(const WindowFrame& frame, uint64_t now_ms) {
  if (!frame.drawn || frame.video_generation != video_state().generation ||
      frame.text_generation != text_generation())
    return true;
  return frame.cursor_drawn != (cursor_wanted() && cursor_blink_on(now_ms));
}

void frame_draw(WindowFrame& frame, uint64_t now_ms) {
  video_scanout(frame.pixels, &frame.width, &frame.height, CELL_WIDTH);
  frame.drawn = true;
  frame.video_generation = video_state().generation;
  frame.text_generation = text_generation();
  frame.cursor_drawn = cursor_wanted() && cursor_blink_on(now_ms);
  if (frame.cursor_drawn) draw_cursor(frame);
}

int frame_wait_ms(uint64_t now_ms) {
  return cursor_wanted() ? cursor_blink_wait_ms(now_ms) : -1;
}

ViewRect fit_screen(int window_width, int window_height) {
  if (window_width <= 0 || window_height <= 0) return {0, 0, 0, 0};
  if (int64_t(window_width) * 3 > int64_t(window_height) * 4) {
    int width = window_height * 4 / 3;
    return {(window_width - width) / 2, 0, width, window_height};
  }
  int height = window_width * 3 / 4;
  return {0, (window_height - height) / 2, window_width, height};
}
