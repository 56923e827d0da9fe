// The cross-hair cursor and its readout column. The cursor is a plus of five
// cells drawn over one image pixel; the screen block beneath it is saved
// with getimage before drawing and put back with putimage to erase, so the
// image is never rendered again while the cursor moves. Each move redraws the
// integer readout (pixel, value, box mean) at once; the floating-point
// photometry waits until the cursor has rested REFRESH_TICKS ticks.
#include "measure/crosshair.h"

#include <cmath>

#include "core/screen_layout.h"
#include "core/settings.h"
#include "core/state.h"
#include "display/adapter.h"
#include "images/image_files.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/key_codes.h"

int16_t cursor_x, cursor_y;
uint8_t box_size;
int16_t star_x, star_y;
int16_t background_x, background_y;
int16_t background_sum;
int32_t cursor_sum;
float scale_x, scale_y;
float zero_point_flux;
int16_t readout_pending = 1;
uint32_t last_move_tick;
uint8_t crosshair_save[128];
uint8_t label_width[READOUT_COUNT];
char readout_text[32];

// The label of each readout line, drawn at x 0 on its text line; the value follows at its width.
static const char* const READOUT_LABELS[READOUT_COUNT] = {
    "Pixel:", "Value   :", "Sm-Value:", "Mag.  :", "DifMag:", "Sep. :", "Angle:", "Boxsize: ",
};

// Indices into READOUT_LABELS and READOUT_LINES_AT.
enum ReadoutIndex {
  LINE_PIXEL,
  LINE_VALUE,
  LINE_MEAN,
  LINE_MAG,
  LINE_DIFMAG,
  LINE_SEP,
  LINE_ANGLE,
  LINE_BOX
};

// 1 while crosshair_save holds the block under the cross-hair on screen.
static bool crosshair_saved;

uint8_t* measured_frame() {
  return Image == 0 ? reference_frame : source_frame;
}

static const ImageInfo& measured_info() {
  return Image == 0 ? reference_info : source_info;
}

void sound_bell() {
  std_printf("\a");
}

static int16_t value_x(int line) {
  return label_width[line];
}

static int16_t line_y(int line) {
  return READOUT_LINES_AT[line] * text_line_height;
}

// Pixel width of what each line's value area holds now: a narrower value
// clears all of it, so no digit of a wider one is left over.
static int16_t value_width[READOUT_COUNT];

// Erases the value area of a line, as wide as `text` or what it held (the
// empty fill is current); the area then counts as holding `text`.
static void clear_value(int line, const char* text) {
  int16_t x = value_x(line), y = line_y(line);
  int16_t width = textwidth(text);
  int16_t cleared = width > value_width[line] ? width : value_width[line];
  bar(x, y, x + cleared, y + text_line_height);
  value_width[line] = width;
}

