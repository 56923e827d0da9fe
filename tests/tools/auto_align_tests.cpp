// Tests of align --auto on the project's synthetic pairs: the stars found,
// the match, the eight points it prints and the aligned Source they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/program.h"
#include "tests/tools/tool_runs.h"
#include "tools/kestrova_tool/auto_align.h"
#include "tools/kestrova_tool/commands.h"
#include "tools/kestrova_tool/import.h"
#include "tools/kestrova_tool/program_views.h"
#include "tools/sample_images.h"

namespace fs = std::filesystem;

namespace {

// A pair made from a scene, written as REF and SRC in a folder of its own.
class AutoAlign : public ToolFolder {
 protected:
  void write_pair(const SampleScene& scene, SamplePair* truth) {
    reference_.assign(FRAME_BYTES, 0);
    source_.assign(FRAME_BYTES, 0);
    make_scene_pair(scene, reference_.data(), source_.data(), truth);
    write_file(path("REF"), reference_);
    write_file(path("SRC"), source_);
  }
  Bytes reference_, source_;  // the pair written
};

// The scene of the sample pair turned in the square frame as the sky turns.
SampleScene turned(double degrees, double shift_x, double shift_y) {
  SampleScene scene = sample_scene();
  scene.square_rotation = true;
  scene.rotation_deg = degrees;
  scene.shift_x = shift_x;
  scene.shift_y = shift_y;
  return scene;
}

// Distances between each star's marker centroid in the Reference and in the
// aligned Source, for the stars that both frames show whole: not the moving
// object, not saturated, away from the edges of both frames.
std::vector<double> star_offsets(const Bytes& reference, const Bytes& aligned, const SamplePair& truth) {
  std::vector<double> offsets;
  auto inside = [](double x, double y) {
    return x >= 8 && y >= 8 && x <= FRAME_COLUMNS - 9 && y <= FRAME_ROWS - 9;
  };
  for (int i = 0; i < truth.star_count; ++i) {
    const SampleStar& star = truth.stars[i];
    if (i == truth.moving_star || star.ref_peak > 200 || !inside(star.ref_x, star.ref_y) ||
        !inside(star.src_x, star.src_y))
      continue;
    int x = static_cast<int>(std::lround(star.ref_x)), y = static_cast<int>(std::lround(star.ref_y));
    double rx, ry, ax, ay;
    marker_centroid(reference, x, y, &rx, &ry);
    marker_centroid(aligned, x, y, &ax, &ay);
    offsets.push_back(std::hypot(ax - rx, ay - ry));
  }
  std::sort(offsets.begin(), offsets.end());
  return offsets;
}

double fraction_point(const std::vector<double>& sorted, double part) {
  return sorted[static_cast<size_t>(part * static_cast<double>(sorted.size() - 1))];
}

// The "--points ..." line of the output as arguments.
std::vector<std::string> printed_points(const std::string& out) {
  size_t at = out.find("--points ");
  std::istringstream line(out.substr(at, out.find('\n', at) - at));
  std::vector<std::string> words;
  for (std::string word; line >> word;) words.push_back(word);
  return words;
}

}  // namespace

