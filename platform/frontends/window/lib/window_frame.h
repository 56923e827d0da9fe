// The picture the desktop window shows: the scan-out of the emulated
// screen at the mode's own resolution (text as the VGA's 720 x 400, cells
// of 9 x 16 dots), with the text cursor drawn over it while the program
// shows it and its blink phase is on: an underline on lines 13 and 14 of
// the cell in the cell's foreground colour. The VGA turns the phase every
// 8 frames of 70 a second (114 ms); here it turns every third tick of the
// PC timer (165 ms), so that it turns when the pump wakes for the tick
// anyway and needs no wake-up of its own, and the paints it costs (each a
// round trip to the desktop) keep the program under 25 wake-ups a second
// in a form. A frame is drawn again only when
// the video generation, the text generation or the cursor's phase moved,
// and it counts as changed only when its pixels differ from the last ones,
// so that the window is painted again only then, and only the band of rows
// that changed. The window fits it in at 4:3, scaled to the nearest pixel.
// Times are microseconds of the PC timer's clock (monotonic_us).
#pragma once
#include <cstdint>
#include <vector>

// Cursor lines of the 16-line text cell, and the length of each blink phase.
constexpr int CURSOR_FIRST_LINE = 13, CURSOR_LAST_LINE = 14;
constexpr uint32_t CURSOR_PHASE_TICKS = 3;

struct WindowFrame {
  std::vector<uint32_t> pixels;   // 0xRRGGBB, row by row
  std::vector<uint32_t> drawing;  // the next frame while it is compared with pixels
  int width, height;              // size of the screen in pixels
  bool drawn;                     // pixels hold a frame
  uint64_t video_generation;      // video_state().generation it shows
  uint32_t text_generation;       // text_generation() it shows
  bool cursor_drawn;              // the text cursor is in it
  int changed_top, changed_end;   // the rows that differ from the frame before, [top, end)
};

// The blink phase of the text cursor at now_us.
bool cursor_blink_on(uint64_t now_us);

// The screen changed since the frame was drawn (or the cursor blinked).
bool frame_outdated(const WindowFrame& frame, uint64_t now_us);
// Draws the frame again; true when its size or any pixel changed, and then
// changed_top and changed_end hold the rows that changed (all of them when
// the size changed).
bool frame_draw(WindowFrame& frame, uint64_t now_us);

// How long the pump waits for events when the program asks for wait_ms:
// no longer than until the next tick of the PC timer begins, so that the
// program sees each tick (the cursor's phase turns on ticks too).
int pump_wait_ms(int wait_ms, uint64_t now_us);

// Where the screen goes in the window: the largest 4:3 rectangle, centred.
struct ViewRect {
  int x, y;           // top left, pixels of the window
  int width, height;  // size
  bool operator==(const ViewRect&) const = default;
};
ViewRect fit_screen(int window_width, int window_height);

// The frame's rows [top, end) as the window shows them in `fit`, each
// window pixel the frame pixel nearest its centre: the window rows they
// cover, from *first_row (a row of the window), *rows of them, fit.width
// pixels each, into `out`.
void scale_rows(const WindowFrame& frame, ViewRect fit, int top, int end, std::vector<uint32_t>& out,
                int* first_row, int* rows);

// The window's title for the screen title the program set: the program's
// name alone while it names nothing.
const char* window_title(const char* screen_title);
