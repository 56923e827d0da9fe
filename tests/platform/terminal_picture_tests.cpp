// Pictures of the graphics screen: the 4:3 fit, and each distinct screen
// content encoded once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontends/terminal/lib/terminal_picture.h"

namespace {

char TERM_XTERM[] = "TERM=xterm-256color";
char* XTERM_ENV[] = {TERM_XTERM, nullptr};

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

struct Pictures : ::testing::Test {
  PictureEncoder encoder{};
  std::vector<uint32_t> page(uint32_t seed) {
    std::vector<uint32_t> pixels(64 * 48);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint32_t((i * seed) % 251) * 0x010101;
    return pixels;
  }
  void set_up(PictureForm form) {
    picture_setup(encoder, form, ColourDepth::Direct, XTERM_ENV);
    picture_resize(encoder, 100, 30, 10, 20);
  }
  void TearDown() override { picture_release(encoder); }
};

TEST_F(Pictures, TwoPagesBlinkingAreEncodedOnceEach) {
  set_up(PictureForm::Blocks);
  std::vector<uint32_t> reference = page(3), source = page(7);
  std::string first = picture_bytes(encoder, reference, 64, 48);
  std::string second = picture_bytes(encoder, source, 64, 48);
  EXPECT_NE(first, second);
  for (int i = 0; i < 50; i++) {
    EXPECT_EQ(picture_bytes(encoder, reference, 64, 48), first);
    EXPECT_EQ(picture_bytes(encoder, std::vector<uint32_t>(source), 64, 48), second);
  }
  EXPECT_EQ(encoder.encodes, 2);
}

TEST_F(Pictures, OldestPictureMakesRoomAndChangedPixelsAreNew) {
  set_up(PictureForm::Blocks);
  for (uint32_t seed = 1; seed <= PICTURE_CACHE_SIZE + 1; seed++) picture_bytes(encoder, page(seed), 64, 48);
  EXPECT_EQ(encoder.encodes, PICTURE_CACHE_SIZE + 1);
  picture_bytes(encoder, page(PICTURE_CACHE_SIZE + 1), 64, 48);
  EXPECT_EQ(encoder.encodes, PICTURE_CACHE_SIZE + 1);
  picture_bytes(encoder, page(1), 64, 48);  // pushed out by the fifth
  EXPECT_EQ(encoder.encodes, PICTURE_CACHE_SIZE + 2);
  std::vector<uint32_t> changed = page(2);
  changed[100] ^= 1;
  EXPECT_NE(picture_hash(changed.data(), 64, 48), picture_hash(page(2).data(), 64, 48));
  EXPECT_NE(picture_hash(changed.data(), 64, 48), picture_hash(changed.data(), 48, 64));
}

TEST_F(Pictures, BlocksComeAsRowsThatEachStartAtTheLeftEdge) {
  set_up(PictureForm::Blocks);
  std::string bytes = picture_bytes(encoder, page(5), 64, 48);
  int rows = 1;
  for (size_t i = 0; i < bytes.size(); i++) {
    if (bytes[i] != '\n') continue;
    rows++;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(bytes[i - 1], '\r');
  }
  EXPECT_EQ(rows, encoder.fit.rows);
  EXPECT_NE(bytes.find("\033[38;2;"), std::string::npos);
}

TEST_F(Pictures, PixelFormsGiveTheirSequencesForAPlainXterm) {
  set_up(PictureForm::Sixel);
  EXPECT_EQ(picture_bytes(encoder, page(5), 64, 48).rfind("\033P", 0), 0u);
  picture_release(encoder);
  set_up(PictureForm::Kitty);
  EXPECT_NE(picture_bytes(encoder, page(5), 64, 48).find("\033_G"), std::string::npos);
}

}  // namespace
