// The rendering pipeline: the frame to be shown becomes display levels
// 0..max_level row by row, each row handed to the adapter's frame writer.
// With WorkBuffer the whole frame is first stretched into it through an 8.8
// multiplier (whole-frame path) and smoothing then works on levels; without
// it each row is smoothed from the raw pixels and stretched with a division
// per pixel (row path). The two stretches may differ by one level. Negative
// comes last. The contrast and smoothing texts stand left of the image.
#include "display/render.h"

#include <cstring>

#include "core/screen_layout.h"
#include "core/settings.h"
#include "core/state.h"
#include "display/adapter.h"
#include "display/frame_state.h"
#include "display/frame_writers.h"
#include "images/histogram.h"
#include "images/image_files.h"
#include "platform/dos.h"
#include "platform/graphics.h"

int16_t render_rows, render_columns;

StretchPair contrast_of_levels(const FrameLevels& levels) {
  int16_t range = static_cast<int16_t>(levels.high - levels.mid);
  return {levels.mid, range < 4 ? static_cast<int16_t>(4) : range};
}

StretchPair automatic_contrast(const uint8_t* frame) {
  return contrast_of_levels(frame_levels(frame));
}

uint8_t* shown_frame() {
  if (Image == 2) return blink_index == 0 ? reference_frame : source_frame;
  return Image == 0 ? reference_frame : source_frame;
}

// How far the blink image moves left of the centre so that it starts on a
// byte of the buffer layouts, by adapter.
static int16_t blink_shift() {
  switch (active_adapter) {
    case ADAPTER_CGA:
      return Mono_video ? 8 : 4;
    case ADAPTER_HERCULES:
      return 8;
    case ADAPTER_MCGA:
      return 1;
    default:
      return 2;
  }
}

void prepare_render() {
  render_rows = FRAME_ROWS;
  render_columns = FRAME_COLUMNS;
  if (Auto_contrast) {
    histogram_levels(shown_frame() == reference_frame ? 1 : 2);
    StretchPair pair = contrast_of_levels({level_low, level_mid, level_high});
    Contrast_background = pair.background;
    Contrast_range = pair.range;
  }
  if (Image == 2)
    draw_left = static_cast<int16_t>((getmaxx() - pixel_width * 192) / 2 - blink_shift());
  else
    draw_left = image_left;
  draw_top = image_top;
}

void stretch_frame(const uint8_t* source, uint8_t* destination, uint8_t background, uint8_t range,
                   uint8_t top_level, uint16_t multiplier) {
  for (int i = 0; i < FRAME_PIXELS; ++i) {
    uint8_t v = source[i];
    uint8_t d = static_cast<uint8_t>(v - background);
    if (v <= background)
      destination[i] = 0;
    else if (d >= range)
      destination[i] = top_level;
    else
      destination[i] = static_cast<uint8_t>(static_cast<uint16_t>(d * multiplier) >> 8);
  }
}

// The whole-frame stretch of `frame` into `destination` with the 8.8 multiplier of `look`.
static void stretch_whole_frame(const uint8_t* frame, uint8_t* destination, const RenderLook& look) {
  uint16_t multiplier = static_cast<uint16_t>((int32_t{look.top_level} * 256) / look.range);
  stretch_frame(frame, destination, static_cast<uint8_t>(look.background), static_cast<uint8_t>(look.range),
                static_cast<uint8_t>(look.top_level), multiplier);
}

// The look of the display settings in force.
static RenderLook current_look() {
  return {Contrast_background, Contrast_range, max_level, Smoothing != 0, Negative != 0};
}

void render_image() {
  uint8_t* image = shown_frame();
  prepare_render();
  if (Contrast_range < 1) Contrast_range = 1;  // a range below 1 would divide by zero; it counts as 1
  if (WorkBuffer != nullptr) stretch_whole_frame(image, WorkBuffer, current_look());
  int16_t prestretched = WorkBuffer != nullptr;
  for (int16_t r = 0; r < render_rows; ++r) render_row(r, render_columns, prestretched);
}

void render_frame_levels(const uint8_t* frame, const RenderLook& look, uint8_t* scratch, uint8_t* levels) {
  stretch_whole_frame(frame, scratch, look);
  for (int16_t r = 0; r < FRAME_ROWS; ++r)
    render_levels_row(scratch, r, FRAME_COLUMNS, true, look, levels + r * FRAME_COLUMNS);
}

// The 3 x 3 kernel 1 2 1 / 2 4 2 / 1 2 1 over columns 1..n of three rows,
// written to out[0..n-1].
static void smooth_span(const uint8_t* above, const uint8_t* middle, const uint8_t* below, uint8_t* out,
                        int16_t n) {
  for (int16_t k = 0; k < n; ++k) {
    uint16_t sum =
        static_cast<uint16_t>(above[k] + 2 * above[k + 1] + above[k + 2] + 2 * middle[k] + 4 * middle[k + 1] +
                              2 * middle[k + 2] + below[k] + 2 * below[k + 1] + below[k + 2]);
    out[k] = static_cast<uint8_t>((sum + 8) >> 4);
  }
}

