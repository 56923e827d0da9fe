// The picture the desktop window shows: the scan-out of the emulated
// screen at the mode's own resolution (text as the VGA's 720 x 400, cells
// of 9 x 16 dots), with the text cursor drawn over it while the program
// shows it and its blink phase is on, as the VGA draws it: an underline on
// lines 13 and 14 of the cell in the cell's foreground colour, on for 8
// frames and off for 8 at 70 frames a second. A frame is drawn again only
// when the video generation, the text generation or the cursor's phase
// moved, and the window fits it in at 4:3.
#pragma once
#include <cstdint>
#include <vector>

// Cursor lines of the 16-line text cell, and the length of each blink phase.
constexpr int CURSOR_FIRST_LINE = 13, CURSOR_LAST_LINE = 14;
constexpr int CURSOR_PHASE_FRAMES = 8, VGA_TEXT_HZ = 70;

struct WindowFrame {
  std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
  int width, height;             // size of the screen in pixels
  bool drawn;                    // pixels hold a frame
  uint64_t video_generation;     // video_state().generation it shows
  uint32_t text_generation;      // text_generation() it shows
  bool cursor_drawn;             // the text cursor is in it
};

// The blink phase of the text cursor at now_ms, and the milliseconds until
// it turns (at least 1).
bool cursor_blink_on(uint64_t now_ms);
int cursor_blink_wait_ms(uint64_t now_ms);

// The screen changed since the frame was drawn (or the cursor blinked).
bool frame_outdated(const WindowFrame& frame, uint64_t now_ms);
void frame_draw(WindowFrame& frame, uint64_t now_ms);
// Milliseconds until the frame goes out of date by itself (a visible
// cursor blinking); -1 when it does not.
int frame_wait_ms(uint64_t now_ms);

// Where the screen goes in the window: the largest 4:3 rectangle, centred.
struct ViewRect {
  int x, y;           // top left, pixels of the window
  int width, height;  // size
  bool operator==(const ViewRect&) const = default;
};
ViewRect fit_screen(int window_width, int window_height);
