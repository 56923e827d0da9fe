// The frame find and track take the sky from: the solver's request built
// from its stars and header (FITS pixels, the scale and pointing hints, the
// time limit), and which system the frame gets (the header's, used as it
// is even with --solve; none without --solve; the solver's failures as
// messages that name the frame). The real solver's solutions are checked
// end to end by tests/e2e/sky_report.sh.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/kestrova_tool/frame_sky.h"

namespace {

std::string card(std::string text) {
  text.resize(80, ' ');
  return text;
}

// A TAN system of 3.375 arcsec pixels about (101.4, +13.0) for a frame of 1600 x 1200.
std::string tan_cards() {
  std::string cards;
  for (const char* c :
       {"CTYPE1  = 'RA---TAN'", "CTYPE2  = 'DEC--TAN'", "CRPIX1  =                800.5",
        "CRPIX2  =                600.5", "CRVAL1  =                101.4", "CRVAL2  =                 13.0",
        "CDELT1  =           -0.0009375", "CDELT2  =            0.0009375", "RADESYS = 'ICRS'"})
    cards += card(c);
  return cards;
}

ParsedCommand command_with(std::vector<std::pair<std::string, std::vector<std::string>>> options) {
  ParsedCommand command;
  for (auto& [name, values] : options) command.options[name] = values;
  return command;
}

SkyFrame frame_of(const std::string& cards) {
  SkyFrame frame;
  frame.cards = cards;
  frame.path = "night0.fits";
  frame.width = 1600;
  frame.height = 1200;
  for (int n = 0; n < 20; ++n)
    frame.stars.push_back({50.0 + 70 * n, 40.0 + 55 * n, 5000.0 - n, 10, 2.6, false});
  frame.solver = "kestrova-no-such-solver";
  return frame;
}

TEST(FrameSky, TheSolverGetsTheStarsAsFitsPixelsAndTheHeadersHints) {
  SkyFrame frame = frame_of(card("FOCALLEN=              229.8") + card("XPIXSZ  =                 3.76") +
                            card("OBJCTRA = '06 45 36.0'") + card("OBJCTDEC= '+13 00 00'"));
  frame.stars = {{0, 0, 900, 5, 2.6, false},       // the top left pixel's centre
                 {1599, 1199, 800, 5, 2.6, true},  // the bottom right's, saturated but placed
                 {10.25, 20.5, 0, 5, 2.6, false},  // no light: left out
                 {10.25, 20.5, 700, 5, 2.6, false}};
  SolveRequest r = solve_request(frame, 25);
  ASSERT_EQ(r.stars.size(), 3u);
  const double expected[][3] = {{1, 1200, 900}, {1600, 1, 800}, {11.25, 1179.5, 700}};
  for (size_t n = 0; n < r.stars.size(); ++n) {
    EXPECT_DOUBLE_EQ(r.stars[n].x_fits, expected[n][0]) << n;
    EXPECT_DOUBLE_EQ(r.stars[n].y_fits, expected[n][1]) << n;
    EXPECT_DOUBLE_EQ(r.stars[n].flux, expected[n][2]) << n;
  }
  EXPECT_EQ(r.width, 1600);
  EXPECT_EQ(r.height, 1200);
  EXPECT_NEAR(r.scale_arcsec, 3.375, 1e-3);
  EXPECT_DOUBLE_EQ(r.hint_ra_deg, 101.4);
  EXPECT_DOUBLE_EQ(r.hint_dec_deg, 13.0);
  EXPECT_EQ(r.time_limit_s, 25);
  EXPECT_EQ(r.solver, "kestrova-no-such-solver");
  // a header without the keywords gives no hints
  SolveRequest bare = solve_request(frame_of(""), DEFAULT_SOLVE_TIME_S);
  EXPECT_EQ(bare.scale_arcsec, 0);
  EXPECT_TRUE(std::isnan(bare.hint_ra_deg) && std::isnan(bare.hint_dec_deg));
  EXPECT_EQ(bare.time_limit_s, 60);
}

TEST(FrameSky, WhichSystemTheFrameGets) {
  struct Case {
    const char* what;                                                       // the situation
    std::string cards;                                                      // the frame's header
    std::vector<std::pair<std::string, std::vector<std::string>>> options;  // the command line's
    bool ok;                                                                // frame_sky's answer
    SkySource source;                                                       // where the system came from
    const char* said;  // in the notes (ok) or the error (not ok)
  };
  const std::vector<Case> cases = {
      {"a header's system", tan_cards(), {}, true, SkySource::Header, ""},
      {"a header's system with --solve",
       tan_cards(),
       {{"--solve", {}}},
       true,
       SkySource::Header,
       "the header of night0.fits has a world coordinate system (TAN): it is used, and the plate is not "
       "solved"},
      {"no system, no --solve", "", {}, true, SkySource::None, ""},
      {"--solve without the solver",
       "",
       {{"--solve", {}}},
       false,
       SkySource::None,
       "--solve on night0.fits: the plate solver solve-field is not installed; install Debian's "
       "astrometry.net"},
      {"a damaged system is solved instead",
       card("CTYPE1  = 'RA---TAN'") + card("CTYPE2  = 'GLAT-TAN'"),
       {{"--solve", {}}},
       false,
       SkySource::None,
       "install Debian's astrometry.net"},
      {"a time limit of none",
       "",
       {{"--solve", {}}, {"--solve-time", {"0"}}},
       false,
       SkySource::None,
       "--solve-time"},
  };
  for (const Case& c : cases) {
    SkyWcs sky;
    SkySource source = SkySource::Solved;
    std::string why, notes, error;
    EXPECT_EQ(frame_sky(command_with(c.options), frame_of(c.cards), &sky, &source, &why, &notes, &error),
              c.ok)
        << c.what << ": " << error;
    EXPECT_EQ(source, c.source) << c.what;
    EXPECT_NE((c.ok ? notes : error).find(c.said), std::string::npos) << c.what << ": " << notes << error;
    if (c.ok && *c.said == '\0') {
      EXPECT_EQ(notes, "") << c.what;
    }
    if (c.source == SkySource::None && c.ok) {
      EXPECT_NE(why.find("no world coordinate system"), std::string::npos) << c.what << ": " << why;
    }
  }
  // the damaged header is named in a warning before the solve
  SkyWcs sky;
  SkySource source;
  std::string why, notes, error;
  frame_sky(command_with({{"--solve", {}}}),
            frame_of(card("CTYPE1  = 'RA---TAN'") + card("CTYPE2  = 'GLAT-TAN'")), &sky, &source, &why,
            &notes, &error);
  EXPECT_EQ(notes.rfind("warning: ", 0), 0u) << notes;
  EXPECT_NE(notes.find("; the plate is solved instead"), std::string::npos) << notes;
}

}  // namespace
