// The sky under a camera frame and its noise, as a smooth map: the frame is
// cut into boxes of about 64 pixels; in each the values are clipped about
// their median until they settle and the sky is the mode 2.5 median - 1.5
// mean (the median where the two lie far apart), the noise the clipped
// standard deviation or, where less, the spread of each pixel about the
// mean of its left and right neighbours (structure does not count there); the box values are median-filtered
// over 3 x 3 boxes (a bright star or a galaxy lifts a box, not its neighbours) and joined by natural cubic
// splines through the box centres.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/kestrova_tool/camera_image.h"

// How the sky is measured.
struct BackgroundOptions {
  int box_px = 64;                // side of a box, pixels
  int filter_boxes = 3;           // side of the median filter over the boxes
  double clip_sigma = 3.0;        // values further than this many deviations from the median are left out
  int clip_rounds = 10;           // clipping rounds at most
  double least_valid_part = 0.5;  // a box with fewer valid pixels than this part takes its neighbours' values
};

// The sky of a frame: the box values and what the splines need.
struct BackgroundMap {
  int width = 0, height = 0;       // of the frame, pixels
  int boxes_x = 0, boxes_y = 0;    // boxes across and down
  double box_w = 64, box_h = 64;   // size of a box, pixels (the frame holds a whole number of them)
  std::vector<float> level;        // sky of each box, row-major
  std::vector<float> noise;        // noise of each box
  std::vector<float> level_curve;  // spline second derivatives of `level` down each box column
  std::vector<float> noise_curve;  // the same for `noise`
  double global_level = 0;         // median of the box skies
  double global_noise = 0;         // lower quartile of the box noises
};

// The sky of `image`, leaving out pixels that are NaN or set in `mask` (when given).
BackgroundMap measure_background(const CameraImage& image, const BackgroundOptions& options,
                                 const std::vector<uint8_t>* mask = nullptr);
// The sky and noise along row `y` (each `width` values); either may be null.
void background_row(const BackgroundMap& map, int y, float* level, float* noise);
// The sky and noise at one pixel.
void background_at(const BackgroundMap& map, double x, double y, double* level, double* noise);
// Takes the sky off every pixel of `image`.
void subtract_background(const BackgroundMap& map, CameraImage* image);
// Puts the sky's variations back: every pixel gets the sky less the median sky.
void restore_background_variations(const BackgroundMap& map, CameraImage* image);
// The median of n sorted values, the mean of the middle two when n is even.
float median_of_sorted(const float* v, size_t n);
// The median of the distances of n sorted values from `m`.
float median_distance(const float* v, size_t n, float m);
// Sky mode and clipped deviation of some values (reordered); false when there are none.
bool clipped_mode(std::vector<float>* values, const BackgroundOptions& options, float* mode, float* sigma);
