// Tests of the world coordinate adapter: positions on the headers of four
// projections against astropy.wcs's on the same headers (the fixtures in
// tests/tools/data/wcs, made by make_wcs_fixtures.py), the way back from the
// sky, a header read from a FITS file, and the messages for headers with no
// usable system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kestrova_tool/pictures.h"
#include "tools/kestrova_tool/sky_wcs.h"

namespace {

// The fixtures beside this file.
std::string data_path(const std::string& name) {
  return (std::filesystem::path(__FILE__).parent_path() / "data/wcs" / name).string();
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One card of 80 characters.
std::string card(const std::string& text) {
  std::string c = text;
  c.resize(80, ' ');
  return c;
}

std::string cards(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += card(line);
  return text + card("END");
}

// A pixel and astropy's sky position of it.
struct Expected {
  double x_fits, y_fits, ra_deg, dec_deg;  // pixel and ICRS degrees
};

std::vector<Expected> expected_of(const std::string& name) {
  std::istringstream in(slurp(data_path(name + ".tsv")));
  std::vector<Expected> rows;
  Expected e{};
  while (in >> e.x_fits >> e.y_fits >> e.ra_deg >> e.dec_deg) rows.push_back(e);
  return rows;
}

TEST(SkyWcs, PositionsAgreeWithAstropyOnEachProjection) {
  // Given the headers of TAN (across RA 0), SIN near the pole, TPV and TAN-SIP
  struct Case {
    const char* name;        // fixture
    const char* projection;  // as the adapter names it
  };
  const Case cases[] = {{"tan", "TAN"}, {"sin", "SIN"}, {"tpv", "TPV"}, {"sip", "TAN-SIP"}};
  double worst = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SkyWcs sky;
    std::string error;
    ASSERT_TRUE(wcs_from_header(slurp(data_path(std::string(c.name) + ".hdr")), c.name, &sky, &error))
        << error;
    EXPECT_EQ(sky.projection, c.projection);
    std::vector<Expected> rows = expected_of(c.name);
    ASSERT_EQ(rows.size(), 6u);
    for (const Expected& e : rows) {
      // When each pixel goes to the sky and back
      double ra = 0, dec = 0, x = 0, y = 0;
      ASSERT_TRUE(pixel_to_sky(sky, e.x_fits, e.y_fits, &ra, &dec));
      // Then the position is astropy's within a micro-arc-second scale, and the way back finds the pixel
      double off = separation_arcsec(ra, dec, e.ra_deg, e.dec_deg);
      worst = std::max(worst, off);
      EXPECT_LT(off, 1e-4) << e.x_fits << " " << e.y_fits;
      EXPECT_GE(ra, 0.0);
      EXPECT_LT(ra, 360.0);
      ASSERT_TRUE(sky_to_pixel(sky, e.ra_deg, e.dec_deg, &x, &y));
      EXPECT_NEAR(x, e.x_fits, 1e-4);
      EXPECT_NEAR(y, e.y_fits, 1e-4);
    }
  }
  std::printf("worst difference from astropy.wcs: %.2g arcsec\n", worst);
  // and a table row's columns hold the place to 6 decimals, or "-" without a system
  SkyWcs tan;
  std::string error;
  ASSERT_TRUE(wcs_from_header(slurp(data_path("tan.hdr")), "tan", &tan, &error)) << error;
  EXPECT_EQ(sky_columns(&tan, 800.5, 600.5), "359.950000\t12.500000");
  EXPECT_EQ(sky_columns(nullptr, 800.5, 600.5), "-\t-");
  EXPECT_EQ(sky_columns(&tan, NAN, 600.5), "-\t-");
}

// A header block: the cards padded with blanks to whole FITS records.
std::string block(std::string cards) {
  cards.resize((cards.size() + 2879) / 2880 * 2880, ' ');
  return cards;
}

TEST(SkyWcs, HeaderOfAFitsFileIsReadWithThePicture) {
  // Given small FITS images whose headers carry the TAN system: in the primary HDU, and in an image
  // extension after a primary HDU without data
  std::string tan = slurp(data_path("tan.hdr"));
  std::string axes = card("BITPIX  =                    8") + card("NAXIS   =                    2") +
                     card("NAXIS1  =                    4") + card("NAXIS2  =                    3");
  std::string data(2880, '\0');
  std::string primary_file = block(card("SIMPLE  =                    T") + axes + tan) + data;
  std::string extension_file =
      block(card("SIMPLE  =                    T") + card("BITPIX  =                    8") +
            card("NAXIS   =                    0") + card("EXTEND  =                    T") + card("END")) +
      block(card("XTENSION= 'IMAGE   '") + axes + card("PCOUNT  =                    0") +
            card("GCOUNT  =                    1") + tan) +
      data;
  char folder[] = "/tmp/kestrova-wcs-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (const std::string* file : {&primary_file, &extension_file}) {
    std::string path = std::string(folder) + "/frame.fits";
    std::ofstream(path, std::ios::binary) << *file;
    // When the picture is read
    Picture picture;
    HeaderValues values;
    std::string error, primary;
    ASSERT_TRUE(read_picture(path, 0, &picture, &values, &error)) << error;
    // Then it holds its HDU's cards up to END, and the system gives the fixture's centre
    ASSERT_GE(picture.header_cards.size(), 80u);
    EXPECT_EQ(picture.header_cards.size() % 80, 0u);
    EXPECT_EQ(picture.header_cards.substr(picture.header_cards.size() - 80, 3), "END");
    EXPECT_NE(picture.header_cards.find("CTYPE1  = 'RA---TAN'"), std::string::npos);
    SkyWcs sky;
    ASSERT_TRUE(wcs_from_header(picture.header_cards, "frame.fits", &sky, &error)) << error;
    double ra = 0, dec = 0;
    ASSERT_TRUE(pixel_to_sky(sky, 800.5, 600.5, &ra, &dec));
    EXPECT_LT(separation_arcsec(ra, dec, 359.95, 12.5), 1e-6);
  }
  std::filesystem::remove_all(folder);
  // And a solver's header file (no image) gives its primary cards up to END, or none without END
  std::string primary;
  ASSERT_TRUE(fits_primary_cards(primary_file, &primary));
  EXPECT_EQ(primary, card("SIMPLE  =                    T") + axes + tan);
  EXPECT_FALSE(fits_primary_cards(primary_file.substr(0, 800), &primary));
}

