// Tests of observation times: ISO 8601 text to MJD (UTC) and back, a frame's
// mid-exposure from its header cards, and UTC to TT.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/kestrova_tool/sky_time.h"

namespace {

TEST(SkyTime, IsoTextIsReadAsUtc) {
  struct Case {
    const char* text;  // as a header or a user writes it
    double mjd;        // -1 when refused
  };
  const Case cases[] = {
      {"2022-08-10T21:03:07.25", 59801 + (21 * 3600 + 3 * 60 + 7.25) / 86400},
      {"2022-08-10 21:03:07", 59801 + (21 * 3600 + 3 * 60 + 7.0) / 86400},
      {"2022-08-10T00:00:00Z", 59801},
      {"2022-08-10", 59801},
      {"2016-12-31T23:59:60.5", 57753 + 86400.5 / 86401},  // the leap second's day has 86401 s
      {"2022-02-30T00:00:00", -1},
      {"2022-08-10T25:00:00", -1},
      {"2022-08-10T12:00", -1},
      {"10/08/22", -1},
      {"2022-08-10T12:00:00 junk", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    double mjd = 0;
    EXPECT_EQ(utc_mjd_from_iso(c.text, &mjd), c.mjd >= 0) << c.text;
    if (c.mjd >= 0) {
      EXPECT_NEAR(mjd, c.mjd, 1e-9) << c.text;
    }
  }
}

TEST(SkyTime, MjdIsWrittenAsIsoTextRoundedToTheDigitsAsked) {
  double mjd = 59801 + (21 * 3600 + 3 * 60 + 7.2496) / 86400;
  EXPECT_EQ(iso_from_utc_mjd(mjd, 3), "2022-08-10T21:03:07.250");
  EXPECT_EQ(iso_from_utc_mjd(mjd, 0), "2022-08-10T21:03:07");
  EXPECT_EQ(iso_from_utc_mjd(59801 - 0.4 / 86400 / 1000, 3), "2022-08-10T00:00:00.000");
  EXPECT_EQ(iso_from_utc_mjd(std::nan(""), 3), "");
}

TEST(SkyTime, TheMidExposureComesFromTheHeader) {
  auto cards = [](std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
      std::string card = line;
      card.resize(80, ' ');
      text += card;
    }
    return text;
  };
  double start = 59801 + (21 * 3600 + 3 * 60) / 86400.0;
  struct Case {
    std::string header;  // the cards
    double mjd;          // -1 when refused
    const char* said;    // the source, or what the message says
  };
  const Case cases[] = {
      {cards({"DATE-OBS= '2022-08-10T21:03:00'", "EXPTIME =                 60.0"}), start + 30 / 86400.0,
       "DATE-OBS + EXPTIME / 2"},
      {cards({"DATE-OBS= '2022-08-10T21:03:00' / start", "EXPTIME =                 60.0",
              "DATE-AVG= '2022-08-10T21:03:40'"}),
       start + 40 / 86400.0, "DATE-AVG"},
      {cards({"MJD-OBS =        59801.87708333", "EXPTIME =               1.2D2"}),
       59801.87708333 + 60 / 86400.0, "MJD-OBS + EXPTIME / 2"},
      {cards({"DATE-OBS= '2022-08-10T21:03:00'"}), start, "DATE-OBS (no EXPTIME: the start)"},
      {cards({"DATE-OBS= '10/08/22'", "EXPTIME =                 60.0"}), -1,
       "DATE-OBS \"10/08/22\" is no ISO 8601"},
      {cards({"DATE-OBS= '2022-08-10T21:03:00'", "TIMESYS = 'TT'"}), -1, "in TT (TIMESYS)"},
      {cards({"EXPTIME =                 60.0"}), -1, "no time of the exposure"},
  };
  for (const Case& c : cases) {
    FrameTime time;
    std::string error;
    bool read = frame_mid_exposure(c.header, &time, &error);
    EXPECT_EQ(read, c.mjd >= 0) << c.said << " " << error;
    if (read) {
      EXPECT_NEAR(time.mjd_utc, c.mjd, 1e-9) << c.said;
      EXPECT_EQ(time.source, c.said);
    } else {
      EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
  }
}

TEST(SkyTime, TtIsAheadOfUtcByTheLeapSecondsAnd32Seconds) {
  EXPECT_NEAR((tt_mjd_from_utc(59801.5) - 59801.5) * 86400, 69.184, 1e-5);
  EXPECT_NEAR((tt_mjd_from_utc(51544.5) - 51544.5) * 86400, 64.184, 1e-5);
}

}  // namespace
