// Tests of the camera pictures the sample generator makes: a second night of
// its own (sky, seeing, light), hot pixels fixed on the detector, cosmic-ray
// hits in one picture only, and the FITS file with the camera's keywords.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tools/sample_images.h"

namespace {

// A small scene: a few stars, no galaxy.
SkyPictureScene small_scene() {
  SkyPictureScene scene{};
  scene.seed = 7;
  scene.width = 200;
  scene.height = 150;
  scene.star_count = 40;
  scene.rotation_deg = 10;
  scene.psf_sigma = 1.5;
  return scene;
}

double median(std::vector<float> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

TEST(SkyPictures, SecondNightHasItsOwnSkyAndLight) {
  SkyPictureScene scene = small_scene();
  scene.rotation_deg = 0;
  scene.source_sky = 1800;
  scene.source_light = 0.8;
  std::vector<float> reference, source;
  std::vector<SkyPictureStar> stars;
  make_sky_pictures(scene, &reference, &source, &stars);
  EXPECT_EQ(median(reference), 1000);
  EXPECT_EQ(median(source), 1800);
  // Where neither night saturates, the second has 0.8 of the first's light above its sky.
  double worst = 0;
  for (size_t i = 0; i < reference.size(); ++i)
    if (reference[i] < 65535 && source[i] < 65535)
      worst = std::max(worst, std::abs((source[i] - 1800) - 0.8 * (reference[i] - 1000)));
  EXPECT_LT(worst, 1.0);
}

TEST(SkyPictures, HotPixelsStayOnTheDetectorAndCosmicRaysHitOnePicture) {
  SkyPictureScene scene = small_scene();
  std::vector<float> bare_reference, bare_source, reference, source;
  std::vector<SkyPictureStar> stars;
  make_sky_pictures(scene, &bare_reference, &bare_source, &stars);
  scene.hot_pixels = 20;
  scene.cosmic_rays = 10;
  make_sky_pictures(scene, &reference, &source, &stars);
  int hot_in_both = 0, hit_in_one = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    bool up_in_reference = reference[i] - bare_reference[i] > 300;
    bool up_in_source = source[i] - bare_source[i] > 300;
    hot_in_both += up_in_reference && up_in_source;
    hit_in_one += up_in_reference != up_in_source;
  }
  // Some hot pixels are faint and one may fall on another; each hit is 1 to 6 pixels.
  EXPECT_GE(hot_in_both, 14);
  EXPECT_LE(hot_in_both, 20);
  EXPECT_GE(hit_in_one, 20);
  EXPECT_LE(hit_in_one, 120);
}

TEST(SixteenBitFits, MoreCardsComeBeforeEndEachOnACardOfItsOwn) {
  std::vector<float> values(6, 100.0f);
  std::vector<uint8_t> file =
      sixteen_bit_fits(3, 2, values, {"EXPTIME =                300.0", "SATURATE=                65535"});
  std::string header(file.begin(), file.begin() + 2880);
  EXPECT_EQ(header.find("EXPTIME =                300.0"), 6u * 80);
  EXPECT_EQ(header.find("SATURATE=                65535"), 7u * 80);
  EXPECT_EQ(header.find("END"), 8u * 80);
  EXPECT_EQ(file.size(), 2u * 2880);
}

}  // namespace
