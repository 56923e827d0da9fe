// Tests of find run on camera pictures as a user runs it: the file's own
// pixel coordinates for FITS (y up) and PGM (y down), the summary on
// standard error, a pair of an image file and a picture, and fields that
// do not match.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/state.h"
#include "tests/tools/tool_runs.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int W = 400, H = 300;

// A star to draw.
struct Drawn {
  double x, y, flux;  // upright pixels from 0 at the top left; light
};

// An upright frame: a sky, stars of FWHM `fwhm`, noise.
std::vector<double> scene(const std::vector<Drawn>& stars, double fwhm, double sky, unsigned seed) {
  std::vector<double> pixels(static_cast<size_t>(W) * H, sky);
  double s = fwhm / 2.3548;
  for (const Drawn& d : stars)
    for (int y = static_cast<int>(d.y) - 12; y <= static_cast<int>(d.y) + 12; ++y)
      for (int x = static_cast<int>(d.x) - 12; x <= static_cast<int>(d.x) + 12; ++x) {
        if (x < 0 || y < 0 || x >= W || y >= H) continue;
        double r2 = (x - d.x) * (x - d.x) + (y - d.y) * (y - d.y);
        pixels[static_cast<size_t>(y) * W + x] += d.flux / (2 * PI * s * s) * std::exp(-0.5 * r2 / (s * s));
      }
  std::mt19937 random(seed);
  for (double& v : pixels) v = std::poisson_distribution<int>(std::max(0.0, v))(random);
  return pixels;
}

std::vector<Drawn> field(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> ux(15, W - 15), uy(15, H - 15), light(3e3, 8e4);
  std::vector<Drawn> stars;
  for (int i = 0; i < 60; ++i) stars.push_back({ux(random), uy(random), light(random)});
  return stars;
}

// 16-bit FITS, rows from the bottom as FITS keeps them.
Bytes fits_file(const std::vector<double>& upright) {
  std::string header;
  auto card = [&](const std::string& text) { header += text + std::string(80 - text.size(), ' '); };
  card("SIMPLE  =                    T");
  card("BITPIX  =                   16");
  card("NAXIS   =                    2");
  card("NAXIS1  =                  " + std::to_string(W));
  card("NAXIS2  =                  " + std::to_string(H));
  card("BZERO   =                32768");
  card("END");
  header.resize((header.size() + 2879) / 2880 * 2880, ' ');
  Bytes bytes(header.begin(), header.end());
  for (int row = H - 1; row >= 0; --row)
    for (int x = 0; x < W; ++x) {
      int v =
          static_cast<int>(std::lround(std::clamp(upright[static_cast<size_t>(row) * W + x], 0.0, 65535.0)));
      int stored = v - 32768;
      bytes.push_back(static_cast<uint8_t>((stored >> 8) & 0xFF));
      bytes.push_back(static_cast<uint8_t>(stored & 0xFF));
    }
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, 0);
  return bytes;
}

// Raw 16-bit PGM, rows from the top.
Bytes pgm_file(const std::vector<double>& upright) {
  std::string header = "P5\n" + std::to_string(W) + " " + std::to_string(H) + "\n65535\n";
  Bytes bytes(header.begin(), header.end());
  for (double value : upright) {
    int v = static_cast<int>(std::lround(std::clamp(value, 0.0, 65535.0)));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
  }
  return bytes;
}

// Rows of the table: kind, x, y.
struct Row {
  std::string kind;
  double x, y;
};

std::vector<Row> rows_of(const std::string& out) {
  std::vector<Row> rows;
  for (const std::string& line : table_lines(out)) {
    std::istringstream cells(line);
    Row row{};
    std::string x, y;
    std::getline(cells, row.kind, '\t');
    std::getline(cells, x, '\t');
    std::getline(cells, y, '\t');
    row.x = std::stod(x);
    row.y = std::stod(y);
    rows.push_back(row);
  }
  return rows;
}

class CameraFindRuns : public ToolFolder {
 protected:
  // The Reference and a Source shifted by (7, -4) px with a new star at upright (120.3, 80.6).
  void write_pair(bool fits) {
    std::vector<Drawn> stars = field(1), moved;
    for (const Drawn& s : stars) moved.push_back({s.x + 7, s.y - 4, s.flux});
    moved.push_back({120.3 + 7, 80.6 - 4, 2e4});
    std::vector<double> reference = scene(stars, 3.0, 400, 2), source = scene(moved, 3.5, 600, 3);
    const char* ext = fits ? ".fits" : ".pgm";
    write_file(path(std::string("REF") + ext), fits ? fits_file(reference) : pgm_file(reference));
    write_file(path(std::string("SRC") + ext), fits ? fits_file(source) : pgm_file(source));
  }
};

TEST_F(CameraFindRuns, ListsInTheFilesOwnCoordinatesWithASummary) {
  // FITS counts rows from the bottom, PGM from the top.
  for (bool fits : {true, false}) {
    write_pair(fits);
    const char* ext = fits ? ".fits" : ".pgm";
    RunResult result = run({"find", path(std::string("REF") + ext), path(std::string("SRC") + ext)});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<Row> rows = rows_of(result.out);
    ASSERT_EQ(rows.size(), 1u) << result.out << result.err;
    EXPECT_EQ(rows[0].kind, "new");
    EXPECT_NEAR(rows[0].x, 121.3, 1.0);
    EXPECT_NEAR(rows[0].y, fits ? H - 80.6 : 81.6, 1.0) << ext;
    for (const char* part :
         {"Reference: 400 x 300", "Source: 400 x 300", "matched", "seeing", "reaches snr 5"})
      EXPECT_NE(result.err.find(part), std::string::npos) << part << "\n" << result.err;
  }
}

TEST_F(CameraFindRuns, AnImageFileAndAPictureOrUnlikeFieldsFailSayingWhy) {
  write_pair(true);
  write_file(path("IMAGE"), Bytes(FRAME_BYTES, 10));
  RunResult mixed = run({"find", path("IMAGE"), path("SRC.fits")});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_NE(mixed.err.find(path("SRC.fits") + ": not an image file"), std::string::npos) << mixed.err;
  write_file(path("OTHER.fits"), fits_file(scene(field(9), 3.0, 400, 4)));
  RunResult unlike = run({"find", path("REF.fits"), path("OTHER.fits")});
  EXPECT_EQ(unlike.status, 1);
  EXPECT_EQ(unlike.out, "");
  for (const char* part : {"no match", "stars found in the Reference", "matched", "Check that"})
    EXPECT_NE(unlike.err.find(part), std::string::npos) << part << "\n" << unlike.err;
}

}  // namespace
