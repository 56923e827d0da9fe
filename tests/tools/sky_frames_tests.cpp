// The sky stages on frames rendered from real catalogue stars with a real
// minor planet (scripts/make_sky_frames.py: the star tables of the
// installed Tycho-2 index files, the planet where python3-ephem puts it):
// positions from the header's world coordinates against the catalogue,
// the blind solve against the header's system, the planet named from the
// orbits list, the index files' stars and magnitudes against those drawn;
// and the plate solver's messages when it, an index or time is missing. Tests that need what is not installed
// are skipped.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_runs.h"
#include "tools/kestrova_tool/catalogue_stars.h"
#include "tools/kestrova_tool/known_objects.h"
#include "tools/kestrova_tool/pictures.h"
#include "tools/kestrova_tool/plate_solve.h"
#include "tools/kestrova_tool/reports.h"
#include "tools/kestrova_tool/sky_time.h"

namespace {

// A star of the truth file.
struct TruthStar {
  double ra_deg, dec_deg, x_fits, y_fits, mag;  // catalogue place, pixel, magnitude
};

// What the frames were made with.
struct Truth {
  std::string planet;              // its name in the orbits list
  double mjd_utc = 0;              // mid-exposure
  double ra_deg = 0, dec_deg = 0;  // where ephem puts it
  double x_fits = 0, y_fits = 0;   // its pixel
  std::vector<TruthStar> stars;    // the stars drawn
};

// A detection of the frame.
struct Detection {
  double x_fits, y_fits, flux;  // centroid and summed light above the sky
};

std::vector<Detection> detect(const Picture& picture) {
  int w = picture.width, h = picture.height;
  std::vector<float> v(static_cast<size_t>(w) * h);
  for (int row = 0; row < h; ++row) picture_row(picture, row, 0, w, v.data() + static_cast<size_t>(row) * w);
  std::vector<float> sample(v.begin(), v.end());
  std::nth_element(sample.begin(), sample.begin() + sample.size() / 2, sample.end());
  double sky = sample[sample.size() / 2];
  for (float& s : sample) s = std::fabs(s - static_cast<float>(sky));
  std::nth_element(sample.begin(), sample.begin() + sample.size() / 2, sample.end());
  double noise = 1.4826 * sample[sample.size() / 2];
  auto at = [&](int x, int y) { return v[static_cast<size_t>(y) * w + x]; };
  std::vector<Detection> found;
  const int r = 5;
  for (int y = r; y < h - r; ++y)
    for (int x = r; x < w - r; ++x) {
      float c = at(x, y);
      if (c < sky + 25 * noise) continue;
      bool peak = true;
      for (int dy = -1; dy <= 1 && peak; ++dy)
        for (int dx = -1; dx <= 1 && peak; ++dx)
          if ((dy || dx) &&
              (at(x + dx, y + dy) > c || (at(x + dx, y + dy) == c && (dy < 0 || (dy == 0 && dx < 0)))))
            peak = false;
      if (!peak) continue;
      double cx = x, cy = y, sum = 0;
      for (int pass = 0; pass < 3; ++pass) {
        double sx = 0, sy = 0;
        sum = 0;
        int ix = static_cast<int>(std::lround(cx)), iy = static_cast<int>(std::lround(cy));
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            int px = std::clamp(ix + dx, 0, w - 1), py = std::clamp(iy + dy, 0, h - 1);
            double light = at(px, py) - sky;
            if (light <= 0) continue;
            sx += light * px;
            sy += light * py;
            sum += light;
          }
        cx = sx / sum;
        cy = sy / sum;
      }
      bool repeat = false;
      for (const Detection& d : found)
        repeat = repeat || std::hypot(d.x_fits - (cx + 1), d.y_fits - (h - cy)) < 3;
      if (!repeat) found.push_back({cx + 1, h - cy, sum});  // upright rows: the top row is FITS row h
    }
  return found;
}