void smooth_row(const uint8_t* window, uint8_t* out, int16_t n) {
  smooth_span(window, window + 192, window + 384, out, n);
}

// An edge column: `edge` is the border pixel, `inner` its neighbour inside;
// the missing column outside repeats the border.
static uint8_t smooth_edge(const uint8_t* above, const uint8_t* middle, const uint8_t* below, int edge,
                           int inner) {
  int sum =
      3 * above[edge] + 6 * middle[edge] + 3 * below[edge] + above[inner] + 2 * middle[inner] + below[inner];
  return static_cast<uint8_t>((sum + 8) / 16);
}

// Smooths row `row` of `plane` (165 rows of 192) into `out`; the rows and
// columns outside the frame repeat the nearest edge.
static void smooth_into(const uint8_t* plane, int16_t row, int16_t count, uint8_t* out) {
  const uint8_t* middle = plane + row * 192;
  const uint8_t* above = row == 0 ? middle : middle - 192;
  const uint8_t* below = row == FRAME_ROWS - 1 ? middle : middle + 192;
  out[0] = smooth_edge(above, middle, below, 0, 1);
  out[count - 1] = smooth_edge(above, middle, below, count - 1, count - 2);
  int16_t n = static_cast<int16_t>(count - 2);
  if (row > 0 && row < FRAME_ROWS - 1)
    smooth_row(above, out + 1, n);
  else
    smooth_span(above, middle, below, out + 1, n);
}

// The row path's stretch of `s` into `out` (the two may be the same).
static void stretch_row(const uint8_t* s, int16_t count, const RenderLook& look, uint8_t* out) {
  for (int16_t i = 0; i < count; ++i) {
    int32_t d = s[i] - look.background;
    if (d < 0)
      out[i] = 0;
    else if (d >= look.range)
      out[i] = static_cast<uint8_t>(look.top_level);
    else
      out[i] = static_cast<uint8_t>(d * look.top_level / look.range);
  }
}

static void write_row(int16_t row, int16_t count) {
  switch (active_adapter) {
    case ADAPTER_VGA:
    case ADAPTER_EGA:
      write_row_planar(row, draw_left, count);
      break;
    case ADAPTER_CGA:
      if (Mono_video)
        write_row_cga2(row, draw_left, count);
      else
        write_row_cga4(row, draw_left, count);
      break;
    case ADAPTER_HERCULES:
      write_row_herc(row, draw_left, count);
      break;
    case ADAPTER_MCGA:
      write_row_256(row, draw_left, count);
      break;
  }
}

void render_levels_row(const uint8_t* plane, int16_t row, int16_t count, bool prestretched,
                       const RenderLook& look, uint8_t* out) {
  const uint8_t* s = plane + row * 192;
  if (look.smoothing) {
    smooth_into(plane, row, count, out);
    s = out;
  }
  if (!prestretched)
    stretch_row(s, count, look, out);
  else if (s != out)
    std::memcpy(out, s, 192);
  if (look.negative)
    for (int16_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(look.top_level - out[i]);
}

void render_row(int16_t row, int16_t count, int16_t prestretched) {
  const uint8_t* plane = prestretched ? WorkBuffer : shown_frame();
  render_levels_row(plane, row, count, prestretched != 0, current_look(), row_buffer);
  write_row(row, count);
}

// Erases the lines of a status text in the status column from text line `line` on.
static int16_t clear_status_lines(int16_t line) {
  int16_t h = text_line_height;
  int16_t y = static_cast<int16_t>(h * line);
  bar(0, y, STATUS_COLUMN_WIDTH_PX, y + STATUS_TEXT_LINES * h - 1);
  return y;
}

void show_contrast_status(int16_t line, int16_t show) {
  int16_t y = clear_status_lines(line);
  if (!show) return;
  int16_t h = text_line_height;
  outtextxy(0, y, Auto_contrast ? "Contrast-Auto" : "Contrast");
  snprintf(message_buffer, sizeof message_buffer, "Background:%3d", Contrast_background);
  outtextxy(0, y + h, message_buffer);
  snprintf(message_buffer, sizeof message_buffer, "Range     :%3d", Contrast_range);
  outtextxy(0, y + 2 * h, message_buffer);
}

void show_smoothing_status(int16_t line, int16_t show) {
  int16_t y = clear_status_lines(line);
  if (show) outtextxy(0, y, Smoothing ? "Smoothed" : "Unsmoothed");
}
