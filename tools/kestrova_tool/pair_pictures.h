// Pieces shared by the commands on a pair of image files: reading the pair,
// the picture scale, and the coloured difference picture of diff.
#pragma once
#include <string>

#include "tools/kestrova_tool/command_line.h"
#include "tools/kestrova_tool/program_views.h"

// The image files named by the first two arguments.
bool read_pair(const ParsedCommand& command, Bytes* reference, Bytes* source, std::string* error);
// --scale, 2 when not given.
bool scale_option(const ParsedCommand& command, int* scale, std::string* error);
// A frame of 192 x 165 pixels of `channels` bytes, each pixel made a block of scale x scale.
Bytes scaled_frame(const uint8_t* pixels, int channels, int scale);
// The difference as diff draws it: RGB, 192 scale x 165 scale pixels; `used` receives the contrast pair.
Bytes difference_picture(const Bytes& reference, const Bytes& source, const ViewOptions& view, int scale,
                         ContrastPair* used);
