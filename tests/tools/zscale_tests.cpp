// Tests of the stretch levels: the zscale rule on its own and against the
// astropy reference where astropy is installed, and the stretch of import
// and import-pair (one crop, bin and mapping for both pictures).
#include <fitsio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/program.h"
#include "images/image_files.h"
#include "tests/support/test_noise.h"
#include "tests/tools/tool_runs.h"
#include "tools/kestrova_tool/zscale.h"
#include "tools/sample_images.h"

namespace {

// A camera picture of `width` x `height`: sky with a gradient and noise, and stars up to `brightest` above
// it.
std::vector<double> camera_picture(int width, int height, double sky, double noise, double brightest,
                                   uint64_t seed) {
  Noise random{seed};
  std::vector<double> values(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      values[static_cast<size_t>(y) * width + x] = sky + 0.05 * x + noise * random.normal();
  for (int s = 0; s < 40; ++s) {
    double cx = random.uniform() * width, cy = random.uniform() * height, u = random.uniform();
    double peak = brightest * u * u * u * u + 3 * noise;
    for (int y = std::max(0, static_cast<int>(cy) - 8); y < std::min(height, static_cast<int>(cy) + 9); ++y)
      for (int x = std::max(0, static_cast<int>(cx) - 8); x < std::min(width, static_cast<int>(cx) + 9); ++x)
        values[static_cast<size_t>(y) * width + x] +=
            peak * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * 2.0 * 2.0));
  }
  return values;
}

// A 16-bit FITS file of the values, given upright (top row first).
void write_fits(const std::string& path, int width, int height, const std::vector<double>& upright,
                const char* object) {
  std::filesystem::remove(path);
  fitsfile* fits = nullptr;
  int status = 0;
  long axes[2] = {width, height};
  fits_create_file(&fits, path.c_str(), &status);
  fits_create_img(fits, USHORT_IMG, 2, axes, &status);
  fits_write_key_str(fits, "OBJECT", object, nullptr, &status);
  std::vector<double> stored(upright.size());
  for (int row = 0; row < height; ++row)
    std::copy(&upright[static_cast<size_t>(height - 1 - row) * width],
              &upright[static_cast<size_t>(height - row) * width], &stored[static_cast<size_t>(row) * width]);
  for (double& v : stored) v = std::clamp(std::round(v), 0.0, 65535.0);
  fits_write_img(fits, TDOUBLE, 1, static_cast<LONGLONG>(stored.size()), stored.data(), &status);
  fits_close_file(fits, &status);
  ASSERT_EQ(status, 0) << path;
}

// The frame values of an image file's pixels.
std::vector<double> frame_levels(const uint8_t* frame) {
  return std::vector<double>(frame, frame + FRAME_PIXELS);
}

// astropy's zscale limits of each set of values, by /usr/bin/python3 in one
// run; false when astropy cannot be run.
bool astropy_zscale(const std::vector<std::vector<double>>& sets, const std::string& folder,
                    std::vector<StretchLevels>* levels) {
  std::string script = folder + "/zscale.py", answer = folder + "/limits.txt";
  std::vector<std::string> files;
  for (size_t i = 0; i < sets.size(); ++i) {
    files.push_back(folder + "/values" + std::to_string(i) + ".txt");
    std::ofstream out(files.back());
    out.precision(17);
    for (double v : sets[i]) out << v << "\n";
  }
  std::ofstream(script) << "import sys, numpy\n"
                           "from astropy.visualization import ZScaleInterval\n"
                           "for name in sys.argv[1:]:\n"
                           "    low, high = ZScaleInterval().get_limits(numpy.loadtxt(name))\n"
                           "    print(repr(float(low)), repr(float(high)))\n";
  std::string command = "/usr/bin/python3 " + script;
  for (const std::string& file : files) command += " " + file;
  command += " > " + answer + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return false;
  std::ifstream in(answer);
  levels->assign(sets.size(), {});
  for (StretchLevels& l : *levels)
    if (!(in >> l.black >> l.white)) return false;
  return true;
}

}  // namespace

