// Turning a frame into display levels: automatic contrast, the linear
// stretch, 3 x 3 smoothing and negative, row by row to the frame writers;
// and the contrast and smoothing texts at the left of the screen.
#pragma once
#include <cstdint>

#include "display/frame_state.h"
#include "images/histogram.h"

extern int16_t render_rows, render_columns;  // prepare_render: image rows and columns rendered

// A contrast pair of the linear stretch.
struct StretchPair {
  int16_t background;  // level shown black
  int16_t range;       // levels from black to the top display level
};

// How a frame becomes display levels.
struct RenderLook {
  int16_t background;  // level shown black
  int16_t range;       // levels from black to top_level, at least 1
  int16_t top_level;   // the adapter's highest display level
  bool smoothing;      // 3 x 3 smoothing
  bool negative;       // levels inverted last
};

// The automatic contrast of a frame with these levels: black at the middle
// level, the range up to the high level and at least 4.
StretchPair contrast_of_levels(const FrameLevels& levels);
// The automatic contrast of the FRAME_PIXELS pixels of `frame`.
StretchPair automatic_contrast(const uint8_t* frame);
// Row `row` of display levels into out[0..count-1]: from `plane`, the frame's
// pixels, stretched, or when `prestretched` the frame already stretched whole;
// then smoothed and negated as `look` says.
void render_levels_row(const uint8_t* plane, int16_t row, int16_t count, bool prestretched,
                       const RenderLook& look, uint8_t* out);
// The whole frame as render_image renders it with WorkBuffer (stretched whole
// through the 8.8 multiplier into `scratch`, then row by row): FRAME_PIXELS
// display levels into `levels`.
void render_frame_levels(const uint8_t* frame, const RenderLook& look, uint8_t* scratch, uint8_t* levels);

// The frame to be shown (Image, and blink_index when blinking).
uint8_t* shown_frame();
void render_image();
void prepare_render();
void render_row(int16_t row, int16_t count, int16_t prestretched);
void smooth_row(const uint8_t* window, uint8_t* out, int16_t n);
void stretch_frame(const uint8_t* source, uint8_t* destination, uint8_t background, uint8_t range,
                   uint8_t top_level, uint16_t multiplier);
void show_contrast_status(int16_t line, int16_t show);
void show_smoothing_status(int16_t line, int16_t show);
