// Runs the program's own kernels on frames of the tool: the rendering of a
// whole frame into display levels as blink mode renders it on the
// 256-colour adapter (levels 0..255, the frame stretched whole and then row
// by row), the automatic contrast, the grey ramp of that adapter, the
// alignment of the Source and the marker centroid. Each is a plain function
// of its inputs; no state of the program is touched.
#include "tools/kestrova_tool/program_views.h"

#include <cstdlib>

#include "core/state.h"
#include "display/adapter.h"
#include "display/render.h"
#include "images/alignment.h"
#include "images/histogram.h"
#include "measure/markers.h"

namespace {

// The 256-colour adapter's highest display level.
constexpr int16_t TOP_LEVEL_256 = 255;

// The pair in force for `frame`: its automatic pair, or the given one.
ContrastPair contrast_in_force(const uint8_t* frame, bool automatic, ContrastPair given) {
  if (!automatic) return given;
  StretchPair pair = automatic_contrast(frame);
  return {pair.background, pair.range};
}

// Renders `frame` into `levels` (FRAME_PIXELS of them) with `pair`, leaving
// in `pair` the pair used: a range below 1 counts as 1.
void render_into(const uint8_t* frame, const ViewOptions& options, bool negative, ContrastPair* pair,
                 uint8_t* levels) {
  if (pair->range < 1) pair->range = 1;
  RenderLook look{static_cast<int16_t>(pair->background), static_cast<int16_t>(pair->range), TOP_LEVEL_256,
                  options.smoothing, negative};
  Bytes scratch(FRAME_PIXELS);
  render_frame_levels(frame, look, scratch.data(), levels);
}

}  // namespace

void render_blink_pair(const Bytes& reference, const Bytes& source, const ViewOptions& options,
                       Bytes levels[2], ContrastPair used[2]) {
  const Bytes* frames[2] = {&reference, &source};
  for (int index = 0; index < 2; ++index) {
    levels[index].assign(FRAME_PIXELS, 0);
    used[index] = contrast_in_force(frames[index]->data(), options.auto_contrast, options.given[index]);
    render_into(frames[index]->data(), options, options.negative, &used[index], levels[index].data());
  }
}

void render_difference(const Bytes& reference, const Bytes& source, const ViewOptions& options,
                       Bytes* source_brighter, Bytes* reference_brighter, ContrastPair* used) {
  // The absolute difference, then each one-sided part, each in a frame of its own.
  Bytes difference(FRAME_BYTES, 0), source_part(FRAME_BYTES, 0), reference_part(FRAME_BYTES, 0);
  for (int i = 0; i < FRAME_PIXELS; ++i) {
    int d = source[i] - reference[i];
    difference[i] = static_cast<uint8_t>(std::abs(d));
    source_part[i] = static_cast<uint8_t>(d > 0 ? d : 0);
    reference_part[i] = static_cast<uint8_t>(d < 0 ? -d : 0);
  }
  *used = contrast_in_force(difference.data(), options.auto_contrast, options.given[0]);
  source_brighter->assign(FRAME_PIXELS, 0);
  reference_brighter->assign(FRAME_PIXELS, 0);
  ContrastPair pair = *used;
  render_into(source_part.data(), options, false, &pair, source_brighter->data());
  render_into(reference_part.data(), options, false, &pair, reference_brighter->data());
}

void display_palette(uint8_t palette[256][3]) {
  for (int i = 0; i < 256; ++i)
    for (int channel = 0; channel < 3; ++channel)
      palette[i][channel] =
          static_cast<uint8_t>((grey_ramp_level(static_cast<int16_t>(i), 256) * 255 + 31) / 63);
}

void align_pair(const Bytes&, Bytes* source, const double shown_points[8]) {
  double points[8];
  for (int i = 0; i < 8; ++i) points[i] = double{static_cast<float>(shown_points[i])} - 1.0;
  Bytes before(source->begin(), source->begin() + FRAME_PIXELS);
  uint8_t fill = static_cast<uint8_t>(frame_levels(before.data()).low);
  align_pixels(points, fill, before.data(), source->data());
}

void marker_centroid(const Bytes& frame, int x, int y, double* cx, double* cy) {
  star_centroid(frame.data(), static_cast<int16_t>(x), static_cast<int16_t>(y), cx, cy);
}
