// A frame at the camera's own resolution, as the change finder and the
// tracker work on it: one real value per pixel, upright as Picture keeps
// it (row 0 at the top as viewers show it), NaN where a pixel has no value.
#pragma once
#include <vector>

struct CameraImage {
  int width = 0, height = 0;  // pixels
  std::vector<float> pixels;  // row-major from the top left; NaN where no value
};
