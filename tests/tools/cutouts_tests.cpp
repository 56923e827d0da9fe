// Tests of the cut-out writer on synthetic camera frames: where the
// candidate lands in the frame, the binning, the shared stretch, the names,
// the trailer and index.tsv, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "images/image_files.h"
#include "tests/support/test_noise.h"
#include "tests/tools/tool_runs.h"
#include "tools/kestrova_tool/cutouts.h"

namespace fs = std::filesystem;

namespace {

constexpr int WIDTH = 640, HEIGHT = 480;  // the camera frames
constexpr double SKY = 1000, NOISE = 10, SATURATION = 65535;

// Sky with a gentle slope and noise.
CameraImage sky_frame(uint64_t seed) {
  CameraImage image{WIDTH, HEIGHT, std::vector<float>(static_cast<size_t>(WIDTH) * HEIGHT)};
  Noise random{seed};
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x)
      image.pixels[static_cast<size_t>(y) * WIDTH + x] =
          static_cast<float>(SKY + 0.2 * x + NOISE * random.normal());
  return image;
}

// Adds a round star of `peak` above the sky at (x, y), kept at the saturation level.
void add_star(CameraImage* image, double x, double y, double peak, double fwhm_px) {
  double sigma = fwhm_px / 2.3548;
  int reach = static_cast<int>(4 * sigma) + 2;
  for (int py = std::max(0, static_cast<int>(y) - reach);
       py <= std::min(HEIGHT - 1, static_cast<int>(y) + reach); ++py)
    for (int px = std::max(0, static_cast<int>(x) - reach);
         px <= std::min(WIDTH - 1, static_cast<int>(x) + reach); ++px) {
      float& value = image->pixels[static_cast<size_t>(py) * WIDTH + px];
      double r2 = (px - x) * (px - x) + (py - y) * (py - y);
      value = static_cast<float>(std::min(SATURATION, value + peak * std::exp(-r2 / (2 * sigma * sigma))));
    }
}

const HeaderValues HEADER = {{"EXPTIME", "30"}, {"FOCALLEN", "1000"}, {"ZPFACT1", "100"}, {"OBJECT", "M51"}};

// A written image file: its bytes, pixels and trailer.
struct Cutout {
  Bytes bytes;     // the whole file
  ImageInfo info;  // its trailer
  int level(int column, int row) const { return bytes[static_cast<size_t>(row) * FRAME_COLUMNS + column]; }
  // The frame pixel of the highest level within `reach` of (column, row).
  void brightest_near(int column, int row, int reach, int* at_column, int* at_row) const {
    int best = -1;
    for (int r = std::max(0, row - reach); r <= std::min(FRAME_ROWS - 1, row + reach); ++r)
      for (int c = std::max(0, column - reach); c <= std::min(FRAME_COLUMNS - 1, column + reach); ++c)
        if (level(c, r) > best) {
          best = level(c, r);
          *at_column = c;
          *at_row = r;
        }
  }
  int median_level() const {
    std::vector<uint8_t> levels(bytes.begin(), bytes.begin() + FRAME_PIXELS);
    std::nth_element(levels.begin(), levels.begin() + FRAME_PIXELS / 2, levels.end());
    return levels[FRAME_PIXELS / 2];
  }
};

Cutout read_cutout(const std::string& path) {
  Cutout cutout{read_file(path), {}};
  if (cutout.bytes.size() == static_cast<size_t>(FRAME_BYTES))
    parse_trailer(cutout.bytes.data() + FRAME_PIXELS, &cutout.info);
  return cutout;
}

