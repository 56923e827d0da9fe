// The layout of the graphics screen around the image: the column of texts
// left of the image (the contrast and smoothing status texts of the plain
// display, the readouts of the cross-hair and marker modes), in text lines
// of text_line_height pixels from the top, and its width; the image's note
// at the top right and the prompt line at the bottom, in pixels.
#pragma once
#include <cstdint>

constexpr int16_t CONTRAST_STATUS_LINE = 3;   // first of the contrast status's three lines
constexpr int16_t SMOOTHING_STATUS_LINE = 7;  // the smoothing status line
constexpr int16_t STATUS_TEXT_LINES = 3;      // lines one status text clears
// Width of the status texts' column in pixels: 14 characters of the 8-pixel
// font ("Background:255").
constexpr int16_t STATUS_COLUMN_WIDTH_PX = 14 * 8;

// The readouts: Pixel, Value, Sm-Value, Mag., DifMag, Sep., Angle, Boxsize.
constexpr int READOUT_COUNT = 8;
constexpr int MARKER_READOUT_COUNT = 2;  // the marker mode shows Pixel and Value only
// Text line of each readout, in screen order.
constexpr int16_t READOUT_LINES_AT[READOUT_COUNT] = {3, 5, 6, 8, 9, 11, 12, 14};
// The lines a measuring mode clears when it ends: the readouts' first to one past their last.
constexpr int16_t READOUT_AREA_FIRST_LINE = 3, READOUT_AREA_END_LINE = 15;

// The note's right end, and the characters of it that fit a 320-pixel screen.
constexpr int16_t NOTE_RIGHT_WIDE_PX = 632;    // on the 640- and 720-pixel screens
constexpr int16_t NOTE_RIGHT_NARROW_PX = 315;  // on the 320-pixel screens
constexpr int NARROW_NOTE_CHARS = 40;          // of the 8-pixel font
// Top pixel row of the prompt line.
constexpr int16_t PROMPT_LINE_Y_200_PX = 183;  // on the 200-line screens (pixel_height 1)
constexpr int16_t PROMPT_LINE_Y_350_PX = 339;  // on the 350- and 348-line screens
