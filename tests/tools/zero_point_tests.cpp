// The zero point: measured stars paired with catalogue stars through a TAN
// system (nearest first, each once, within the radius, unmeasured stars
// left out), and the clipped median with its scatter and standard error
// (outliers clipped, too few stars refused with the reason).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/kestrova_tool/zero_point.h"

namespace {

std::string tan_cards() {
  std::string cards;
  for (const char* c :
       {"CTYPE1  = 'RA---TAN'", "CTYPE2  = 'DEC--TAN'", "CRPIX1  =                800.5",
        "CRPIX2  =                600.5", "CRVAL1  =                101.4", "CRVAL2  =                 13.0",
        "CDELT1  =           -0.0009375", "CDELT2  =            0.0009375", "RADESYS = 'ICRS'"}) {
    std::string card = c;
    card.resize(80, ' ');
    cards += card;
  }
  return cards;
}

TEST(ZeroPoint, MeasuredStarsArePairedWithTheNearestCatalogueStarOnce) {
  SkyWcs sky;
  std::string error;
  ASSERT_TRUE(wcs_from_header(tan_cards(), "frame", &sky, &error)) << error;
  std::vector<CatalogueStar> catalogue;
  const double pixels[][3] = {{100, 100, 9.0}, {500, 300, 10.0}, {503, 300, 11.0}, {900, 900, 12.0}};
  for (const auto& p : pixels) {
    CatalogueStar s;
    ASSERT_TRUE(pixel_to_sky(sky, p[0], p[1], &s.ra_deg, &s.dec_deg));
    s.mag = p[2];
    catalogue.push_back(s);
  }
  const std::vector<MeasuredStar> measured = {{100.4, 100.3, 1000},  // the 9.0 star
                                              {502.5, 300, 100},     // nearer the 11.0 star than the 10.0 one
                                              {500.2, 300, 400},     // the 10.0 star, the nearer pair
                                              {900, 900, NAN},       // not measured
                                              {1200, 1000, 50}};     // no catalogue star near
  std::vector<ZeroPointStar> pairs = match_catalogue(sky, measured, catalogue, 2.0);
  ASSERT_EQ(pairs.size(), 3u);
  const double expected[][2] = {
      {10.0, -2.5 * std::log10(400.0)}, {9.0, -2.5 * std::log10(1000.0)}, {11.0, -2.5 * std::log10(100.0)}};
  for (size_t n = 0; n < pairs.size(); ++n) {
    EXPECT_DOUBLE_EQ(pairs[n].catalogue_mag, expected[n][0]) << n;
    EXPECT_DOUBLE_EQ(pairs[n].instrumental_mag, expected[n][1]) << n;
  }
}

TEST(ZeroPoint, TheClippedMedianWithItsScatterAndError) {
  struct Case {
    const char* what;                 // the stars
    std::vector<double> differences;  // catalogue minus instrumental
    bool ok;                          // a zero point
    double mag, scatter;              // expected
    int stars, clipped;               // expected
  };
  const std::vector<Case> cases = {
      {"equal stars", {22, 22, 22, 22, 22}, true, 22, LEAST_ZERO_POINT_SCATTER, 5, 0},
      {"spread stars", {21.9, 22.0, 22.1, 21.95, 22.05, 22.0}, true, 22.0, 1.4826 * 0.05, 6, 0},
      {"two outliers (a blend, a variable)",
       {21.9, 22.0, 22.1, 21.95, 22.05, 22.0, 20.5, 23.9},
       true,
       22.0,
       1.4826 * 0.05,
       6,
       2},
      {"a star without a magnitude", {22, 22, 22, 22, 22, NAN}, true, 22, LEAST_ZERO_POINT_SCATTER, 5, 0},
      {"four stars", {22, 22, 22, 22}, false, 0, 0, 0, 0},
      {"five, two of them outliers", {22, 22, 22, 25, 19}, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<ZeroPointStar> stars;
    for (double d : c.differences) stars.push_back({d + 5, 5});
    ZeroPoint z;
    std::string why;
    ASSERT_EQ(fit_zero_point(stars, &z, &why), c.ok) << c.what << ": " << why;
    if (!c.ok) {
      EXPECT_NE(why.find("of the frame's unsaturated stars matched catalogue stars; 5 are needed"),
                std::string::npos)
          << c.what << ": " << why;
      continue;
    }
    EXPECT_NEAR(z.mag, c.mag, 1e-9) << c.what;
    EXPECT_NEAR(z.scatter_mag, c.scatter, 1e-9) << c.what;
    EXPECT_NEAR(z.standard_error, 1.2533 * c.scatter / std::sqrt(c.stars), 1e-9) << c.what;
    EXPECT_EQ(z.stars, c.stars) << c.what;
    EXPECT_EQ(z.clipped, c.clipped) << c.what;
  }
}

}  // namespace
