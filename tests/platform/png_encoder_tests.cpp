// The PNG encoder: grey and colour pictures read back by libpng with the
// same samples, text chunks in the file, and the pictures it refuses.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "platform/png_encoder.h"

namespace {

// A picture read back: its size and samples, empty when libpng refused it.
struct ReadBack {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> samples;
};

ReadBack read_back(const std::vector<uint8_t>& file, int channels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ReadBack picture;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return picture;
  image.format = channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  picture.samples.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.samples.data(), 0, nullptr)) return {};
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
  return picture;
}

TEST(PngEncoder, GreyAndColourPicturesReadBackSampleForSample) {
  for (int channels : {1, 3}) {
    SCOPED_TRACE(channels);
    const int width = 7, height = 5;  // rows of odd length: no padding between them
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(png_encode(width, height, channels, pixels.data(), {}, &file, &error)) << error;
    ReadBack picture = read_back(file, channels);
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    EXPECT_EQ(picture.channels, channels);
    EXPECT_EQ(picture.samples, pixels);
  }
}

TEST(PngEncoder, TextsAreWrittenAsTextChunks) {
  const uint8_t pixel = 200;
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(png_encode(1, 1, 1, &pixel, {{"Title", "M51 tonight"}, {"EXPTIME", "120"}}, &file, &error));
  std::string bytes(file.begin(), file.end());
  EXPECT_NE(bytes.find(std::string("tEXtTitle\0M51 tonight", 21)), std::string::npos);
  EXPECT_NE(bytes.find(std::string("tEXtEXPTIME\0"
                                   "120",
                                   15)),
            std::string::npos);
  EXPECT_EQ(read_back(file, 1).samples, std::vector<uint8_t>{pixel});
}

TEST(PngEncoder, PicturesItCannotMakeAreRefusedWithAReason) {
  const uint8_t pixels[4] = {};
  struct Case {
    const char* what;
    int width, height, channels;
  };
  const Case cases[] = {{"two samples a pixel", 1, 1, 2}, {"no columns", 0, 1, 1}, {"no rows", 1, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(png_encode(c.width, c.height, c.channels, pixels, {}, &file, &error));
    EXPECT_TRUE(file.empty());
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
