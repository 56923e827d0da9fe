// Resampling the Source onto the Reference's pixels: each Reference pixel
// takes the Source at the place the registration maps it to, by cubic
// convolution (Keys, a = -0.5) over the 4 x 4 nearest Source pixels; a
// place whose pixels are not all in the Source has no value.
#pragma once
#include <vector>

#include "tools/kestrova_tool/camera_image.h"
#include "tools/kestrova_tool/frame_registration.h"

// The Source on a grid of `width` x `height` Reference pixels, NaN where it has none.
CameraImage resample_onto(const CameraImage& source, const Similarity& reference_to_source, int width,
                          int height);

// Pixel (x, y) of a `width` x `height` image from `grid`, `nx` x `ny` box values row by row, joined
// bilinearly between the box centres and held beyond the outer ones.
double grid_at_pixel(const std::vector<float>& grid, int nx, int ny, int width, int height, int x, int y);