TEST(SkyWcs, ACubeWithAnAlternateSystemGivesThePrimarySky) {
  // Given a cube (RA, Dec, frequency) whose header also holds an alternate system 'A' listed first
  std::string header = cards({"WCSAXESA=                    2",
                              "CTYPE1A = 'RA---SIN'",
                              "CTYPE2A = 'DEC--SIN'",
                              "CRPIX1A =                  1.0",
                              "CRPIX2A =                  1.0",
                              "CRVAL1A =                 50.0",
                              "CRVAL2A =                 50.0",
                              "CDELT1A =              -0.0005",
                              "CDELT2A =               0.0005",
                              "WCSAXES =                    3",
                              "CTYPE1  = 'RA---TAN'",
                              "CTYPE2  = 'DEC--TAN'",
                              "CTYPE3  = 'FREQ'",
                              "CRPIX1  =                 50.5",
                              "CRPIX2  =                 50.5",
                              "CRPIX3  =                  1.0",
                              "CRVAL1  =                 10.0",
                              "CRVAL2  =                -20.0",
                              "CRVAL3  =            1.4E+09",
                              "CDELT1  =              -0.0005",
                              "CDELT2  =               0.0005",
                              "CDELT3  =              1.0E+06"});
  SkyWcs sky;
  std::string error;
  ASSERT_TRUE(wcs_from_header(header, "cube.fits", &sky, &error)) << error;
  // Then the primary TAN system of three axes is read, and a pixel goes to its sky and back
  EXPECT_EQ(sky.projection, "TAN");
  EXPECT_EQ(sky.axes, 3);
  double ra = 0, dec = 0, x = 0, y = 0;
  ASSERT_TRUE(pixel_to_sky(sky, 50.5, 50.5, &ra, &dec));
  EXPECT_LT(separation_arcsec(ra, dec, 10.0, -20.0), 1e-6);
  ASSERT_TRUE(pixel_to_sky(sky, 80.25, 10.0, &ra, &dec));
  ASSERT_TRUE(sky_to_pixel(sky, ra, dec, &x, &y));
  EXPECT_NEAR(x, 80.25, 1e-6);
  EXPECT_NEAR(y, 10.0, 1e-6);
}

