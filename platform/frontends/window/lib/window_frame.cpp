// The frame is the scan-out plus the cursor; it is drawn whole into a
// second buffer and compared with the last one, which at 720 x 400 costs
// far less than the upload to the window that a changed frame brings.
#include "platform/frontends/window/lib/window_frame.h"

#include <algorithm>
#include <utility>

#include "platform/frontend.h"
#include "platform/pc_timer.h"
#include "platform/video.h"

namespace {

constexpr int TEXT_COLUMNS = 80, CELL_WIDTH = 9, CELL_HEIGHT = 16;

// The cursor is shown by the program and the screen is text.
bool cursor_wanted() {
  return video_state().kind == VideoKind::Text && console_cursor().visible && text_memory();
}

bool cursor_shows(uint64_t now_us) {
  return cursor_wanted() && cursor_blink_on(now_us);
}

void draw_cursor(std::vector<uint32_t>& pixels, int width) {
  CursorState cursor = console_cursor();
  uint8_t attribute = text_memory()[(cursor.row * TEXT_COLUMNS + cursor.column) * 2 + 1];
  uint32_t colour = video_text_foreground_rgb(attribute);
  int cell_width = width / TEXT_COLUMNS;
  for (int line = CURSOR_FIRST_LINE; line <= CURSOR_LAST_LINE; line++) {
    uint32_t* out = &pixels[size_t(cursor.row * CELL_HEIGHT + line) * width + cursor.column * cell_width];
    for (int x = 0; x < cell_width; x++) out[x] = colour;
  }
}

bool rows_equal(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width, int row) {
  size_t start = size_t(row) * width;
  return std::equal(a.begin() + start, a.begin() + start + width, b.begin() + start);
}

// The first window row of a picture `fit_height` rows high that shows
// frame row `row` of `height` (the row count for row == height): window row
// y shows the frame row under its centre, (2y + 1) * height / (2 * fit_height).
int first_window_row(int row, int height, int fit_height) {
  int64_t twice = 2 * int64_t(row) * fit_height - height;
  return twice <= 0 ? 0 : int((twice + 2 * int64_t(height) - 1) / (2 * int64_t(height)));
}

}  // namespace

bool cursor_blink_on(uint64_t now_us) {
  return ticks_in_us(now_us) / CURSOR_PHASE_TICKS % 2 == 0;
}

bool frame_outdated(const WindowFrame& frame, uint64_t now_us) {
  if (!frame.drawn || frame.video_generation != video_state().generation ||
      frame.text_generation != text_generation())
    return true;
  return frame.cursor_drawn != cursor_shows(now_us);
}

bool frame_draw(WindowFrame& frame, uint64_t now_us) {
  int width = 0, height = 0;
  video_scanout(frame.drawing, &width, &height, CELL_WIDTH);
  bool cursor = cursor_shows(now_us);
  if (cursor) draw_cursor(frame.drawing, width);
  bool resized = !frame.drawn || width != frame.width || height != frame.height;
  int top = 0, end = height;
  if (!resized) {
    while (top < height && rows_equal(frame.drawing, frame.pixels, width, top)) top++;
    while (end > top && rows_equal(frame.drawing, frame.pixels, width, end - 1)) end--;
  }
  bool changed = top < end;
  frame.changed_top = top;
  frame.changed_end = end;
  std::swap(frame.pixels, frame.drawing);
  frame.width = width;
  frame.height = height;
  frame.drawn = true;
  frame.video_generation = video_state().generation;
  frame.text_generation = text_generation();
  frame.cursor_drawn = cursor;
  return changed;
}

int pump_wait_ms(int wait_ms, uint64_t now_us) {
  int tick_ms = ms_until_next_tick(now_us);
  if (wait_ms <= 0) return 0;
  return wait_ms < tick_ms ? wait_ms : tick_ms;
}

void scale_rows(const WindowFrame& frame, ViewRect fit, int top, int end, std::vector<uint32_t>& out,
                int* first_row, int* rows) {
  *first_row = *rows = 0;
  out.clear();
  if (fit.width <= 0 || fit.height <= 0 || frame.width <= 0 || frame.height <= 0 || top >= end) return;
  int first = first_window_row(top, frame.height, fit.height);
  int last = first_window_row(end, frame.height, fit.height);
  std::vector<int> columns(size_t(fit.width));
  for (int x = 0; x < fit.width; x++)
    columns[size_t(x)] = int(int64_t(2 * x + 1) * frame.width / (2 * int64_t(fit.width)));
  out.resize(size_t(last - first) * fit.width);
  for (int y = first; y < last; y++) {
    int row = int(int64_t(2 * y + 1) * frame.height / (2 * int64_t(fit.height)));
    const uint32_t* in = &frame.pixels[size_t(row) * frame.width];
    uint32_t* line = &out[size_t(y - first) * fit.width];
    for (int x = 0; x < fit.width; x++) line[x] = in[columns[size_t(x)]];
  }
  *first_row = first;
  *rows = last - first;
}

ViewRect fit_screen(int window_width, int window_height) {
  if (window_width <= 0 || window_height <= 0) return {0, 0, 0, 0};
  if (int64_t(window_width) * 3 > int64_t(window_height) * 4) {
    int width = int(int64_t(window_height) * 4 / 3);
    return {(window_width - width) / 2, 0, width, window_height};
  }
  int height = int(int64_t(window_width) * 3 / 4);
  return {0, (window_height - height) / 2, window_width, height};
}

const char* window_title(const char* screen_title) {
  return screen_title && *screen_title ? screen_title : "KESTROVA";
}
