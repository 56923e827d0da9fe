// PNG files made in memory: the one encoder of the snapshots, kestrova-tool's
// pictures, and any picture form of a front end that sends PNG.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Keyword and text of each tEXt chunk, in order.
using PngTexts = std::vector<std::pair<std::string, std::string>>;

// An 8-bit picture of `width` x `height` pixels, `channels` 1 (grey) or 3
// (red, green, blue) samples a pixel, rows from the top with no padding,
// as a whole PNG file in `out`, with `texts` as tEXt chunks. False, with
// the reason in `error` and `out` empty, when it cannot be made.
bool png_encode(int width, int height, int channels, const uint8_t* pixels, const PngTexts& texts,
                std::vector<uint8_t>* out, std::string* error);
