// The static sky of a sequence of registered frames: at each pixel the
// median of the frames' values, those further than a few deviations from it
// (a mover passing, a hit left over) left out and the median taken again.
// The deviation is the spread of the values themselves about the median
// (1.4826 times their median absolute deviation), but no less than the
// frames' own noise there. Bands of rows are shared between two threads;
// beyond the frames and the result each holds a band of rows of every frame
// (at most a few megabytes, fewer rows when the frames are many).
#pragma once
#include <vector>

#include "tools/kestrova_tool/camera_image.h"
#include "tools/kestrova_tool/packed_frames.h"

// How the static sky is made.
struct StaticSkyOptions {
  double clip_sigma = 3.0;  // values further than this many deviations from the median are left out
  int band_rows = 32;       // rows of one band of work
};

// The clipped median of `frames` (all of one size; NaN values count as none,
// a pixel with none stays NaN); `noise` gives each frame's noise per pixel
// (one value a frame, or empty for none).
CameraImage make_static_sky(const std::vector<const CameraImage*>& frames, const std::vector<double>& noise,
                            const StaticSkyOptions& options);
// The same of packed frames.
CameraImage make_static_sky(const std::vector<const PackedFrame*>& frames, const std::vector<double>& noise,
                            const StaticSkyOptions& options);
// The clipped median of some values (reordered), with `floor` the least deviation; NaN when there are none.
float clipped_median(std::vector<float>* values, double floor, double clip_sigma);
