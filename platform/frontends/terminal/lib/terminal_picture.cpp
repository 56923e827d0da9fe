// The picture's fit and the hash of the screen's pixels.
#include "platform/frontends/terminal/lib/terminal_picture.h"

#include <algorithm>

PictureFit picture_fit(int columns, int rows, int cell_width, int cell_height, PictureForm form) {
  if (form != PictureForm::Blocks) rows--;
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  double cell_shape = double(cell_width) / cell_height;  // width over height
  int columns_for_rows = int(rows * 4.0 / 3.0 / cell_shape + 0.5);
  if (columns_for_rows <= columns) return {std::max(columns_for_rows, 1), rows};
  return {columns, std::max(int(columns * cell_shape * 3.0 / 4.0 + 0.5), 1)};
}

uint64_t picture_hash(const uint32_t* pixels, int width, int height) {
  uint64_t hash = 0xCBF29CE484222325ull ^ (uint64_t(width) << 32 | uint32_t(height));
  for (size_t i = 0; i < size_t(width) * height; i++) hash = (hash ^ pixels[i]) * 0x100000001B3ull;
  return hash;
}