TEST(SkyWcs, HeadersWithoutAUsableSystemAreRefusedWithTheReason) {
  const std::vector<std::string> tan = {"CTYPE1  = 'RA---TAN'", "CTYPE2  = 'DEC--TAN'", "CRPIX1  = 10.0",
                                        "CRPIX2  = 10.0",       "CRVAL1  = 10.0",       "CRVAL2  = 20.0"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> lines = tan;
    lines.insert(lines.end(), more.begin(), more.end());
    return cards(lines);
  };
  struct Case {
    std::string header;  // the cards
    const char* reason;  // what the message must say
  };
  const Case cases[] = {
      {"", "empty"},
      {cards({"SIMPLE  =                    T", "OBJECT  = 'M51'"}), "no world coordinate system"},
      {cards({"CTYPE1  = 'GLON-TAN'", "CTYPE2  = 'GLAT-TAN'", "CDELT1 = 0.001", "CDELT2 = 0.001"}),
       "not RA and Dec"},
      {with({"CDELT1  = 0.001", "CDELT2  = 0.001", "RADESYS = 'FK4'"}), "not ICRS or FK5 J2000"},
      {with({"CDELT1  = 0.001", "CDELT2  = 0.001", "EQUINOX = 1950.0"}), "not ICRS or FK5 J2000"},
      {with({"CD1_1   = 0.0", "CD1_2   = 0.0", "CD2_1   = 0.0", "CD2_2   = 0.0"}), "damaged"},
      {cards({"CTYPE1  = 'RA---QQQ'", "CTYPE2  = 'DEC--QQQ'", "CDELT1 = 0.001", "CDELT2 = 0.001"}),
       "damaged"},
      {with({"CDELT1  = 0.001", "CDELT2  = 0.001", "PV2_1   = 'x'", std::string("\x01\xff\x80 junk")}), ""},
      // cards that made wcslib write past a buffer, read through a null pointer or ask for gigabytes
      {with({"CDELT1  = 0.001", "CDELT2  = 0.001", "CUNIT1  = 'deAXES =                    2 / Number of",
             "projectC                  te axes                     600.5 / Pig'"}),
       ""},
      {with({"CDELT1  = 0.001", "CDELT2  = 0.001", "B_0_2   =           l coordinate of reference po nt"}),
       ""},
      {with({"CDELT1  = 0.001", "CDELT2  = 0.001", "B_ORDER                      3 / SIP polynomial order",
             "B_ 0_2  =                1E-0    SIP distortion coefficient", "B_0_3   = ence point",
             "B_2_0   -06 / SIP distorX1  =                800.5 / Pixel coordinate of referen"}),
       ""},
      {with({"CDELT1  = 0.001", "CDELT2  = 0.001", "A_ORDER = 2", "A_3_1   = 1e-6"}), ""},
      {with({"WCSAXES =                34012", "CDELT1  = 0.001", "CDELT2  = 0.001"}), ""},
      {with({"NAXIS   =    14961E-05", "CDELT1  = 0.001", "CDELT2  = 0.001"}), ""},
      {with({"CDELT1  = 0.001", "CDELT2  = 0.001", "A_3_0   = 'DEC--TAN-SIP'", "A_ORDER =  5E-07"}), ""},
      {with({"WCSAXES =                    2", "CDELT1  = 0.001", "CDELT2  = 0.001", "CNPIX1  =    T",
             "PLTDECSN=                    5"}),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header.substr(0, 160));
    SkyWcs sky;
    std::string error;
    bool read = wcs_from_header(c.header, "night1.fits", &sky, &error);
    if (std::string(c.reason).empty()) {
      // a damaged card beside a sound system costs only that card
      EXPECT_TRUE(read) << error;
      continue;
    }
    EXPECT_FALSE(read);
    EXPECT_EQ(error.rfind("night1.fits: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    double ra = 0, dec = 0;
    EXPECT_FALSE(pixel_to_sky(sky, 1, 1, &ra, &dec));
  }
}

}  // namespace
