// What the pixel forms (sixel, kitty) share: finding the parts of the
// screen whose pixels changed, on a grid of steps, merged into rectangles;
// and a small formatter of their escapes. Both forms keep the emulated
// screen's own pixels and colours (no dithering, no resampling).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PixelRect {
  int x, y, width, height;  // in the units of the grid it was found on
  bool operator==(const PixelRect&) const = default;
};

// The part of the picture one grid step covers, along one axis: first and
// last source pixel, inclusive.
struct SourceSpan {
  int first, last;  // source pixels of the step
};

// The steps of a grid whose pixels differ between two pictures of
// width x height, merged into rectangles: runs of steps along each row of
// the grid, joined with the same run on the rows below.
std::vector<PixelRect> changed_rects(const uint32_t* before, const uint32_t* after, int width,
                                     const std::vector<SourceSpan>& columns,
                                     const std::vector<SourceSpan>& rows);
// Steps of `step` pixels over `length` pixels, the last one shorter.
std::vector<SourceSpan> even_steps(int length, int step);
// printf into a string, of up to five whole numbers.
std::string format_escape(const char* pattern, long a, long b = 0, long c = 0, long d = 0, long e = 0);