// On star fields, a galaxy, a flat sky with hot pixels and real-valued
// camera pictures, the levels are astropy's within 2 % of its range.
TEST_F(ToolFolder, ZscaleAgreesWithAstropy) {
  struct Case {
    const char* name;            // the frame
    std::vector<double> values;  // its 31680 values
  };
  Bytes reference(FRAME_BYTES), source(FRAME_BYTES);
  make_sample_pair(reference.data(), source.data());
  SampleScene galaxy = sample_scene();
  galaxy.star_count = 12;
  galaxy.galaxy_peak = 120;
  Bytes galaxy_frame(FRAME_BYTES), galaxy_source(FRAME_BYTES);
  make_scene_pair(galaxy, galaxy_frame.data(), galaxy_source.data());
  std::vector<double> hot(FRAME_PIXELS);
  Noise random{7};
  for (int i = 0; i < FRAME_PIXELS; ++i) hot[i] = 500 + 10 * random.normal() + (i % 997 == 0 ? 60000 : 0);
  // A crowded field whose stars fill much of the sorted sample: the rounds
  // of rejection widen every rejected run again, or the white comes out low.
  std::vector<double> crowded(FRAME_PIXELS);
  for (int i = 0; i < FRAME_PIXELS; ++i) crowded[i] = 1000 + 3 * random.normal();
  for (int star = 0; star < 900; ++star) {
    double sx = FRAME_COLUMNS * random.uniform(), sy = FRAME_ROWS * random.uniform();
    double peak = 20 * std::pow(500.0, random.uniform() * random.uniform());
    for (int y = std::max(0, static_cast<int>(sy) - 6); y < std::min(FRAME_ROWS, static_cast<int>(sy) + 7);
         ++y)
      for (int x = std::max(0, static_cast<int>(sx) - 6);
           x < std::min(FRAME_COLUMNS, static_cast<int>(sx) + 7); ++x)
        crowded[y * FRAME_COLUMNS + x] += peak * std::exp(-((x - sx) * (x - sx) + (y - sy) * (y - sy)) / 3.4);
  }
  std::vector<Case> cases = {
      {"a crowded field", crowded},
      {"the sample Reference", frame_levels(reference.data())},
      {"a galaxy", frame_levels(galaxy_frame.data())},
      {"flat sky with hot pixels", hot},
      {"a bright star field", camera_picture(FRAME_COLUMNS, FRAME_ROWS, 1200, 25, 40000, 3)},
      {"a faint field", camera_picture(FRAME_COLUMNS, FRAME_ROWS, 80.5, 3.2, 300, 11)}};
  std::vector<std::vector<double>> sets;
  for (const Case& c : cases) sets.push_back(c.values);
  std::vector<StretchLevels> expected;
  if (!astropy_zscale(sets, dir_, &expected)) GTEST_SKIP() << "astropy is not installed";
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    StretchLevels levels = zscale_levels(cases[i].values);
    double tolerance = 0.02 * (expected[i].white - expected[i].black);
    EXPECT_NEAR(levels.black, expected[i].black, tolerance);
    EXPECT_NEAR(levels.white, expected[i].white, tolerance);
  }
}

// The sky of a star field lands well above black whatever the brightest
// star, white stays far below it; values unknown are left out, a frame of
// one value or none gives levels a stretch can use.
TEST(Zscale, ShowsTheSkyAndCopesWithFlatAndEmptyFrames) {
  std::vector<double> field = camera_picture(FRAME_COLUMNS, FRAME_ROWS, 1000, 20, 60000, 5);
  StretchLevels levels = zscale_levels(field);
  double sky_level = (1000 + 0.05 * 96 - levels.black) * 255 / (levels.white - levels.black);
  EXPECT_GT(sky_level, 50);
  EXPECT_LT(sky_level, 200);
  EXPECT_LT(levels.white, 1000 + 20 * 20);
  std::vector<double> holes = field;
  for (size_t i = 0; i < holes.size(); i += 3) holes[i] = std::nan("");
  StretchLevels with_holes = zscale_levels(holes);
  EXPECT_NEAR(with_holes.black, levels.black, 0.1 * (levels.white - levels.black));
  EXPECT_NEAR(with_holes.white, levels.white, 0.1 * (levels.white - levels.black));

  StretchLevels none = zscale_levels(std::vector<double>(100, std::nan("")));
  EXPECT_TRUE(std::isnan(none.black) && std::isnan(none.white));
  Picture flat_picture;
  FitGeometry geometry{};
  StretchLevels flat =
      choose_levels(StretchKind::Zscale, flat_picture, geometry, std::vector<double>(500, 42.0), {});
  EXPECT_EQ(flat.black, 42.0);
  EXPECT_EQ(flat.white, 43.0);
  ImportOptions given;
  given.black = 10.0;
  StretchLevels kept = choose_levels(StretchKind::Zscale, flat_picture, geometry, field, given);
  EXPECT_EQ(kept.black, 10.0);
  EXPECT_EQ(kept.white, levels.white);
}