class SkyFrames : public ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    std::filesystem::path script = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                                   "scripts/make_sky_frames.py";
    std::string command = "/usr/bin/python3 " + script.string() + " " + dir_ + " 2>" + dir_ + "/script.err";
    int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
      GTEST_SKIP() << "index files, astropy or ephem missing";
    ASSERT_EQ(status, 0) << slurp(dir_ + "/script.err");
    std::ifstream in(path("truth.tsv"));
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::stringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
      if (f[0] == "planet")
        truth_ = {f[1], std::stod(f[2]), std::stod(f[3]), std::stod(f[4]), std::stod(f[5]), std::stod(f[6]),
                  {}};
      else
        truth_.stars.push_back(
            {std::stod(f[1]), std::stod(f[2]), std::stod(f[3]), std::stod(f[4]), std::stod(f[5])});
    }
    ASSERT_FALSE(truth_.planet.empty());
  }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The frame, its detections and its header's system.
  void load(const char* name, Picture* picture, std::vector<Detection>* found) {
    HeaderValues header;
    std::string error;
    ASSERT_TRUE(read_picture(path(name), 0, picture, &header, &error)) << error;
    *found = detect(*picture);
  }
  Truth truth_;  // what the script made
};

TEST_F(SkyFrames, PositionsFromTheHeaderAreTheCataloguesWithinAThirdOfAnArcSecond) {
  Picture picture;
  std::vector<Detection> found;
  load("frame_wcs.fits", &picture, &found);
  SkyWcs sky;
  std::string error;
  ASSERT_TRUE(wcs_from_header(picture.header_cards, "frame_wcs.fits", &sky, &error)) << error;
  double worst = 0, sum2 = 0;
  int matched = 0;
  for (const TruthStar& star : truth_.stars) {
    if (star.mag < 7.5 || star.mag > 11.5) continue;  // unsaturated and well measured
    for (const Detection& d : found) {
      if (std::hypot(d.x_fits - star.x_fits, d.y_fits - star.y_fits) > 1.5) continue;
      double ra = 0, dec = 0;
      ASSERT_TRUE(pixel_to_sky(sky, d.x_fits, d.y_fits, &ra, &dec));
      double off = separation_arcsec(ra, dec, star.ra_deg, star.dec_deg);
      worst = std::max(worst, off);
      sum2 += off * off;
      ++matched;
    }
  }
  std::printf("header positions: %d stars, rms %.3f arcsec, worst %.3f arcsec\n", matched,
              std::sqrt(sum2 / std::max(1, matched)), worst);
  EXPECT_GE(matched, 10);
  EXPECT_LT(worst, 0.3);
}

TEST_F(SkyFrames, TheBlindSolveAgreesWithTheHeaderWithinAnArcSecond) {
  if (system("command -v solve-field >/dev/null") != 0) GTEST_SKIP() << "astrometry.net is not installed";
  Picture with, without;
  std::vector<Detection> found, unused;
  load("frame_nowcs.fits", &without, &found);
  load("frame_wcs.fits", &with, &unused);
  SkyWcs truth, solved;
  std::string error;
  ASSERT_TRUE(wcs_from_header(with.header_cards, "frame_wcs.fits", &truth, &error)) << error;
  EXPECT_FALSE(wcs_from_header(without.header_cards, "frame_nowcs.fits", &solved, &error));
  SolveRequest request;
  for (const Detection& d : found) request.stars.push_back({d.x_fits, d.y_fits, d.flux});
  request.width = without.width;
  request.height = without.height;
  request.scale_arcsec = scale_hint_arcsec(without.header_cards);
  EXPECT_NEAR(request.scale_arcsec, 3.375, 0.01);
  request.time_limit_s = 60;
  std::filesystem::create_directory(path("tmp"));
  setenv("TMPDIR", path("tmp").c_str(), 1);
  bool solved_it = solve_plate(request, &solved, &error);
  unsetenv("TMPDIR");
  ASSERT_TRUE(solved_it) << error;
  EXPECT_TRUE(std::filesystem::is_empty(path("tmp"))) << "the solver's folder is left behind";
  // a hint of the pointing 20 degrees off keeps the solver from the field,
  SolveRequest elsewhere = request;
  elsewhere.hint_ra_deg = std::fmod(truth_.ra_deg + 20, 360);
  elsewhere.hint_dec_deg = truth_.dec_deg;
  elsewhere.hint_radius_deg = 3;
  SkyWcs none;
  EXPECT_FALSE(solve_plate(elsewhere, &none, &error));
  // and one at the field lets it solve
  elsewhere.hint_ra_deg = truth_.ra_deg;
  EXPECT_TRUE(solve_plate(elsewhere, &none, &error)) << error;
  double worst = 0;
  for (double fx : {0.0, 0.25, 0.5, 0.75, 1.0})
    for (double fy : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      double x = 1 + fx * (without.width - 1), y = 1 + fy * (without.height - 1), ra1, dec1, ra2, dec2;
      ASSERT_TRUE(pixel_to_sky(truth, x, y, &ra1, &dec1));
      ASSERT_TRUE(pixel_to_sky(solved, x, y, &ra2, &dec2));
      worst = std::max(worst, separation_arcsec(ra1, dec1, ra2, dec2));
    }
  std::printf("blind solve (%s, %zu stars): worst %.3f arcsec from the header over the frame\n",
              solved.projection.c_str(), request.stars.size(), worst);
  EXPECT_LT(worst, 1.0);
}