// Star fields and a galaxy with a dozen stars, turned up to half a turn and
// shifted up to a third of the frame: the printed points give the rotation
// that was fitted, the aligned Source puts the stars on their Reference
// centroids (median 0.2, 90 % within 0.4 pixels; a pair turned in raw
// pixels, 0.3 and 0.5), and align --points with the printed
// numbers writes the very same file.
TEST_F(AutoAlign, PutsTheSourceStarsOnTheReference) {
  struct Case {
    const char* name;    // what the scene shows
    SampleScene scene;   // the pair
    double median, p90;  // largest offsets allowed, pixels
  };
  SampleScene galaxy = turned(25, 8, 5);
  galaxy.star_count = 12;
  galaxy.galaxy_peak = 90;
  galaxy.seed = 0x6A17;
  // A pair turned in raw pixels (square camera pixels binned square), which
  // no turn of the program's alignment matches exactly: the best fit is off
  // by up to a quarter pixel at the frame's edges.
  SampleScene raw = sample_scene();
  raw.square_rotation = false;
  const Case cases[] = {
      {"the sample pair", sample_scene(), 0.2, 0.4},
      {"the sample pair turned in raw pixels", raw, 0.3, 0.5},
      {"a small turn", turned(1.4, 4.3, -2.7), 0.2, 0.4},
      {"a few degrees and a shift", turned(-4.0, 12.0, 9.0), 0.2, 0.4},
      {"a quarter turn", turned(90, 10, -8), 0.2, 0.4},
      {"no turn, only a shift", turned(0, 7, 3), 0.2, 0.4},
      {"near half a turn", turned(179.3, -6, 4), 0.2, 0.4},
      {"half a turn", turned(180, 5, -3), 0.2, 0.4},
      {"more than half the other way", turned(-150, 3, 2), 0.2, 0.4},
      {"a third of the frame across", turned(8, 60, -20), 0.2, 0.4},
      {"a third of the frame down", turned(-12, -15, 52), 0.2, 0.4},
      {"a galaxy with a dozen stars", galaxy, 0.2, 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SamplePair truth{};
    write_pair(c.scene, &truth);
    RunResult result = run({"align", path("REF"), path("SRC"), path("OUT"), "--auto"});
    ASSERT_EQ(result.status, 0) << result.err;
    AutoAlignment found{};
    std::string error;
    ASSERT_TRUE(find_alignment(reference_, source_, &found, &error)) << error;
    double turn = c.scene.rotation_deg * 3.141592653589793 / 180.0;
    EXPECT_NEAR(std::remainder(found.match.mapping.angle - turn, 2 * 3.141592653589793), 0.0, 0.004);
    EXPECT_NEAR(
        std::remainder(applied_rotation(found.points) - found.match.mapping.angle, 2 * 3.141592653589793),
        0.0, 1e-4);
    Bytes aligned = read_file(path("OUT"));
    std::vector<double> offsets = star_offsets(reference_, aligned, truth);
    ASSERT_GE(offsets.size(), 6u);
    EXPECT_LE(fraction_point(offsets, 0.5), c.median);
    EXPECT_LE(fraction_point(offsets, 0.9), c.p90);

    std::vector<std::string> args = {"align", path("REF"), path("SRC"), path("AGAIN")};
    std::vector<std::string> points = printed_points(result.out);
    ASSERT_EQ(points.size(), 9u) << result.out;
    args.insert(args.end(), points.begin(), points.end());
    RunResult again = run(args);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file(path("AGAIN")), aligned);
  }
}

namespace {

// The centre of light within 3 pixels of (x, y) above the median of the
// ring of pixels around that window, taken twice from the pixel nearest the
// last centre; false where the window leaves the frame.
bool light_centre(const Bytes& frame, double x, double y, double* cx, double* cy) {
  for (int round = 0; round < 3; ++round) {
    int px = static_cast<int>(std::lround(x)), py = static_cast<int>(std::lround(y));
    if (px < 6 || py < 6 || px > FRAME_COLUMNS - 7 || py > FRAME_ROWS - 7) return false;
    std::vector<int> ring;
    for (int dy = -6; dy <= 6; ++dy)
      for (int dx = -6; dx <= 6; ++dx)
        if (std::max(std::abs(dx), std::abs(dy)) > 3)
          ring.push_back(frame[(py + dy) * FRAME_COLUMNS + px + dx]);
    std::nth_element(ring.begin(), ring.begin() + static_cast<long>(ring.size() / 2), ring.end());
    double background = ring[ring.size() / 2], sum = 0, sx = 0, sy = 0;
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) {
        double w = std::max(0.0, frame[(py + dy) * FRAME_COLUMNS + px + dx] - background);
        sum += w;
        sx += w * (px + dx);
        sy += w * (py + dy);
      }
    if (!(sum > 0)) return false;
    x = sx / sum;
    y = sy / sum;
  }
  *cx = x;
  *cy = y;
  return true;
}

// The words of the "--points ..." line without the option's name.
std::vector<std::string> point_values(const std::string& out) {
  std::vector<std::string> words = printed_points(out);
  words.erase(words.begin());
  return words;
}

}  // namespace