// Formats one value into readout_text and draws it over its cleared area.
static void show_value(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void show_value(int line, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(readout_text, sizeof readout_text, format, arguments);
  va_end(arguments);
  clear_value(line, readout_text);
  outtextxy(value_x(line), line_y(line), readout_text);
}

static int16_t screen_x(int16_t x) {
  return x * pixel_width + image_left;
}

static int16_t screen_y(int16_t y) {
  return y * pixel_height + image_top;
}

void draw_crosshair(int16_t x, int16_t y) {
  int u = pixel_height, sx = screen_x(x), sy = screen_y(y);
  int left = sx - 2 * u, top = sy - 2 * u, right = sx + 3 * u - 1, bottom = sy + 3 * u - 1;
  crosshair_saved = imagesize(left, top, right, bottom) <= sizeof crosshair_save;
  if (!crosshair_saved) return;
  getimage(left, top, right, bottom, crosshair_save);
  bar(sx - u, sy - u, sx + 2 * u - 1, sy + 2 * u - 1);
  setfillstyle(SOLID_FILL, max_colour);
  bar(left, sy, right, sy + u - 1);
  bar(sx, top, sx + u - 1, bottom);
  setfillstyle(EMPTY_FILL, 0);
}

void erase_crosshair(int16_t x, int16_t y) {
  if (!crosshair_saved) return;
  int u = pixel_height;
  putimage(screen_x(x) - 2 * u, screen_y(y) - 2 * u, crosshair_save, COPY_PUT);
  crosshair_saved = false;
}

int16_t clamp_index(int value, int last) {
  return value < 0 ? 0 : value > last ? last : value;
}

int32_t box_sum(int16_t x, int16_t y) {
  const uint8_t* frame = measured_frame();
  int h = box_size / 2;
  int32_t sum = 0;
  for (int i = 0; i < box_size; i++) {
    int row = clamp_index(y - h + i, FRAME_ROWS - 1);
    for (int j = 0; j < box_size; j++)
      sum += frame[row * FRAME_COLUMNS + clamp_index(x - h + j, FRAME_COLUMNS - 1)];
  }
  return sum;
}

void show_pixel_readout(uint16_t mode) {
  int32_t mean_tenths = 0;
  if (mode == MODE_XHAIR) {
    cursor_sum = box_sum(cursor_x, cursor_y);
    int32_t n = box_size * box_size;
    mean_tenths = (10 * cursor_sum + n / 2) / n;
  }
  show_value(LINE_PIXEL, "%3d, %3d", cursor_x + 1, cursor_y + 1);
  show_value(LINE_VALUE, "%3d", measured_frame()[cursor_y * FRAME_COLUMNS + cursor_x]);
  if (mode != MODE_XHAIR) return;
  show_value(LINE_MEAN, "%3d.%1d", (int)(mean_tenths / 10), (int)(mean_tenths % 10));
  clear_value(LINE_MAG, "     ");
  clear_value(LINE_DIFMAG, "     ");
  clear_value(LINE_SEP, "        ");
  clear_value(LINE_ANGLE, "        ");
}

// 2.5 log10 of the zero-point count rate over a count rate per second, in double.
static float magnitude_of(double counts) {
  const ImageInfo& info = measured_info();
  return (float)(std::log((double)info.exposure * zero_point_flux / (counts * 100.0)) / std::log(10.0) / 0.4);
}

// Position angle in degrees: 0 up the screen, 90 right, 180 down, 270 left;
// the offsets are 32-bit reals, the angle is computed in double.
static float position_angle(float separation, int dx, int dy) {
  if (separation <= 0.1f) return 0.0f;
  float ax = (float)(dx * (double)scale_x), ay = (float)(dy * (double)scale_y);
  if (std::fabs(ax) > 0.01f) {
    double angle = std::atan((double)ay / ax) * 57.29578 + 90.0;
    return (float)(ax < 0 ? angle + 180.0 : angle);
  }
  return ay > 0 ? 180.0f : 0.0f;
}

// The separation from the star in arc-seconds, computed in double.
static float separation_of(int dx, int dy) {
  double ax = dx * (double)scale_x, ay = dy * (double)scale_y;
  return (float)std::sqrt(ax * ax + ay * ay);
}

void show_photometry() {
  float magnitude = 99.0f, area_magnitude = 99.0f;
  if ((int32_t)background_sum < cursor_sum) {
    int32_t net = cursor_sum - background_sum;
    magnitude = magnitude_of(net);
    float area_flux = (float)(net / ((double)scale_x * scale_y * box_size * box_size));
    area_magnitude = magnitude_of(area_flux);
  }
  int dx = cursor_x - star_x, dy = cursor_y - star_y;
  float separation = separation_of(dx, dy);
  float angle = position_angle(separation, dx, dy);
  show_value(LINE_MAG, "%#5.2f", magnitude);
  show_value(LINE_DIFMAG, "%#5.2f", area_magnitude);
  show_value(LINE_SEP, "%#8.2f", separation);
  show_value(LINE_ANGLE, "%#8.2f", angle);
  readout_pending = 0;
}

void show_box_size() {
  show_value(LINE_BOX, "%2dx%2d", box_size, box_size);
}

void enter_measure_mode(uint16_t mode) {
  background_sum = 0;
  double mm_per_arcsec = measured_info().focal_length * MM_PER_INCH * RADIANS_PER_ARCSEC;
  scale_x = (float)(PIXEL_PITCH_X_MM / mm_per_arcsec);
  scale_y = (float)(PIXEL_PITCH_Y_MM / mm_per_arcsec);
  for (int16_t& width : value_width) width = 0;
  star_x = cursor_x;
  star_y = cursor_y;
  background_x = background_y = -1;
  int lines = mode == MODE_XHAIR ? READOUT_COUNT : MARKER_READOUT_COUNT;
  for (int line = 0; line < lines; line++) {
    label_width[line] = textwidth(READOUT_LABELS[line]);
    outtextxy(0, line_y(line), READOUT_LABELS[line]);
  }
  show_pixel_readout(mode);
  if (mode == MODE_XHAIR) {
    show_box_size();
    show_photometry();
  }
  draw_crosshair(cursor_x, cursor_y);
}

void move_cursor(int16_t direction, int16_t step, uint16_t mode) {
  int16_t old_x = cursor_x, old_y = cursor_y;
  switch (direction) {
    case CURSOR_UP:
      cursor_y = clamp_index(cursor_y - step, FRAME_ROWS - 1);
      break;
    case CURSOR_DOWN:
      cursor_y = clamp_index(cursor_y + step, FRAME_ROWS - 1);
      break;
    case CURSOR_LEFT:
      cursor_x = clamp_index(cursor_x - step, FRAME_COLUMNS - 1);
      break;
    case CURSOR_RIGHT:
      cursor_x = clamp_index(cursor_x + step, FRAME_COLUMNS - 1);
      break;
  }
  if (cursor_x == old_x && cursor_y == old_y) return;
  erase_crosshair(old_x, old_y);
  draw_crosshair(cursor_x, cursor_y);
  show_pixel_readout(mode);
  readout_pending = 1;
  last_move_tick = read_ticks();
}

// Movement keys shared by both modes: ordinary keys by 5 and 15, arrows by 1.
struct CursorKey {
  int16_t key;        // ASCII code, or 0x100 + scan code of an extended key
  int16_t direction;  // CURSOR_UP ... CURSOR_RIGHT
  int16_t step;       // pixels
};

// Extended keys are told apart by adding this to their scan code.
constexpr int16_t EXTENDED = 0x100;

// The movement keys of the cross-hair and marker modes.
static const CursorKey CURSOR_KEYS[] = {
    {EXTENDED + SCAN_UP, CURSOR_UP, 1},
    {EXTENDED + SCAN_DOWN, CURSOR_DOWN, 1},
    {EXTENDED + SCAN_LEFT, CURSOR_LEFT, 1},
    {EXTENDED + SCAN_RIGHT, CURSOR_RIGHT, 1},
    {'8', CURSOR_UP, 5},
    {'i', CURSOR_UP, 5},
    {'2', CURSOR_DOWN, 5},
    {'m', CURSOR_DOWN, 5},
    {'4', CURSOR_LEFT, 5},
    {'j', CURSOR_LEFT, 5},
    {'6', CURSOR_RIGHT, 5},
    {'k', CURSOR_RIGHT, 5},
    {'I', CURSOR_UP, 15},
    {'M', CURSOR_DOWN, 15},
    {'J', CURSOR_LEFT, 15},
    {'K', CURSOR_RIGHT, 15},
};

int16_t read_measure_key() {
  int key = getch();
  return key == EXTENDED_KEY ? EXTENDED + getch() : key;
}

bool cursor_key(int16_t key, uint16_t mode) {
  for (const CursorKey& entry : CURSOR_KEYS) {
    if (entry.key != key) continue;
    move_cursor(entry.direction, entry.step, mode);
    return true;
  }
  return false;
}

void leave_measure_mode() {
  erase_crosshair(cursor_x, cursor_y);
  bar(0, READOUT_AREA_FIRST_LINE * text_line_height, image_left - pixel_width,
      READOUT_AREA_END_LINE * text_line_height);
}

static void mark_background() {
  background_x = cursor_x;
  background_y = cursor_y;
  background_sum = box_sum(background_x, background_y);
}

static void toggle_box_size() {
  box_size = box_size >= 11 ? 3 : box_size + 2;
  show_box_size();
  if (background_x >= 0) background_sum = box_sum(background_x, background_y);
}

// Z: the pixel becomes the background's box mean. Without a background
// there is no mean to put there: a beep, and nothing changes. A changed
// Source is work not saved.
static void zero_pixel() {
  if (background_x < 0) {
    sound_bell();
    return;
  }
  int16_t n = box_size * box_size;
  measured_frame()[cursor_y * FRAME_COLUMNS + cursor_x] = (uint8_t)((background_sum + n / 2) / n);
  if (measured_frame() == source_frame) source_unsaved = 1;
}

// Acts on one key of the cross-hair mode; 1 for Esc.
static int16_t crosshair_key(int16_t key) {
  if (cursor_key(key, MODE_XHAIR)) return 0;
  switch (key) {
    case ASCII_ESC:
      leave_measure_mode();
      return 1;
    case 'B':
    case 'b':
      mark_background();
      break;
    case 'S':
    case 's':
      star_x = cursor_x;
      star_y = cursor_y;
      break;
    case 'T':
    case 't':
      toggle_box_size();
      break;
    case 'Z':
    case 'z':
      zero_pixel();
      return 0;
    default:
      sound_bell();
      return 0;
  }
  show_pixel_readout(MODE_XHAIR);
  show_photometry();
  return 0;
}

int16_t crosshair_keys() {
  if (kbhit() && crosshair_key(read_measure_key())) return 1;
  if (readout_pending && read_ticks() - last_move_tick >= REFRESH_TICKS) {
    show_photometry();
    last_move_tick = read_ticks();
  }
  return 0;
}