TEST_F(SkyFrames, ThePlanetInTheFrameIsNamed) {
  OrbitList list;
  std::string error;
  if (!read_orbits_file("/usr/share/kstars/asteroids.dat", &list, &error)) GTEST_SKIP() << error;
  Picture picture;
  std::vector<Detection> found;
  load("frame_wcs.fits", &picture, &found);
  SkyWcs sky;
  ASSERT_TRUE(wcs_from_header(picture.header_cards, "frame_wcs.fits", &sky, &error)) << error;
  // The detection at the planet's pixel, on the sky at mid-exposure (DATE-OBS plus half of EXPTIME)
  const Detection* planet = nullptr;
  for (const Detection& d : found)
    if (std::hypot(d.x_fits - truth_.x_fits, d.y_fits - truth_.y_fits) < 1.5) planet = &d;
  ASSERT_NE(planet, nullptr);
  HeaderValues header;
  ASSERT_TRUE(read_picture(path("frame_wcs.fits"), 0, &picture, &header, &error)) << error;
  double start = 0;
  ASSERT_TRUE(utc_mjd_from_iso(header["DATE-OBS"], &start)) << header["DATE-OBS"];
  double mid = start + std::stod(header["EXPTIME"]) / 2 / 86400;
  EXPECT_NEAR(mid, truth_.mjd_utc, 1e-8);
  SkyDetection detection{0, 0, mid};
  ASSERT_TRUE(pixel_to_sky(sky, planet->x_fits, planet->y_fits, &detection.ra_deg, &detection.dec_deg));
  std::vector<PreparedOrbit> orbits = prepare_orbits(list.bodies);
  std::vector<KnownObject> known = identify_known(orbits, {{detection}}, std::nullopt, 0);
  ASSERT_EQ(known.size(), 1u);
  ASSERT_GE(known[0].body, 0);
  EXPECT_EQ(list.bodies[static_cast<size_t>(known[0].body)].designation, truth_.planet);
  std::printf("%s named, %.2f arcsec from its computed place\n", truth_.planet.c_str(),
              known[0].offset_arcsec);
  SkyCircle field;
  ASSERT_TRUE(frame_circle(sky, picture.width, picture.height, &field));
  bool listed = false;
  for (const BodyInField& b : bodies_in_field(orbits, field, mid, std::nullopt, 0))
    listed = listed || static_cast<int>(b.body) == known[0].body;
  EXPECT_TRUE(listed);
  ReportObservation identity;
  EXPECT_TRUE(identity_from_designation(truth_.planet, &identity));
}