std::vector<std::string> folder_names(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

constexpr double NAN_POSITION = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// A new star off the frames' centre and a mover: each pair is centred on its
// candidate (the mover's pair between its positions), unsaturated, over a
// sky clear of black, with one stretch for both frames (they are equal
// where the frames are), the names in row order, the trailer from the
// header and the index in find's FITS positions.
TEST_F(ToolFolder, PairsAreCentredOnTheirCandidateWithOneStretch) {
  CameraImage reference = sky_frame(1), source = reference;
  add_star(&reference, 470, 80, 20000, 2.5);  // a bright star in the corner of the first cut-out
  add_star(&source, 470, 80, 20000, 2.5);
  add_star(&source, 400.3, 150.7, 3000, 2.5);  // the new star
  add_star(&reference, 200, 300, 2500, 2.5);   // the mover, then at (215, 306)
  add_star(&source, 215, 306, 2500, 2.5);
  std::vector<CutoutSpot> spots = {{1, "new", 400.3, 150.7, NAN_POSITION, NAN_POSITION},
                                   {2, "moving", 200, 300, 215, 306}};
  std::string dir = path("cut/outs"), error;
  fs::create_directory(path("cut"));
  ASSERT_TRUE(write_cutouts({&reference, &source, &HEADER, 2.5, SATURATION}, spots, dir, &error)) << error;
  EXPECT_EQ(folder_names(dir),
            (std::vector<std::string>{"C001R.IMG", "C001S.IMG", "C002R.IMG", "C002S.IMG", "index.tsv"}));
  Cutout pair[2][2] = {{read_cutout(dir + "/C001R.IMG"), read_cutout(dir + "/C001S.IMG")},
                       {read_cutout(dir + "/C002R.IMG"), read_cutout(dir + "/C002S.IMG")}};
  for (auto& files : pair)
    for (Cutout& cutout : files) {
      ASSERT_EQ(cutout.bytes.size(), static_cast<size_t>(FRAME_BYTES));
      EXPECT_GE(cutout.median_level(), 20) << "the sky is near black";
      EXPECT_LT(std::count(cutout.bytes.begin(), cutout.bytes.begin() + FRAME_PIXELS, 0),
                FRAME_PIXELS / 1000);
      EXPECT_EQ(cutout.info.exposure, 3000);
      EXPECT_NEAR(cutout.info.focal_length, 1000 / 25.4, 0.001);
      EXPECT_FLOAT_EQ(cutout.info.zero_point_factor1, 100);
    }
  int column = 0, row = 0;
  pair[0][1].brightest_near(96, 82, 12, &column, &row);
  EXPECT_EQ(column, 96);
  EXPECT_EQ(row, 82);
  EXPECT_GT(pair[0][1].level(96, 82), 120);
  EXPECT_LT(pair[0][1].level(96, 82), 255);
  int differ = 0;
  for (int i = 0; i < FRAME_PIXELS; ++i) {
    int r = i / FRAME_COLUMNS, c = i % FRAME_COLUMNS;
    bool at_star = std::abs(c - 96) <= 5 && std::abs(r - 82) <= 5;
    differ += !at_star && pair[0][0].bytes[i] != pair[0][1].bytes[i];
  }
  EXPECT_EQ(differ, 0);
  EXPECT_STREQ(pair[0][0].info.note, "C001 new 401.3 329.3");
  EXPECT_STREQ(pair[0][1].info.note, "C001 new 401.3 329.3");

  // The mover's pair is centred on (207.5, 303): 7.5 columns and 3 rows (2.6 frame rows) from each position.
  pair[1][0].brightest_near(89, 79, 3, &column, &row);
  EXPECT_EQ(column, 88);
  EXPECT_EQ(row, 79);
  pair[1][1].brightest_near(103, 84, 3, &column, &row);
  EXPECT_EQ(column, 103);
  EXPECT_EQ(row, 84);
  EXPECT_STREQ(pair[1][0].info.note, "C002 moving 201.0 180.0 to 216.0 174.0");

  Bytes written_index = read_file(dir + "/index.tsv");
  EXPECT_EQ(std::string(written_index.begin(), written_index.end()),
            "row\tkind\tx\ty\tx2\ty2\treference\tsource\n"
            "1\tnew\t401.3\t329.3\t-\t-\tC001R.IMG\tC001S.IMG\n"
            "2\tmoving\t201.0\t180.0\t216.0\t174.0\tC002R.IMG\tC002S.IMG\n");

  // A PNG or PGM Reference counts y from its top row, as find's table does;
  // header values the trailer cannot hold are clamped with a warning.
  HeaderValues far = {{"FOCALLEN", "99999999"}};
  std::vector<std::string> warnings;
  ASSERT_TRUE(write_cutouts({&reference, &source, &far, 2.5, SATURATION, &warnings, false}, spots,
                            path("top"), &error))
      << error;
  Bytes index = read_file(path("top/index.tsv"));
  EXPECT_EQ(std::string(index.begin(), index.end()),
            "row\tkind\tx\ty\tx2\ty2\treference\tsource\n"
            "1\tnew\t401.3\t151.7\t-\t-\tC001R.IMG\tC001S.IMG\n"
            "2\tmoving\t201.0\t301.0\t216.0\t307.0\tC002R.IMG\tC002S.IMG\n");
  Cutout top = read_cutout(path("top/C001R.IMG"));
  EXPECT_STREQ(top.info.note, "C001 new 401.3 151.7");
  EXPECT_FLOAT_EQ(top.info.focal_length, 2000.0f);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("focal length"), std::string::npos) << warnings[0];
}