// Pictures of a square-pixel camera, larger than the frame, turned on the
// sky up to half a turn and shifted up to a third of the frame: imported as
// a pair (each frame pixel the program's shape), align --auto puts the
// Source stars on the Reference stars (median 0.2, 90 % within 0.4
// pixels). The points found on the noisy pair are applied to the same
// pictures without noise, stretched so that no measured star saturates, so
// that the offsets show the alignment and not the noise of the centroids.
TEST_F(AutoAlign, SquarePixelPicturesImportedAsAPairLineUp) {
  struct Case {
    const char* name;         // what the pair shows
    double turn;              // degrees
    double shift_x, shift_y;  // picture pixels
    double galaxy_peak;       // counts above the sky; 0 for none
    uint64_t seed;            // of the star field and the noise
  };
  // The last three galaxies saturate so many stars that the brightest few
  // of one frame are not those of the other.
  const Case cases[] = {
      {"a few degrees", 3, 60, -40, 0, 0x5153},
      {"a large turn and a third of the frame across", 37, -250, 90, 0, 0x5175},
      {"a third of a turn and a shift down", 120, 150, 200, 0, 0x51C8},
      {"near half a turn", 178, -250, -60, 0, 0x5202},
      {"a galaxy, a few degrees", 3, 60, -40, 3000, 0x5153},
      {"a galaxy, a large turn", 37, -250, 90, 3000, 0x5175},
      {"a galaxy, a third of a turn", 120, 150, 200, 3000, 0x51C8},
      {"a galaxy, near half a turn", 178, -250, -60, 3000, 0x5202},
      {"a galaxy of many saturated stars, a large turn", 37, -250, 90, 3000, 0x129FE},
      {"a galaxy of many saturated stars, a third of a turn", 120, 150, 200, 3000, 0x1E3EB},
      {"a galaxy of many saturated stars, near half a turn", 178, -250, -60, 3000, 0x16869},
  };
  const int width = 1000, height = 800;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SkyPictureScene scene{};
    scene.seed = c.seed;
    scene.width = width;
    scene.height = height;
    scene.star_count = 1500;
    scene.rotation_deg = c.turn;
    scene.shift_x = c.shift_x;
    scene.shift_y = c.shift_y;
    scene.psf_sigma = 3.0;
    scene.galaxy_peak = c.galaxy_peak;
    scene.noise = true;
    std::vector<float> ref_picture, src_picture;
    std::vector<SkyPictureStar> stars;
    make_sky_pictures(scene, &ref_picture, &src_picture, &stars);
    write_file(path("ref.fits"), sixteen_bit_fits(width, height, ref_picture));
    write_file(path("src.fits"), sixteen_bit_fits(width, height, src_picture));
    scene.noise = false;
    scene.galaxy_peak = 0;
    make_sky_pictures(scene, &ref_picture, &src_picture, &stars);
    write_file(path("bare_ref.fits"), sixteen_bit_fits(width, height, ref_picture));
    write_file(path("bare_src.fits"), sixteen_bit_fits(width, height, src_picture));

    RunResult imported = run({"import-pair", path("ref.fits"), path("src.fits"), path("REF"), path("SRC")});
    ASSERT_EQ(imported.status, 0) << imported.err;
    RunResult found = run({"align", path("REF"), path("SRC"), path("OUT"), "--auto"});
    ASSERT_EQ(found.status, 0) << found.err;
    RunResult bare = run({"import-pair", path("bare_ref.fits"), path("bare_src.fits"), path("BARE_REF"),
                          path("BARE_SRC"), "--black", "950", "--white", "2500"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    std::vector<std::string> args = {"align", path("BARE_REF"), path("BARE_SRC"), path("BARE_OUT"),
                                     "--points"};
    std::vector<std::string> points = point_values(found.out);
    args.insert(args.end(), points.begin(), points.end());
    RunResult applied = run(args);
    ASSERT_EQ(applied.status, 0) << applied.err;

    Picture shape;
    shape.width = width;
    shape.height = height;
    FitGeometry g{};
    std::string error;
    ASSERT_TRUE(fit_geometry(shape, ImportOptions{}, &g, &error)) << error;
    // A picture point in frame pixels: the bins' centres lie half a bin in.
    auto frame_x = [&](double x) { return (x + 0.5 - g.left) / g.bin - 0.5; };
    auto frame_y = [&](double y) { return (y + 0.5 - g.top) / g.bin_rows - 0.5; };
    Bytes reference = read_file(path("BARE_REF")), aligned = read_file(path("BARE_OUT"));
    const double turn = c.turn * 3.141592653589793 / 180.0;
    std::vector<double> offsets;
    for (const SkyPictureStar& star : stars) {
      double x = frame_x(star.ref_x), y = frame_y(star.ref_y);
      // Where the star lies in the Source, turned and shifted about the picture's centre.
      double dx = star.ref_x - width / 2.0, dy = star.ref_y - height / 2.0;
      double sx = frame_x(width / 2.0 + std::cos(turn) * dx - std::sin(turn) * dy + c.shift_x);
      double sy = frame_y(height / 2.0 + std::sin(turn) * dx + std::cos(turn) * dy + c.shift_y);
      // Measured: clear of the edges of both frames (a star the Source cuts is
      // cut in the aligned Source too), of the fill and of other stars, and
      // not saturated.
      auto inside = [](double fx, double fy) {
        return fx >= 10 && fy >= 10 && fx <= FRAME_COLUMNS - 11 && fy <= FRAME_ROWS - 11;
      };
      if (!inside(x, y) || !inside(sx, sy)) continue;
      bool alone = true;
      for (const SkyPictureStar& other : stars)
        alone =
            alone && (&other == &star || std::hypot(frame_x(other.ref_x) - x, frame_y(other.ref_y) - y) > 5);
      int px = static_cast<int>(std::lround(x)), py = static_cast<int>(std::lround(y));
      bool clear = true;
      for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx) {
          int i = (py + dy) * FRAME_COLUMNS + px + dx;
          clear = clear && reference[i] < 250 && aligned[i] < 250 && aligned[i] > 0;
        }
      if (!alone || !clear || reference[py * FRAME_COLUMNS + px] < 30) continue;
      double rx, ry, ax, ay;
      if (!light_centre(reference, x, y, &rx, &ry) || !light_centre(aligned, x, y, &ax, &ay)) continue;
      offsets.push_back(std::hypot(ax - rx, ay - ry));
    }
    std::sort(offsets.begin(), offsets.end());
    ASSERT_GE(offsets.size(), 10u);
    EXPECT_LE(fraction_point(offsets, 0.5), 0.2);
    EXPECT_LE(fraction_point(offsets, 0.9), 0.4);
  }
}

