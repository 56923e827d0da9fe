// Tests of the report writers: the 80-column lines checked column by
// column (packed numbers and designations, the date to 0.00001 day, RA and
// Dec rounded with their carries, magnitude, band, station) with the header
// lines, the ADES PSV header and fields, the refusal of objects with fewer
// than three observations and of fields that would break a report's
// layout, and the packed forms.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/kestrova_tool/reports.h"

namespace {

ReportHeader header() {
  return {"J95",     "J. Smith, B. Brown", "A. Jones", "0.41-m f/6.3 Schmidt-Cassegrain + CCD",
          "Tycho-2", "first batch"};
}

ReportObservation observation(const char* number, const char* provisional, const char* temporary, double mjd,
                              double ra, double dec, double mag, const char* band) {
  ReportObservation o;
  o.number = number;
  o.provisional = provisional;
  o.temporary = temporary;
  o.mjd_utc = mjd;
  o.ra_deg = ra;
  o.dec_deg = dec;
  o.mag = mag;
  o.band = band;
  return o;
}

// Three observations each of a numbered body, a provisional one and a new object.
std::vector<ReportObservation> observations() {
  double t = 59801 + (21 * 3600 + 3 * 60 + 7.25) / 86400;   // 2022-08-10T21:03:07.250
  double ra_carry = 15 * (2 + 59.0 / 60 + 59.9996 / 3600);  // rounds to 03 00 00.000
  return {observation("433", "", "", t, 131.101287, 18.372004, 11.43, "V"),
          observation("433", "", "", t + 0.01, 131.2, 18.3, 11.4, "V"),
          observation("433", "", "", t + 0.02, 131.3, 18.2, 11.4, "V"),
          observation("", "2021 AB12", "", 59801.999996, ra_carry, -5.399999999, 18.5, "R"),
          observation("", "2021 AB12", "", 59802.01, 359.99999999, -0.0000001, NAN, ""),
          observation("", "2021 AB12", "", 59802.02, 10, 0.5, 18.6, "R"),
          observation("", "", "KES0001", t, 200.5, 45.25, 19.0, "G"),
          observation("", "", "KES0001", t + 0.01, 200.51, 45.26, 19.1, "G"),
          observation("", "", "KES0001", t + 0.02, 200.52, 45.27, 19.2, "G")};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Reports, EightyColumnLinesHoldEachFieldInItsColumns) {
  std::string text, error;
  ASSERT_TRUE(write_mpc80(header(), observations(), &text, &error)) << error;
  std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(lines.size(), 6u + 9u);
  const char* head[] = {"COD J95",      "OBS J. Smith, B. Brown",
                        "MEA A. Jones", "TEL 0.41-m f/6.3 Schmidt-Cassegrain + CCD",
                        "NET Tycho-2",  "ACK first batch"};
  for (int n = 0; n < 6; ++n) EXPECT_EQ(lines[static_cast<size_t>(n)], head[n]);
  // Each field by its columns (counted from 1): 1-5, 6-12, 15, 16-32, 33-44, 45-56, 57-65, 66-70, 71, 72-77,
  // 78-80
  struct Expected {
    const char *number, *designation, *date, *ra, *dec, *mag, *band;  // the fields
  };
  const Expected rows[] = {
      {"00433", "       ", "2022 08 10.87717 ", "08 44 24.309", "+18 22 19.21", "11.4 ", "V"},
      {"     ", "K21A12B", "2022 08 11.00000 ", "03 00 00.000", "-05 24 00.00", "18.5 ", "R"},
      {"     ", "K21A12B", "2022 08 11.01000 ", "00 00 00.000", "+00 00 00.00", "     ", " "},
      {"     ", "KES0001", "2022 08 10.87717 ", "13 22 00.000", "+45 15 00.00", "19.0 ", "G"},
  };
  const size_t which[] = {6, 9, 10, 12};
  for (size_t k = 0; k < 4; ++k) {
    const std::string& line = lines[which[k]];
    SCOPED_TRACE(line);
    ASSERT_EQ(line.size(), 80u);
    EXPECT_EQ(line.substr(0, 5), rows[k].number);
    EXPECT_EQ(line.substr(5, 7), rows[k].designation);
    EXPECT_EQ(line.substr(12, 2), "  ");
    EXPECT_EQ(line.substr(14, 1), "C");
    EXPECT_EQ(line.substr(15, 17), rows[k].date);
    EXPECT_EQ(line.substr(32, 12), rows[k].ra);
    EXPECT_EQ(line.substr(44, 12), rows[k].dec);
    EXPECT_EQ(line.substr(56, 9), std::string(9, ' '));
    EXPECT_EQ(line.substr(65, 5), rows[k].mag);
    EXPECT_EQ(line.substr(70, 1), rows[k].band);
    EXPECT_EQ(line.substr(71, 6), std::string(6, ' '));
    EXPECT_EQ(line.substr(77, 3), "J95");
  }
}

TEST(Reports, AdesPsvHasItsHeaderAndOneRecordAnObservation) {
  std::string text, error;
  ASSERT_TRUE(write_ades_psv(header(), observations(), &text, &error)) << error;
  std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(lines.size(), 14u + 1u + 9u);
  const char* head[] = {"# version=2017",
                        "# observatory",
                        "! mpcCode J95",
                        "# observers",
                        "! name J. Smith",
                        "! name B. Brown",
                        "# measurers",
                        "! name A. Jones",
                        "# telescope",
                        "! name 0.41-m f/6.3 Schmidt-Cassegrain + CCD",
                        "! design Schmidt-Cassegrain",
                        "! aperture 0.41",
                        "! fRatio 6.3",
                        "! detector CCD"};
  for (int n = 0; n < 14; ++n) EXPECT_EQ(lines[static_cast<size_t>(n)], head[n]);
  EXPECT_EQ(lines[14], "permID|provID|trkSub|mode|stn|obsTime|ra|dec|astCat|mag|band");
  auto fields = [](const std::string& line) {
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, '|');) f.push_back(cell);
    if (!line.empty() && line.back() == '|') f.push_back("");
    return f;
  };
  const std::vector<std::vector<std::string>> expected = {
      {"433", "", "", "CCD", "J95", "2022-08-10T21:03:07.250Z", "131.101287", "18.372004", "Tycho-2", "11.4",
       "V"},
      {"", "2021 AB12", "", "CCD", "J95", "2022-08-10T23:59:59.654Z", "44.999998", "-5.400000", "Tycho-2",
       "18.5", "R"},
      {"", "2021 AB12", "", "CCD", "J95", "2022-08-11T00:14:24.000Z", "0.000000", "0.000000", "Tycho-2", "",
       ""},
      {"", "", "KES0001", "CCD", "J95", "2022-08-10T21:03:07.250Z", "200.500000", "45.250000", "Tycho-2",
       "19.0", "G"},
  };
  const size_t which[] = {15, 18, 19, 21};
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(fields(lines[which[k]]), expected[k]) << lines[which[k]];
  // A telescope text not in the TEL line's form is only named
  ReportHeader plain = header();
  plain.telescope = "my 8-inch reflector";
  ASSERT_TRUE(write_ades_psv(plain, observations(), &text, &error)) << error;
  EXPECT_NE(text.find("# telescope\n! name my 8-inch reflector\npermID|"), std::string::npos) << text;
}

