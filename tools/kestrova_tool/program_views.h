// The program's own work run on image files held by the tool: the blink
// rendering on the 256-colour adapter (display levels 0..255, each shown as
// the grey of the program's palette ramp), the difference picture through
// the same rendering, and the alignment of the Source onto the Reference.
#pragma once
#include <cstdint>

#include "tools/kestrova_tool/host_files.h"

// A contrast pair of the linear stretch.
struct ContrastPair {
  int background;  // level shown black, 0..255
  int range;       // levels from black to white, 1..255
};

// How the images are rendered.
struct ViewOptions {
  bool auto_contrast;     // contrast from each image's histogram
  ContrastPair given[2];  // the pairs of the Reference and the Source when not automatic
  bool smoothing;         // 3 x 3 smoothing
  bool negative;          // inverted levels
};

// The two images rendered as blink mode renders them, each with its own
// pair: 31680 display levels per image; `used` receives the pairs in force.
void render_blink_pair(const Bytes& reference, const Bytes& source, const ViewOptions& options,
                       Bytes levels[2], ContrastPair used[2]);

// The difference of the two images: the absolute difference rendered like
// the display (automatic or given contrast, smoothing), its part where the
// Source is brighter and its part where the Reference is brighter rendered
// with that same pair. 31680 levels each.
void render_difference(const Bytes& reference, const Bytes& source, const ViewOptions& options,
                       Bytes* source_brighter, Bytes* reference_brighter, ContrastPair* used);

// The grey on screen of each display level of the 256-colour adapter, 8 bits per channel.
void display_palette(uint8_t palette[256][3]);

// The program's alignment of the Source, with the eight coordinates as the
// Align form takes them (counted from 1, kept as 32-bit reals); the Source's
// pixels are replaced by the aligned image, its trailer row is kept. The
// Reference is not read: the points alone place the Source.
void align_pair(const Bytes& reference, Bytes* source, const double shown_points[8]);

// The program's marker centroid (the one M then P or A stores) of `frame`
// with the cross-hair on pixel (x, y), 0-based.
void marker_centroid(const Bytes& frame, int x, int y, double* cx, double* cy);
