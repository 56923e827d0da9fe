// find's sky columns on two frames rendered from real catalogue stars with
// 6 Hebe moving between them (scripts/make_sky_frames.py): ra dec of each
// row from the Reference's header, the mover named from kstars-data's
// orbits list, and the message when --orbits meets frames without a world
// coordinate system. Skipped where the index files, astropy, ephem or the
// list are not installed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_runs.h"
#include "tools/kestrova_tool/sky_wcs.h"

namespace {

class FindSky : public ToolFolder {
 protected:
  void SetUp() override {
    ToolFolder::SetUp();
    if (!std::filesystem::exists(LIST)) GTEST_SKIP() << "kstars-data is not installed";
    std::filesystem::path script = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                                   "scripts/make_sky_frames.py";
    for (const char* frame : {"one --utc 59811.125 --seed 5", "two --utc 59811.145 --seed 6"}) {
      std::string command = "/usr/bin/python3 " + script.string() + " " + dir_ + "/" + frame + " 2>/dev/null";
      int status = std::system(command.c_str());
      if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "index files, astropy or ephem missing";
      ASSERT_EQ(status, 0) << command;
    }
  }
  static constexpr const char* LIST = "/usr/share/kstars/asteroids.dat";  // the orbits
};

std::vector<std::vector<std::string>> rows_of(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
    rows.push_back(f);
  }
  return rows;
}

TEST_F(FindSky, TheMoverIsPlacedOnTheSkyAndNamed) {
  RunResult r = run({"find", path("one/frame_wcs.fits"), path("two/frame_wcs.fits"), "--orbits", LIST});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::vector<std::string>> rows = rows_of(r.out);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"kind", "x", "y", "x2", "y2", "dmag", "snr", "ra", "dec", "known"}));
  const std::vector<std::string>& mover = rows[1];
  ASSERT_EQ(mover.size(), 10u);
  EXPECT_EQ(mover[0], "moving");
  EXPECT_EQ(mover[9], "6 Hebe (A847 NA)");
  std::ifstream truth(path("one/truth.tsv"));
  std::string kind, name;
  double mjd = 0, ra = 0, dec = 0;
  std::getline(truth, kind, '\t');
  std::getline(truth, name, '\t');
  truth >> mjd >> ra >> dec;
  EXPECT_LT(separation_arcsec(std::stod(mover[7]), std::stod(mover[8]), ra, dec), 1.0);
  EXPECT_EQ(mover[7].substr(mover[7].find('.') + 1).size(), 6u);
  for (size_t n = 2; n < rows.size(); ++n) EXPECT_EQ(rows[n].size(), 10u);
  EXPECT_NE(r.err.find("asteroids.dat: 7098 bodies; 1 damaged row skipped (the first is row 4234)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("known bodies in the field at 2022-08-20T03:00:00: 1\n  6 Hebe (A847 NA)  "),
            std::string::npos)
      << r.err;
}

TEST_F(FindSky, FramesWithoutASystemKeepTheTableAndRefuseOrbits) {
  RunResult plain = run({"find", path("one/frame_nowcs.fits"), path("two/frame_nowcs.fits")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out.substr(0, plain.out.find('\n')), "kind\tx\ty\tx2\ty2\tdmag\tsnr");
  RunResult orbits =
      run({"find", path("one/frame_nowcs.fits"), path("two/frame_nowcs.fits"), "--orbits", LIST});
  EXPECT_EQ(orbits.status, 1);
  EXPECT_EQ(orbits.out, "");
  EXPECT_NE(orbits.err.find("frame_nowcs.fits: no world coordinate system in the header"), std::string::npos)
      << orbits.err;
  EXPECT_NE(orbits.err.find("--orbits needs the frame's place on the sky"), std::string::npos) << orbits.err;
}

}  // namespace
