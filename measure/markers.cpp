// Marker placement: the user puts the cross-hair on a star and presses P or
// A; the brightness-weighted centroid of a 9 x 9 window around the cursor,
// counting only pixels at or above the window mean, becomes the pivot or the
// angle reference of the shown image in AlignPoints. Near an edge each
// window index is limited to the image on its own (the last row and column
// repeat, as in the photometry box), while the offsets keep their places.
#include "measure/markers.h"

#include "core/settings.h"
#include "core/state.h"
#include "images/alignment.h"
#include "measure/crosshair.h"
#include "platform/console.h"
#include "platform/key_codes.h"

// The window pixel at offsets (di, dj) from pixel (x, y).
static uint8_t window_pixel(const uint8_t* frame, int16_t x, int16_t y, int di, int dj) {
  int row = clamp_index(y + di, FRAME_ROWS - 1);
  return frame[row * FRAME_COLUMNS + clamp_index(x + dj, FRAME_COLUMNS - 1)];
}

void star_centroid(const uint8_t* frame, int16_t x, int16_t y, double* cx, double* cy) {
  constexpr int HALF = CENTROID_WINDOW / 2;
  int16_t sum = 0;
  for (int di = -HALF; di <= HALF; di++)
    for (int dj = -HALF; dj <= HALF; dj++) sum += window_pixel(frame, x, y, di, dj);
  int16_t mean = sum / (CENTROID_WINDOW * CENTROID_WINDOW);
  int16_t weight = 0;
  int32_t sum_x = 0, sum_y = 0;
  for (int di = -HALF; di <= HALF; di++) {
    for (int dj = -HALF; dj <= HALF; dj++) {
      int16_t w = window_pixel(frame, x, y, di, dj) - mean;
      if (w < 0) continue;
      weight += w;
      sum_x += w * dj;
      sum_y += w * di;
    }
  }
  *cx = x;
  *cy = y;
  if (weight > 0) {
    *cx += (double)sum_x / weight;
    *cy += (double)sum_y / weight;
  }
}

void place_marker(char key) {
  double cx, cy;
  star_centroid(measured_frame(), cursor_x, cursor_y, &cx, &cy);
  // AlignPoints: the Reference's pivot, angle reference, then the Source's.
  int first = (Image == 0 ? 0 : 4) + (key == 'P' ? 0 : 2);
  AlignPoints[first] = cx;
  AlignPoints[first + 1] = cy;
}

int16_t marker_keys() {
  if (!kbhit()) return 0;
  int16_t key = read_measure_key();
  if (cursor_key(key, MODE_MARKERS)) return 0;
  switch (key) {
    case ASCII_ESC:
      leave_measure_mode();
      return 1;
    case 'P':
    case 'p':
      place_marker('P');
      break;
    case 'A':
    case 'a':
      place_marker('A');
      break;
    default:
      sound_bell();
      break;
  }
  return 0;
}