// A frame pixel is one camera column by 192/165 camera rows, binned only
// when the seeing would spread a star over more than four of them (a
// seeing not measured bins nothing): a star 60 columns right of and 70 rows
// below the candidate lands 60 / bin columns and 70 / (bin x 192/165) rows
// from the centre pixel. A mover too far apart for both positions to fit
// is centred on its first one.
TEST_F(ToolFolder, FramePixelsHaveTheProgramsShapeAndBinOnlyForWideSeeing) {
  struct Case {
    double fwhm_px;  // seeing
    int bin;         // the binning expected
    double x2;       // where the candidate moved to, NaN for none
  };
  const Case cases[] = {{2.5, 1, NAN_POSITION},
                        {4.0, 1, NAN_POSITION},
                        {10.0, 3, NAN_POSITION},
                        {NAN_POSITION, 1, NAN_POSITION},
                        {2.5, 1, 300 + 250.0}};
  for (const Case& c : cases) {
    CameraImage reference = sky_frame(2);
    double star_fwhm_px = std::isnan(c.fwhm_px) ? 2.5 : c.fwhm_px;  // a seeing not measured
    add_star(&reference, 300, 200, 3000, star_fwhm_px);
    add_star(&reference, 360, 270, 3000, star_fwhm_px);
    CameraImage source = reference;
    std::string dir = path("seeing" + std::to_string(c.fwhm_px) + (std::isnan(c.x2) ? "" : "moved")), error;
    CutoutSpot spot{
        7, std::isnan(c.x2) ? "fainter" : "moving", 300, 200, c.x2, std::isnan(c.x2) ? c.x2 : 200};
    ASSERT_TRUE(write_cutouts({&reference, &source, &HEADER, c.fwhm_px, SATURATION}, {spot}, dir, &error))
        << error;
    Cutout cutout = read_cutout(dir + "/C007R.IMG");
    int column = 0, row = 0;
    cutout.brightest_near(96, 82, 2, &column, &row);
    EXPECT_EQ(column, 96) << c.fwhm_px;
    EXPECT_EQ(row, 82) << c.fwhm_px;
    int expected_column = static_cast<int>(std::lround(96 + 60.0 / c.bin));
    int expected_row = static_cast<int>(std::lround(82 + 70.0 / (c.bin * 192.0 / 165.0)));
    cutout.brightest_near(expected_column, expected_row, 2, &column, &row);
    EXPECT_NEAR(column, expected_column, 1) << c.fwhm_px;
    EXPECT_NEAR(row, expected_row, 1) << c.fwhm_px;
  }
}

// The stretch keeps the candidate below 255 however bright it is, the sky
// above black beside it, and shows a star the camera saturated as 255;
// where the Source has no value its cut-out is black, and a cut-out at the
// frame's edge is black beyond it.
TEST_F(ToolFolder, StretchShowsTheSkyAndKeepsTheCandidateUnsaturated) {
  struct Case {
    double peak;     // the candidate's height above the sky
    bool saturated;  // shown as 255
  };
  const Case cases[] = {{300, false}, {3000, false}, {60000, false}, {200000, true}};
  for (const Case& c : cases) {
    CameraImage reference = sky_frame(3), source = reference;
    add_star(&source, 250, 200, c.peak, 3.0);
    for (int y = 0; y < HEIGHT; ++y)  // the Source did not reach the left of the frame
      for (int x = 0; x < 180; ++x) source.pixels[static_cast<size_t>(y) * WIDTH + x] = std::nanf("");
    std::string dir = path("peak" + std::to_string(static_cast<int>(c.peak))), error;
    ASSERT_TRUE(write_cutouts({&reference, &source, &HEADER, 3.0, SATURATION},
                              {{1, "new", 250, 200, NAN_POSITION, NAN_POSITION}}, dir, &error))
        << error;
    Cutout cut[2] = {read_cutout(dir + "/C001R.IMG"), read_cutout(dir + "/C001S.IMG")};
    int column = 0, row = 0;
    cut[1].brightest_near(96, 82, 3, &column, &row);
    if (c.saturated)
      EXPECT_EQ(cut[1].level(column, row), 255);
    else
      EXPECT_LT(cut[1].level(column, row), 255) << c.peak;
    EXPECT_GE(cut[0].level(150, 82), 8) << c.peak;  // the sky where both frames have it
    EXPECT_EQ(cut[1].level(10, 82), 0) << c.peak;   // camera column 164: no value in the Source
    EXPECT_GT(cut[0].level(10, 82), 0) << c.peak;
  }
  CameraImage frame = sky_frame(4);
  std::string error;
  ASSERT_TRUE(write_cutouts({&frame, &frame, &HEADER, 3.0, SATURATION},
                            {{1, "gone", 5, 470, NAN_POSITION, NAN_POSITION}}, path("edge"), &error))
      << error;
  Cutout edge = read_cutout(path("edge/C001R.IMG"));
  EXPECT_EQ(edge.level(50, 82), 0);    // left of the frame
  EXPECT_EQ(edge.level(120, 150), 0);  // below it
  EXPECT_GT(edge.level(120, 50), 0);
}