// A Source of another field, or one with no stars at all, matches nothing:
// exit 1 with a message, and no output file.
TEST_F(AutoAlign, FailsWhenTheStarsDoNotMatch) {
  SampleScene other = sample_scene();
  other.other_field = true;
  SamplePair truth{};
  write_pair(other, &truth);
  write_file(path("BLANK"), Bytes(FRAME_BYTES, 40));
  for (const char* source : {"SRC", "BLANK"}) {
    SCOPED_TRACE(source);
    RunResult result = run({"align", path("REF"), path(source), path("OUT"), "--auto"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("no match"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(path("OUT")));
  }
}

// Stars are found where the generator put them, each once, at its marker
// centroid; a single hot pixel is found but marked sharp, and stays out of
// the match.
TEST_F(AutoAlign, FindsEachStarOnceAndMarksSinglePixels) {
  SampleScene scene = sample_scene();
  scene.ray_height = 150;
  scene.ray_x = 40;
  scene.ray_y = 120;
  SamplePair truth{};
  write_pair(scene, &truth);
  std::vector<Star> stars = find_stars(source_, measure_sky(source_));
  int found = 0;
  for (int i = 0; i < truth.star_count; ++i) {
    const SampleStar& star = truth.stars[i];
    int near = 0;
    for (const Star& s : stars) near += std::hypot(s.x - star.src_x, s.y - star.src_y) < 1.0;
    EXPECT_LE(near, 1) << "star " << i;
    found += near;
  }
  EXPECT_GE(found, truth.star_count - 2);
  int rays = 0;
  for (const Star& s : stars) {
    bool on_ray = s.peak_x == 40 && s.peak_y == 120;
    rays += on_ray;
    EXPECT_EQ(s.sharp, on_ray) << s.x << ", " << s.y;
  }
  EXPECT_EQ(rays, 1);
}

namespace {

// A frame of sky at level `sky` (give or take a level or two) with round
// stars of the given peak and width (sigma, pixels) at the given places,
// clipped at 255.
Bytes star_frame(const std::vector<std::pair<double, double>>& places, double peak, double sigma,
                 double sky = 40) {
  Bytes frame(FRAME_BYTES, 0);
  for (int y = 0; y < FRAME_ROWS; ++y)
    for (int x = 0; x < FRAME_COLUMNS; ++x) {
      double level = sky + ((x * 7 + y * 13) % 5 - 2);
      for (auto [sx, sy] : places)
        level += peak * std::exp(-((x - sx) * (x - sx) + (y - sy) * (y - sy)) / (2 * sigma * sigma));
      frame[y * FRAME_COLUMNS + x] = static_cast<uint8_t>(std::min(255.0, level));
    }
  return frame;
}

}  // namespace

// A star far brighter than the stretch (a disk of white wider than the
// centroid window, with several local maxima) is one star, near its centre
// (on a disk wider than the window, somewhere on the disk).
TEST(StarFinding, WideSaturatedStarIsOneStar) {
  struct Case {
    double peak, sigma;  // of both stars
    double within;       // pixels from the centre
  };
  for (Case c : {Case{4000, 2.2, 1.5}, Case{3e4, 3.0, 9}, Case{1e6, 3.5, 14}}) {
    SCOPED_TRACE(c.peak);
    Bytes frame = star_frame({{60.3, 70.6}, {120.0, 40.0}}, c.peak, c.sigma);
    std::vector<Star> stars = find_stars(frame, measure_sky(frame));
    ASSERT_EQ(stars.size(), 2u);
    for (const Star& s : stars) {
      bool first = std::hypot(s.x - 60.3, s.y - 70.6) < c.within,
           second = std::hypot(s.x - 120.0, s.y - 40.0) < c.within;
      EXPECT_TRUE(first || second) << s.x << ", " << s.y;
      EXPECT_TRUE(s.saturated);
    }
  }
}

// Stars on the frame's edges and corners are placed on the frame: the
// marker's window repeats the edge pixels at offsets beyond it, which would
// draw the centroid off the frame.
TEST(StarFinding, StarsOnTheEdgesLieInTheFrame) {
  const std::vector<std::pair<double, double>> places = {
      {3, -1}, {100, 0}, {191.4, 80}, {0, 164}, {60, 165.5}};
  Bytes frame = star_frame(places, 150, 1.2);
  std::vector<Star> stars = find_stars(frame, measure_sky(frame));
  EXPECT_GE(stars.size(), 4u);
  for (const Star& s : stars) {
    EXPECT_TRUE(s.x >= 0 && s.x <= FRAME_COLUMNS - 1) << s.x << ", " << s.y;
    EXPECT_TRUE(s.y >= 0 && s.y <= FRAME_ROWS - 1) << s.x << ", " << s.y;
  }
}

// A regular grid of like stars matches itself after a shift of one grid
// step (or a half turn) nearly as well as at the true shift, so no match can
// tell them apart: align --auto refuses, naming both shifts, and writes
// nothing, rather than pick a step too many without a word.
TEST_F(AutoAlign, GridOfStarsIsRefusedAsAmbiguous) {
  const std::pair<double, double> shifts[] = {{3.25, 1.75}, {-0.5, 0.25}};
  for (auto [dx, dy] : shifts) {
    SCOPED_TRACE(dx);
    std::vector<std::pair<double, double>> ref_places, src_places;
    for (int y = 3; y < FRAME_ROWS; y += 10)
      for (int x = 4; x < FRAME_COLUMNS; x += 10) {
        ref_places.push_back({x, y});
        src_places.push_back({x + dx, y + dy});
      }
    write_file(path("REF"), star_frame(ref_places, 3000, 1.25, 2));
    write_file(path("SRC"), star_frame(src_places, 3000, 1.25, 2));
    RunResult result = run({"align", path("REF"), path("SRC"), path("OUT"), "--auto"});
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.err.find("ambiguous: the stars form a regular pattern"), std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(path("OUT")));
  }
}