TEST_F(SkyFrames, TheCatalogueStarsInTheFieldAreTheStarsDrawn) {
  Picture picture;
  std::vector<Detection> unused;
  load("frame_wcs.fits", &picture, &unused);
  SkyWcs sky;
  std::string error, notes;
  ASSERT_TRUE(wcs_from_header(picture.header_cards, "frame_wcs.fits", &sky, &error)) << error;
  SkyCircle field;
  ASSERT_TRUE(frame_circle(sky, picture.width, picture.height, &field));
  auto inside = [&](double x, double y) {
    return x >= 1 && y >= 1 && x <= picture.width && y <= picture.height;
  };
  std::vector<CatalogueStar> stars;
  ASSERT_TRUE(catalogue_stars_in("/usr/share/astrometry", field, &stars, &notes, &error)) << error;
  EXPECT_EQ(notes, "");
  int on_frame = 0, drawn = 0, same = 0;
  for (const CatalogueStar& s : stars) {
    double x = 0, y = 0;
    if (!sky_to_pixel(sky, s.ra_deg, s.dec_deg, &x, &y) || !inside(x, y)) continue;
    ++on_frame;
    for (const TruthStar& t : truth_.stars)
      same += separation_arcsec(s.ra_deg, s.dec_deg, t.ra_deg, t.dec_deg) < 0.01 &&
              std::fabs(s.mag - t.mag) < 0.001;
  }
  for (const TruthStar& t : truth_.stars) drawn += inside(t.x_fits, t.y_fits);
  std::printf("catalogue stars on the frame: %d, drawn %d, the same %d\n", on_frame, drawn, same);
  EXPECT_GE(on_frame, 20);
  EXPECT_EQ(on_frame, drawn);
  EXPECT_EQ(same, drawn);
}

// A plate solver's failures, with what the message says.
class PlateSolveMessages : public ToolFolder {};

