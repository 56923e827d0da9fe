// The star tables of index files: small files made here in both byte
// orders (the stars in the field kept with their magnitudes, those outside
// or without a magnitude left out, a field across RA 0), damaged ones
// refused with the reason, a folder's files read with each star once. The
// installed files are checked against the stars scripts/make_sky_frames.py
// draws from them in sky_frames_tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/tool_runs.h"
#include "tools/kestrova_tool/catalogue_stars.h"

namespace {

// A star written into a made index file.
struct MadeStar {
  double ra_deg, dec_deg;  // place
  float mag;               // VT
};

// How a made index file is damaged.
struct Damage {
  bool no_endian = false;       // the primary header lacks ENDIAN
  bool no_magnitudes = false;   // the MAG_VT table is left out
  long long claimed_rows = -1;  // NAXIS2 of the star table when not its own
  double scale = 2147483647.0;  // of kdtree_range_stars
  size_t cut_to = 0;            // the file cut to this many bytes when not 0
};

void add_cards(const std::vector<std::string>& cards, std::string* out) {
  for (std::string c : cards) {
    c.resize(80, ' ');
    *out += c;
  }
  std::string end = "END";
  end.resize(80, ' ');
  *out += end;
  out->resize((out->size() + 2879) / 2880 * 2880, ' ');
}

std::string number_card(const char* key, long long value) {
  char text[81];
  std::snprintf(text, sizeof text, "%-8s= %20lld", key, value);
  return text;
}

void put_bytes(uint64_t value, int count, bool little, std::string* out) {
  for (int i = 0; i < count; ++i) {
    int shift = 8 * (little ? i : count - 1 - i);
    out->push_back(static_cast<char>((value >> shift) & 0xff));
  }
}

// One binary table of one column.
void add_table(const char* name, const char* form, int width, long long rows, const std::string& data,
               std::string* out) {
  add_cards({"XTENSION= 'BINTABLE'", "BITPIX  =                    8", "NAXIS   =                    2",
             number_card("NAXIS1", width), number_card("NAXIS2", rows), "PCOUNT  =                    0",
             "GCOUNT  =                    1", "TFIELDS =                    1",
             std::string("TFORM1  = '") + form + "'", std::string("TTYPE1  = '") + name + "'"},
            out);
  *out += data;
  out->resize((out->size() + 2879) / 2880 * 2880, '\0');
}

std::string made_index(const std::vector<MadeStar>& stars, bool little, const Damage& damage = {}) {
  std::string out;
  std::vector<std::string> primary = {"SIMPLE  =                    T", "BITPIX  =                    8",
                                      "NAXIS   =                    0", "EXTEND  =                    T"};
  if (!damage.no_endian) primary.push_back(little ? "ENDIAN  = '04:03:02:01'" : "ENDIAN  = '01:02:03:04'");
  add_cards(primary, &out);
  add_table("quads", "16A", 16, 3, std::string(48, '\x7f'), &out);  // another table, passed over
  std::string range, data, mags;
  const double limits[7] = {-1, -1, -1, 1, 1, 1, damage.scale};
  for (double v : limits) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    put_bytes(bits, 8, little, &range);
  }
  add_table("kdtree_range_stars", "8A", 8, 7, range, &out);
  for (const MadeStar& s : stars) {
    const double radians = 0.017453292519943295;
    double ra = s.ra_deg * radians, dec = s.dec_deg * radians;
    double v[3] = {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
    for (double c : v)
      put_bytes(static_cast<uint64_t>(std::llround((c + 1) * 2147483647.0)), 4, little, &data);
    uint32_t bits = 0;
    std::memcpy(&bits, &s.mag, sizeof bits);
    put_bytes(bits, 4, false, &mags);
  }
  long long rows = damage.claimed_rows >= 0 ? damage.claimed_rows : static_cast<long long>(stars.size());
  add_table("kdtree_data_stars", "12A", 12, rows, data, &out);
  if (!damage.no_magnitudes) add_table("MAG_VT", "1E", 4, static_cast<long long>(stars.size()), mags, &out);
  if (damage.cut_to) out.resize(damage.cut_to);
  return out;
}

IndexBytes bytes_of(const std::string& file) {
  IndexBytes b;
  b.size = file.size();
  b.read = [&file](uint64_t offset, size_t count, std::string* out) {
    if (offset > file.size() || file.size() - offset < count) return false;
    *out = file.substr(static_cast<size_t>(offset), count);
    return true;
  };
  return b;
}

const std::vector<MadeStar> STARS = {{101.40, 13.00, 9.5f},  {101.90, 13.40, 10.25f},
                                     {100.90, 12.60, 11.0f}, {101.40, 15.50, 8.0f},  // outside
                                     {101.50, 13.10, NAN},                           // no mag
                                     {281.40, -13.0, 7.0f}};                         // far off
const SkyCircle FIELD = {101.4, 13.0, 1.0};

TEST(CatalogueStars, TheStarsInTheFieldWithTheirMagnitudesInEitherByteOrder) {
  for (bool little : {true, false}) {
    std::string file = made_index(STARS, little), error;
    std::vector<CatalogueStar> stars;
    ASSERT_TRUE(index_file_stars(bytes_of(file), FIELD, &stars, &error)) << error;
    ASSERT_EQ(stars.size(), 3u) << little;
    for (const CatalogueStar& s : stars) {
      bool known = false;
      for (const MadeStar& m : STARS)
        if (separation_arcsec(s.ra_deg, s.dec_deg, m.ra_deg, m.dec_deg) < 0.01) {
          EXPECT_FLOAT_EQ(static_cast<float>(s.mag), m.mag);
          known = true;
        }
      EXPECT_TRUE(known) << s.ra_deg << " " << s.dec_deg;
    }
  }
  // a field across RA 0 takes the stars on both sides
  std::string file = made_index({{359.8, 1.0, 9}, {0.2, 1.0, 9}, {180.0, 1.0, 9}}, true), error;
  std::vector<CatalogueStar> stars;
  ASSERT_TRUE(index_file_stars(bytes_of(file), {0.0, 1.0, 0.5}, &stars, &error)) << error;
  EXPECT_EQ(stars.size(), 2u);
}

TEST(CatalogueStars, DamagedFilesAreRefusedWithTheReason) {
  struct Case {
    const char* what;  // the damage
    Damage damage;     // how
    const char* said;  // in the message
  };
  Damage no_endian, no_mags, more_rows, no_scale, cut, cut_header;
  no_endian.no_endian = true;
  no_mags.no_magnitudes = true;
  more_rows.claimed_rows = 1LL << 40;
  no_scale.scale = 0;
  cut.cut_to = 5 * 2880 + 1000;
  cut_header.cut_to = 1000;
  const std::vector<Case> cases = {
      {"no byte order", no_endian, "no byte order of its tables (ENDIAN)"},
      {"no magnitudes", no_mags, "no star table with Tycho VT magnitudes"},
      {"more rows than the file holds", more_rows, "a damaged FITS header at byte"},
      {"a range of no scale", no_scale, "a damaged kdtree_range_stars"},
      {"a file cut in its tables", cut, "a damaged FITS header at byte"},
      {"a file cut in its first header", cut_header, "no FITS header"},
  };
  for (const Case& c : cases) {
    std::string file = made_index(STARS, true, c.damage), error;
    std::vector<CatalogueStar> stars;
    EXPECT_FALSE(index_file_stars(bytes_of(file), FIELD, &stars, &error)) << c.what;
    EXPECT_NE(error.find(c.said), std::string::npos) << c.what << ": " << error;
    EXPECT_TRUE(stars.empty()) << c.what;
  }
  Damage fewer;
  fewer.claimed_rows = 2;
  std::string file = made_index(STARS, true, fewer), error;
  std::vector<CatalogueStar> stars;
  EXPECT_FALSE(index_file_stars(bytes_of(file), FIELD, &stars, &error));
  EXPECT_NE(error.find("star tables of unexpected sizes"), std::string::npos) << error;
}

class CatalogueFolder : public ToolFolder {};

TEST_F(CatalogueFolder, EachStarOnceFromTheFolderAndADamagedFileSaid) {
  std::string error, notes;
  std::vector<CatalogueStar> stars;
  EXPECT_FALSE(catalogue_stars_in(dir_, FIELD, &stars, &notes, &error));
  EXPECT_NE(error.find("no Tycho-2 index files in " + dir_ +
                       " for the stars' magnitudes; install Debian's "
                       "astrometry-data-tycho2-10-19"),
            std::string::npos)
      << error;
  std::ofstream(path("index-tycho2-09.fits"), std::ios::binary) << made_index(STARS, true);
  // the same stars and one more in the next file, in the other byte order
  std::vector<MadeStar> more = STARS;
  more.push_back({101.45, 13.05, 12.0f});
  std::ofstream(path("index-tycho2-10.fits"), std::ios::binary) << made_index(more, false);
  Damage no_mags;
  no_mags.no_magnitudes = true;
  std::ofstream(path("index-tycho2-11.fits"), std::ios::binary) << made_index(STARS, true, no_mags);
  std::ofstream(path("other-09.fits"), std::ios::binary) << "not an index";
  ASSERT_TRUE(catalogue_stars_in(dir_, FIELD, &stars, &notes, &error)) << error;
  EXPECT_EQ(stars.size(), 4u);
  EXPECT_EQ(notes, "warning: " + path("index-tycho2-11.fits") +
                       ": no star table with Tycho VT magnitudes (kdtree_data_stars, kdtree_range_stars, "
                       "MAG_VT)\n");
}

}  // namespace
