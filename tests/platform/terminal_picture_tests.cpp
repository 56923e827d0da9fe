// Pictures of the graphics screen: the 4:3 fit, and the hash under which a
// screen that comes back is found again.
#include <gtest/gtest.h>

#include <vector>

#include "platform/frontends/terminal/lib/terminal_picture.h"

namespace {

TEST(TerminalPicture, FitKeepsFourToThreeInsideTheTerminal) {
  struct Case {
    int columns, rows, cell_width, cell_height;
    PictureForm form;
    PictureFit fit;
  };
  const std::vector<Case> cases = {
      {100, 30, 10, 20, PictureForm::Blocks, {80, 30}},  // height decides
      {80, 25, 10, 20, PictureForm::Blocks, {67, 25}},
      {40, 50, 10, 20, PictureForm::Blocks, {40, 15}},  // width decides
      {100, 31, 10, 20, PictureForm::Sixel, {80, 30}},  // the last row stays free
      {200, 61, 8, 16, PictureForm::Kitty, {160, 60}},
      {120, 40, 9, 18, PictureForm::Sixel, {104, 39}},
  };
  for (const Case& c : cases) {
    PictureFit fit = picture_fit(c.columns, c.rows, c.cell_width, c.cell_height, c.form);
    EXPECT_EQ(fit.columns, c.fit.columns) << c.columns << "x" << c.rows;
    EXPECT_EQ(fit.rows, c.fit.rows) << c.columns << "x" << c.rows;
  }
}

TEST(TerminalPicture, HashTellsChangedPixelsAndShapesApart) {
  std::vector<uint32_t> pixels(64 * 48);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint32_t((i * 7) % 251) * 0x010101;
  std::vector<uint32_t> changed = pixels;
  changed[100] ^= 1;
  EXPECT_EQ(picture_hash(pixels.data(), 64, 48), picture_hash(std::vector<uint32_t>(pixels).data(), 64, 48));
  EXPECT_NE(picture_hash(changed.data(), 64, 48), picture_hash(pixels.data(), 64, 48));
  EXPECT_NE(picture_hash(pixels.data(), 64, 48), picture_hash(pixels.data(), 48, 64));
}

}  // namespace