// Past row 999 every name takes four digits (or more), so that the names
// still list in row order; a row no 8.3 name can hold is refused before
// anything is written.
TEST_F(ToolFolder, RowsAbove999WidenEveryName) {
  CameraImage frame = sky_frame(5);
  std::vector<CutoutSpot> spots;
  for (int row : {1, 2, 999, 1000, 1234}) spots.push_back({row, "new", 100, 100, NAN_POSITION, NAN_POSITION});
  std::string error;
  ASSERT_TRUE(write_cutouts({&frame, &frame, &HEADER, 2.5, SATURATION}, spots, path("many"), &error))
      << error;
  EXPECT_EQ(folder_names(path("many")),
            (std::vector<std::string>{"C0001R.IMG", "C0001S.IMG", "C0002R.IMG", "C0002S.IMG", "C0999R.IMG",
                                      "C0999S.IMG", "C1000R.IMG", "C1000S.IMG", "C1234R.IMG", "C1234S.IMG",
                                      "index.tsv"}));
  EXPECT_STREQ(read_cutout(path("many/C1234S.IMG")).info.note, "C1234 new 101.0 380.0");

  EXPECT_FALSE(write_cutouts({&frame, &frame, &HEADER, 2.5, SATURATION},
                             {{1000000, "new", 100, 100, NAN_POSITION, NAN_POSITION}}, path("toomany"),
                             &error));
  EXPECT_NE(error.find("row 1000000 has no name of at most 8 characters"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(path("toomany")));
}

// Refusals name the folder and the reason: a file where the folder should
// be (left as it was), a folder whose parent is missing, frames of two
// sizes, a spot far off the frame or nowhere.
TEST_F(ToolFolder, CutoutsThatCannotBeWrittenSayWhy) {
  CameraImage frame = sky_frame(6), small = frame;
  small.width = WIDTH / 2;
  small.pixels.resize(static_cast<size_t>(small.width) * HEIGHT);
  write_file(path("taken"), Bytes{'h', 'i'});
  struct Case {
    std::string dir;            // where the cut-outs go
    const CameraImage* source;  // the Source given
    double x;                   // the spot's column
    std::string message;        // what the error says
  };
  const Case cases[] = {
      {path("taken"), &frame, 100,
       path("taken") + ": cannot make the folder: it is there and is not a folder"},
      {path("no/such"), &frame, 100, path("no/such") + ": cannot make the folder: No such file or directory"},
      {path("sizes"), &small, 100, "are not two frames of one size"},
      {path("off"), &frame, 2.5 * WIDTH, "the cut-out of row 1 lies far off the Reference"},
      {path("nan"), &frame, NAN_POSITION, "the cut-out of row 1 lies far off the Reference"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(write_cutouts({&frame, c.source, &HEADER, 2.5, SATURATION},
                               {{1, "new", c.x, 100, NAN_POSITION, NAN_POSITION}}, c.dir, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  EXPECT_EQ(read_file(path("taken")), (Bytes{'h', 'i'}));
  EXPECT_FALSE(fs::exists(path("sizes")));
}