TEST_F(PlateSolveMessages, AMissingSolverIndexOrTimeIsSaidClearly) {
  SolveRequest request;
  for (int n = 0; n < 40; ++n)
    request.stars.push_back({10.0 + n * 37 % 1500, 10.0 + n * 53 % 1100, 1000.0 - n});
  request.width = 1600;
  request.height = 1200;
  request.scale_arcsec = 3.375;
  SkyWcs sky;
  std::string error;
  // no solver on the PATH, nor one that only a relative entry of the PATH would find
  request.solver = "kestrova-no-such-solver";
  EXPECT_FALSE(solve_plate(request, &sky, &error));
  EXPECT_NE(error.find("install Debian's astrometry.net"), std::string::npos) << error;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::filesystem::path old_cwd = std::filesystem::current_path();
  std::ofstream(path("kestrova-no-such-solver")) << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(path("kestrova-no-such-solver"), std::filesystem::perms::owner_all);
  std::filesystem::current_path(dir_);
  setenv("PATH", (".:" + old_path).c_str(), 1);
  EXPECT_FALSE(solve_plate(request, &sky, &error));
  setenv("PATH", old_path.c_str(), 1);
  std::filesystem::current_path(old_cwd);
  EXPECT_NE(error.find("install Debian's astrometry.net"), std::string::npos) << error;
  // no index for a field 90' wide
  std::filesystem::create_directory(path("empty"));
  std::ofstream(path("slow.sh")) << "#!/bin/sh\nsleep 30\n";
  std::filesystem::permissions(path("slow.sh"), std::filesystem::perms::owner_all);
  request.solver = path("slow.sh");
  request.index_folder = path("empty");
  EXPECT_FALSE(solve_plate(request, &sky, &error));
  EXPECT_NE(
      error.find("no index covers a field 90' wide; install Debian's astrometry-data-tycho2-09 (44'-60') (or "
                 "astrometry-data-tycho2-10-19 (60'-2000'))"),
      std::string::npos)
      << error;
  // a solver that takes too long is stopped at twice its limit, and its folder goes
  std::filesystem::create_directory(path("tmp"));
  setenv("TMPDIR", path("tmp").c_str(), 1);
  request.index_folder = "/usr/share/astrometry";
  std::filesystem::create_directory(path("index"));
  std::ofstream(path("index/index-tycho2-09.fits")) << "";
  request.index_folder = path("index");
  request.time_limit_s = 1;
  EXPECT_FALSE(solve_plate(request, &sky, &error));
  unsetenv("TMPDIR");
  EXPECT_NE(error.find("ran out of its 2 s and was stopped"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_empty(path("tmp")));
  // too few stars: those off the frame or without a finite place or flux do not count
  for (size_t n = 4; n < request.stars.size(); ++n) {
    SolveStar& star = request.stars[n];
    (n % 3 == 0 ? star.x_fits : n % 3 == 1 ? star.y_fits : star.flux) = n % 2 ? NAN : 1e9;
    if (n % 3 == 2) star.flux = NAN;
  }
  EXPECT_FALSE(solve_plate(request, &sky, &error));
  EXPECT_NE(error.find("too few stars to solve the plate (4, at least 8 are needed)"), std::string::npos)
      << error;
}

TEST_F(PlateSolveMessages, AFieldOfNoStarsOfTheSkyHasNoSolution) {
  if (system("command -v solve-field >/dev/null") != 0) GTEST_SKIP() << "astrometry.net is not installed";
  SolveRequest request;
  for (int n = 0; n < 40; ++n)
    request.stars.push_back({1.0 + n * 397 % 1600, 1.0 + n * 211 % 1200, 1000.0 - n});
  request.width = 1600;
  request.height = 1200;
  request.scale_arcsec = 3.375;
  request.time_limit_s = 10;
  SkyWcs sky;
  std::string error;
  EXPECT_FALSE(solve_plate(request, &sky, &error));
  EXPECT_EQ(
      error.rfind("no plate solution for the field (40 stars given, 90' wide): the solver found no match", 0),
      0u)
      << error;
  EXPECT_EQ(sky.wcs, nullptr);
}

TEST(PlateSolve, IndexPackagesByFieldWidthAndTheScaleHint) {
  std::vector<std::string> missing;
  std::vector<std::string> wide = index_packages_for(90, "/nonexistent", &missing);
  EXPECT_EQ(wide, (std::vector<std::string>{"astrometry-data-tycho2-09 (44'-60')",
                                            "astrometry-data-tycho2-08 (30'-44')",
                                            "astrometry-data-tycho2-10-19 (60'-2000')"}));
  EXPECT_EQ(missing, wide);
  EXPECT_EQ(index_packages_for(40, "/nonexistent", &missing),
            (std::vector<std::string>{"astrometry-data-tycho2-07 (22'-30')",
                                      "astrometry-data-tycho2-08 (30'-44')"}));
  auto card = [](std::string text) {
    text.resize(80, ' ');
    return text;
  };
  EXPECT_NEAR(
      scale_hint_arcsec(card("FOCALLEN=                229.8") + card("XPIXSZ  =                 3.76")),
      3.3749, 1e-3);
  EXPECT_EQ(scale_hint_arcsec(card("FOCALLEN=                229.8")), 0);
  double ra = 0, dec = 0;
  EXPECT_TRUE(
      pointing_hint(card("RA      =             150.125") + card("DEC     =              -2.5"), &ra, &dec));
  EXPECT_DOUBLE_EQ(ra, 150.125);
  EXPECT_DOUBLE_EQ(dec, -2.5);
  EXPECT_TRUE(pointing_hint(card("OBJCTRA = '10 00 30.0'") + card("OBJCTDEC= '-02 30 00'"), &ra, &dec));
  EXPECT_DOUBLE_EQ(ra, 150.125);
  EXPECT_DOUBLE_EQ(dec, -2.5);
  EXPECT_FALSE(pointing_hint(card("OBJCTRA = '10 00 30.0'") + card("OBJCTDEC= 'south'"), &ra, &dec));
  EXPECT_FALSE(pointing_hint(card("RA      =               400.0") + card("DEC     =                 0.0"),
                             &ra, &dec));
  EXPECT_EQ(
      scale_hint_arcsec(card("FOCALLEN=                 -5.0") + card("XPIXSZ  =                 3.76")), 0);
}

}  // namespace
