// Which cells of a character-block picture really changed between two
// screens, decided on the screen's own pixels against the noise the two
// screens show. The brightness difference of the screens is averaged over
// a small box around every pixel (about the size of a star); the spread of
// the fine grain of those box means over the picture is the noise of the
// pair (two frames of one field differ by their noise almost everywhere),
// and a cell changed where a box mean inside it stands out from that noise
// by CHANGE_IN_NOISE spreads. A sky whose noise was stretched to full
// contrast thus resends nothing, while a faint object that moved, or a star
// that brightened, on a calm picture does, and so does a difference smooth
// over the picture (another contrast). A box mean that moved by
// CLEAR_CHANGE levels counts as changed whatever the noise.
#pragma once
#include <cstdint>
#include <vector>

// Side of the box around each pixel, screen pixels.
constexpr int CHANGE_BOX = 7;
// Spreads of the pair's noise a box mean must move by to count as a change.
constexpr double CHANGE_IN_NOISE = 5.0;
// A box mean that moved by this many levels (0 ... 255) is a change on any picture.
constexpr double CLEAR_CHANGE = 128.0;
// Nor does a box mean count as changed below this many levels, on a picture without noise.
constexpr double LEAST_CHANGE = 2.0;

// What changed, per cell of a grid laid over the screen.
struct CellChanges {
  double noise;                  // spread of the box means of the difference, levels
  double threshold;              // the box-mean change that counts, levels
  std::vector<uint8_t> touched;  // 1 where a pixel of the cell differs at all, row by row
  std::vector<uint8_t> changed;  // 1 where the cell changed, row by row
  std::vector<int8_t> brighter;  // +1 where its largest change brightens, -1 where it darkens, 0 unchanged
};

// Compares two screens of width x height pixels (0xRRGGBB) on a grid of
// columns x rows cells; pixel (x, y) falls on cell column x * columns /
// width and row y * rows / height.
void find_cell_changes(const uint32_t* before, const uint32_t* after, int width, int height, int columns,
                       int rows, CellChanges& changes);