TEST(Reports, ReportsThatCannotBeSentAreRefusedWithTheReason) {
  struct Case {
    const char* what;                             // the fault
    ReportHeader header;                          // header
    std::vector<ReportObservation> observations;  // observations
    const char* reason;                           // what the message must say
  };
  std::vector<ReportObservation> two = observations();
  two.erase(two.begin() + 5);
  ReportHeader pipe = header(), newline = header(), station = header(), nobody = header();
  pipe.observer = "J. Smith|x";
  newline.telescope = "0.4-m\nCOD XXX";
  station.station = "J9";
  nobody.measurer = "";
  std::vector<ReportObservation> spaced = observations(), band = observations(), number = observations();
  for (auto& o : spaced)
    if (!o.temporary.empty()) o.temporary = "KES 01";
  band[0].band = "Rc";
  number[0].number = "43x";
  const std::vector<Case> cases = {
      {"two of an object", header(), two, "object 2021 AB12 has 2 observations; a report needs at least 3"},
      {"one in all", header(), {observations()[0]}, "object 433 has 1 observation;"},
      {"none", header(), {}, "no observations"},
      {"a pipe", pipe, observations(), "observer text holds a control character or '|'"},
      {"a new line", newline, observations(), "telescope text holds a control character"},
      {"a short station", station, observations(), "station code must be 3 letters or digits"},
      {"no measurer", nobody, observations(), "needs the observer, the measurer and the telescope"},
      {"a blank in a temporary designation", header(), spaced, "1 to 7 letters or digits"},
      {"a two-letter band", header(), band, "must be one letter"},
      {"a bad number", header(), number, "is no minor planet number"},
  };
  for (const Case& c : cases) {
    std::string text, error;
    EXPECT_FALSE(write_ades_psv(c.header, c.observations, &text, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    error.clear();
    EXPECT_FALSE(write_mpc80(c.header, c.observations, &text, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

TEST(Reports, BandsFromTheFilterKeyword) {
  const std::pair<const char*, const char*> filters[] = {
      {"V", "V"},         {"R", "R"},       {"Rc", "R"},     {"Ic", "I"},  {"Johnson V", "V"}, {"B", "B"},
      {"r'", "r"},        {"sloan_g", "g"}, {"SDSS i", "i"}, {"z", "z"},   {"Clear", "C"},     {"L", "C"},
      {"Luminance", "C"}, {"NONE", "C"},    {"Ha", ""},      {"OIII", ""}, {"", ""},           {"v", ""}};
  for (const auto& [filter, band] : filters) EXPECT_EQ(band_of_filter(filter), band) << filter;
}

TEST(Reports, PackedNumbersDesignationsAndIdentities) {
  const std::pair<const char*, const char*> numbers[] = {
      {"433", "00433"},    {"100345", "A0345"},  {"360017", "a0017"}, {"619999", "z9999"},
      {"620000", "~0000"}, {"3140113", "~AZaz"}, {"0", nullptr},      {"12a", nullptr}};
  for (const auto& [number, packed] : numbers) {
    std::string out;
    EXPECT_EQ(pack_number(number, &out), packed != nullptr) << number;
    if (packed) {
      EXPECT_EQ(out, packed) << number;
    }
  }
  const std::pair<const char*, const char*> designations[] = {
      {"1995 XA", "J95X00A"},    {"1995 XL1", "J95X01L"},   {"1998 SQ108", "J98SA8Q"},
      {"2007 TA418", "K07Tf8A"}, {"2008 AA360", "K08Aa0A"}, {"2021 AB12", "K21A12B"},
      {"1995 xa", nullptr},      {"95 XA", nullptr},        {"1995 XA1000", nullptr},
      {"1995 ZA", nullptr}};
  for (const auto& [designation, packed] : designations) {
    std::string out;
    EXPECT_EQ(pack_provisional(designation, &out), packed != nullptr) << designation;
    if (packed) {
      EXPECT_EQ(out, packed) << designation;
    }
  }
  struct Identity {
    const char* name;                  // in an orbits file
    const char *number, *provisional;  // nullptr number: no identity
  };
  const Identity identities[] = {{"     1 Ceres (A801 AA)", "1", ""}, {"(433) Eros", "433", ""},
                                 {"2021 AB12", "", "2021 AB12"},      {"2000 Herschel (1960 OB)", "2000", ""},
                                 {"(A/2018 W3)", nullptr, ""},        {"", nullptr, ""}};
  for (const Identity& id : identities) {
    ReportObservation o;
    EXPECT_EQ(identity_from_designation(id.name, &o), id.number != nullptr) << id.name;
    if (id.number) {
      EXPECT_EQ(o.number, id.number) << id.name;
      EXPECT_EQ(o.provisional, id.provisional) << id.name;
    }
  }
}

}  // namespace
