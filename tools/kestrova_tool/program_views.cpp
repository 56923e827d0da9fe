// Runs the program's rendering and alignment on frames of the tool. The
// program works on its globals, so the tool's frames are put in the place
// of the Reference and Source frames and WorkBuffer for the time of a call.
// Rendering runs on the 256-colour adapter's geometry (levels 0..255) into
// the blink buffers the frame writer fills when direct_to_screen is 0,
// one image row of 192 levels after another: the very buffers blink mode
// shows.
#include "tools/kestrova_tool/program_views.h"

#include <cstdlib>
#include <cstring>

#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "display/blink.h"
#include "display/frame_writers.h"
#include "display/render.h"
#include "images/alignment.h"
#include "measure/crosshair.h"
#include "measure/markers.h"

namespace {

// Scratch of the program while a call runs.
uint8_t work_buffer[WORK_BUFFER_BYTES];

// The program's frames and scratch point at the tool's buffers.
void attach_frames(uint8_t* reference, uint8_t* source) {
  reference_frame = reference;
  source_frame = source;
  WorkBuffer = work_buffer;
}

void detach_frames() {
  reference_frame = source_frame = WorkBuffer = nullptr;
}

// The 256-colour adapter's geometry and the display settings of `options`.
void set_up_rendering(const ViewOptions& options) {
  active_adapter = ADAPTER_MCGA;
  max_level = 255;
  Mono_video = 0;
  Auto_contrast = options.auto_contrast;
  Smoothing = options.smoothing;
  Negative = options.negative;
}

// Renders image `index` (0 Reference, 1 Source) of the attached frames into
// `levels` with the contrast pair `pair`, as blink mode renders it, and
// leaves in `pair` the pair used.
void render_into(int16_t index, uint8_t* levels, ContrastPair* pair) {
  Image = 2;
  blink_index = index;
  blink_buffers[index] = levels;
  direct_to_screen = 0;
  Contrast_background = static_cast<int16_t>(pair->background);
  Contrast_range = static_cast<int16_t>(pair->range);
  render_image();
  pair->background = Contrast_background;
  pair->range = Contrast_range;
  direct_to_screen = 1;
  blink_buffers[index] = nullptr;
}

// The pair rendering the attached Reference would use: the given one, or
// the automatic one from its histogram.
ContrastPair contrast_in_force(ContrastPair given) {
  Image = 2;
  blink_index = 0;
  Contrast_background = static_cast<int16_t>(given.background);
  Contrast_range = static_cast<int16_t>(given.range);
  prepare_render();
  return {Contrast_background, Contrast_range};
}

}  // namespace

void render_blink_pair(const Bytes& reference, const Bytes& source, const ViewOptions& options,
                       Bytes levels[2], ContrastPair used[2]) {
  Bytes frames[2] = {reference, source};
  attach_frames(frames[0].data(), frames[1].data());
  set_up_rendering(options);
  for (int16_t index = 0; index < 2; ++index) {
    levels[index].assign(FRAME_PIXELS, 0);
    used[index] = options.given[index];
    render_into(index, levels[index].data(), &used[index]);
  }
  detach_frames();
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
  set_up_rendering(options);
  Negative = 0;
  attach_frames(difference.data(), difference.data());
  *used = contrast_in_force(options.given[0]);
  Auto_contrast = 0;
  source_brighter->assign(FRAME_PIXELS, 0);
  reference_brighter->assign(FRAME_PIXELS, 0);
  ContrastPair pair = *used;
  attach_frames(source_part.data(), reference_part.data());
  render_into(0, source_brighter->data(), &pair);
  render_into(1, reference_brighter->data(), &pair);
  detach_frames();
}

void display_palette(uint8_t palette[256][3]) {
  set_grey_ramp(256);
  for (int i = 0; i < 256; ++i)
    for (int channel = 0; channel < 3; ++channel)
      palette[i][channel] = static_cast<uint8_t>((dac_table[i][channel] * 255 + 31) / 63);
}

void align_pair(const Bytes& reference, Bytes* source, const double shown_points[8]) {
  Bytes reference_copy = reference;
  attach_frames(reference_copy.data(), source->data());
  for (int i = 0; i < 8; ++i) AlignPoints[i] = double{static_cast<float>(shown_points[i])} - 1.0;
  align_source();
  detach_frames();
}

void marker_centroid(const Bytes& frame, int x, int y, double* cx, double* cy) {
  double kept_points[8];
  std::memcpy(kept_points, AlignPoints, sizeof kept_points);
  int16_t kept_x = cursor_x, kept_y = cursor_y;
  int16_t kept_image = Image;
  uint8_t* kept_reference = reference_frame;
  // The marker only reads the frame it measures.
  reference_frame = const_cast<uint8_t*>(frame.data());
  Image = 0;
  cursor_x = static_cast<int16_t>(x);
  cursor_y = static_cast<int16_t>(y);
  place_marker('P');
  *cx = AlignPoints[0];
  *cy = AlignPoints[1];
  reference_frame = kept_reference;
  Image = kept_image;
  cursor_x = kept_x;
  cursor_y = kept_y;
  std::memcpy(AlignPoints, kept_points, sizeof kept_points);
}