// The summary of an import names the bins (columns by rows, the rows of
// the program's shape cut at fractions) and where black and white came
// from: the stretch, the command line, or one of each.
TEST_F(ToolFolder, ImportSummaryNamesTheBinsAndWhereTheLevelsCameFrom) {
  constexpr int WIDTH = 2 * FRAME_COLUMNS + 7, HEIGHT = 2 * FRAME_ROWS + 4;
  write_fits(path("in.fits"), WIDTH, HEIGHT, camera_picture(WIDTH, HEIGHT, 1000, 20, 30000, 21), "in");
  struct Case {
    std::vector<std::string> options;  // of the import
    const char* bins;                  // the summary's bins
    const char* levels;                // and where the levels came from
  };
  const Case cases[] = {
      {{}, "binned 1 x 1.16364 from column 100, row 72", "(zscale)"},
      {{"--pixel-shape", "square"}, "binned 2 x 2 from column 4, row 3", "(zscale)"},
      {{"--stretch", "full", "--bin", "2"}, "binned 2 x 2.32727 from column 4, row -24", "(full)"},
      {{"--black", "900", "--white", "5000"}, "binned 1 x 1.16364", "(given)"},
      {{"--black", "900"}, "binned 1 x 1.16364", "(black given, white zscale)"},
      {{"--white", "5000", "--stretch", "full"}, "binned 1 x 1.16364", "(black full, white given)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    std::vector<std::string> args = {"import", path("in.fits"), path("OUT")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(c.bins), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(c.levels), std::string::npos) << result.out;
  }
}

// The black and white that line `line` (0 the Reference's, 1 the Source's) of an import-pair summary prints.
StretchLevels printed_levels(const std::string& out, int line) {
  size_t start = line == 0 ? 0 : out.find('\n') + 1;
  StretchLevels levels{std::nan(""), std::nan("")};
  size_t at = out.find("black ", start);
  if (at != std::string::npos)
    std::sscanf(out.c_str() + at, "black %lf, white %lf", &levels.black, &levels.white);
  return levels;
}

long saturated_pixels(const Bytes& frame) {
  return std::count(frame.begin(), frame.begin() + FRAME_PIXELS, 255);
}

// The pictures of the pair tests: the second night's sky 150 higher, with more noise.
void write_brighter_night(const std::string& first_path, const std::string& second_path, int width,
                          int height) {
  std::vector<double> first = camera_picture(width, height, 1000, 20, 30000, 21);
  std::vector<double> second = camera_picture(width, height, 1000, 20, 30000, 21);
  Noise random{99};
  for (double& v : second) v += 150 + 25 * random.normal();
  write_fits(first_path, width, height, first, "first");
  write_fits(second_path, width, height, second, "second");
}

// import stretches by zscale unless told; import-pair --same-levels gives
// the Reference what import gives it and the Source the very mapping of the
// Reference (what import gives it with the Reference's levels).
TEST_F(ToolFolder, ImportPairWithSameLevelsStretchesBothWithTheReferenceLevels) {
  constexpr int WIDTH = 2 * FRAME_COLUMNS + 7, HEIGHT = 2 * FRAME_ROWS + 4;
  write_brighter_night(path("first.fits"), path("second.fits"), WIDTH, HEIGHT);
  RunResult pair = run(
      {"import-pair", path("first.fits"), path("second.fits"), path("REF"), path("SRC"), "--same-levels"});
  ASSERT_EQ(pair.status, 0) << pair.err;
  RunResult alone = run({"import", path("first.fits"), path("ALONE")});
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_NE(alone.out.find("(zscale)"), std::string::npos) << alone.out;
  EXPECT_EQ(read_file(path("REF")), read_file(path("ALONE")));

  // The levels printed for the Reference, applied to the Source by hand.
  double black = 0, white = 0;
  size_t at = pair.out.find("black ");
  ASSERT_EQ(std::sscanf(pair.out.c_str() + at, "black %lf, white %lf", &black, &white), 2) << pair.out;
  size_t second_at = pair.out.find("black ", pair.out.find('\n'));
  ASSERT_NE(second_at, std::string::npos) << pair.out;
  EXPECT_EQ(pair.out.substr(second_at, pair.out.find('(', second_at) - second_at),
            pair.out.substr(at, pair.out.find('(', at) - at));
  char black_text[40], white_text[40];
  std::snprintf(black_text, sizeof black_text, "%.17g", black);
  std::snprintf(white_text, sizeof white_text, "%.17g", white);
  RunResult by_hand =
      run({"import", path("second.fits"), path("BYHAND"), "--black", black_text, "--white", white_text});
  ASSERT_EQ(by_hand.status, 0) << by_hand.err;
  Bytes source = read_file(path("SRC")), expected = read_file(path("BYHAND"));
  int differ = 0;
  for (int i = 0; i < FRAME_PIXELS; ++i) differ += std::abs(source[i] - expected[i]) > 1;
  EXPECT_EQ(differ, 0);
  ImageInfo info{};
  parse_trailer(source.data() + FRAME_PIXELS, &info);
  EXPECT_STREQ(info.note, "second");

  // The count of saturated pixels is the frame's.
  Bytes reference = read_file(path("REF"));
  long saturated = std::count(reference.begin(), reference.begin() + FRAME_PIXELS, 255);
  EXPECT_NE(pair.out.find("; " + std::to_string(saturated) + " pixels saturated"), std::string::npos)
      << pair.out;
  EXPECT_NE(pair.out.find("(the Reference's levels, --same-levels; sky "), std::string::npos) << pair.out;
}

// By default the Source keeps its own sky: the Reference's range with black
// moved by the difference of the skies (150 here), so its sky has the
// Reference's level and it saturates no more than the Reference, where the
// same levels would put its sky far up and saturate much of it; it is what
// import gives the Source with those levels.
TEST_F(ToolFolder, ImportPairGivesTheSourceTheReferenceRangeOnItsOwnSky) {
  constexpr int WIDTH = 2 * FRAME_COLUMNS + 7, HEIGHT = 2 * FRAME_ROWS + 4;
  write_brighter_night(path("first.fits"), path("second.fits"), WIDTH, HEIGHT);
  RunResult pair = run({"import-pair", path("first.fits"), path("second.fits"), path("REF"), path("SRC")});
  ASSERT_EQ(pair.status, 0) << pair.err;
  RunResult same = run({"import-pair", path("first.fits"), path("second.fits"), path("SAMEREF"),
                        path("SAMESRC"), "--same-levels"});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(read_file(path("REF")), read_file(path("SAMEREF")));
  StretchLevels reference = printed_levels(pair.out, 0), source = printed_levels(pair.out, 1);
  EXPECT_NEAR(source.white - source.black, reference.white - reference.black, 0.01) << pair.out;
  EXPECT_NEAR(source.black - reference.black, 150, 1.5) << pair.out;
  EXPECT_NE(pair.out.find("(zscale; sky "), std::string::npos) << pair.out;
  EXPECT_NE(pair.out.find("(the Reference's range, black moved by the sky difference +15"), std::string::npos)
      << pair.out;

  Bytes ref = read_file(path("REF")), src = read_file(path("SRC")), same_src = read_file(path("SAMESRC"));
  std::vector<double> ref_levels = frame_levels(ref.data()), src_levels = frame_levels(src.data());
  EXPECT_NEAR(percentile(src_levels, 50), percentile(ref_levels, 50), 1.0);
  EXPECT_LE(saturated_pixels(src), saturated_pixels(ref) + FRAME_PIXELS / 200);
  EXPECT_GT(saturated_pixels(same_src), 10 * saturated_pixels(src) + FRAME_PIXELS / 10);

  char black_text[40], white_text[40];
  std::snprintf(black_text, sizeof black_text, "%.17g", source.black);
  std::snprintf(white_text, sizeof white_text, "%.17g", source.white);
  RunResult by_hand =
      run({"import", path("second.fits"), path("BYHAND"), "--black", black_text, "--white", white_text});
  ASSERT_EQ(by_hand.status, 0) << by_hand.err;
  Bytes expected = read_file(path("BYHAND"));
  int differ = 0;
  for (int i = 0; i < FRAME_PIXELS; ++i) differ += std::abs(src[i] - expected[i]) > 1;
  EXPECT_EQ(differ, 0);
}

// Pictures of two sizes are refused unless a region crops both alike.
TEST_F(ToolFolder, ImportPairNeedsOneSizeOrARegion) {
  write_fits(path("big.fits"), 400, 340, camera_picture(400, 340, 500, 10, 5000, 1), "big");
  write_fits(path("small.fits"), 390, 340, camera_picture(390, 340, 500, 10, 5000, 2), "small");
  RunResult refused = run({"import-pair", path("big.fits"), path("small.fits"), path("REF"), path("SRC")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("390 x 340 pixels, but the Reference has 400 x 340"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(path("REF")));
  RunResult cropped = run({"import-pair", path("big.fits"), path("small.fits"), path("REF"), path("SRC"),
                           "--region", "1", "1", "384", "330"});
  EXPECT_EQ(cropped.status, 0) << cropped.err;
  RunResult outside = run({"import-pair", path("big.fits"), path("small.fits"), path("REF"), path("SRC"),
                           "--region", "10", "1", "384", "330"});
  EXPECT_EQ(outside.status, 1);
  EXPECT_NE(outside.err.find("small.fits: the region lies outside"), std::string::npos) << outside.err;
}
