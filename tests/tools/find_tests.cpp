// Tests of find on the project's synthetic pairs, aligned by align --auto:
// the moving object, the variable star, a cosmic-ray hit, objects seen in
// one image only, clean pairs, and the marked difference picture.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/program.h"
#include "tests/tools/tool_runs.h"
#include "tools/kestrova_tool/auto_align.h"
#include "tools/kestrova_tool/fill_area.h"
#include "tools/kestrova_tool/find_changes.h"
#include "tools/kestrova_tool/program_views.h"
#include "tools/sample_images.h"

namespace {

// One row of the listing.
struct Row {
  std::string kind;                 // first field
  std::vector<std::string> fields;  // all seven
  double x, y, x2, y2, dmag, snr;   // as numbers, NaN for "-"
};

double field_number(const std::string& text) {
  return text == "-" ? std::nan("") : std::stod(text);
}

// The rows under the header line; the header must be the exact one.
std::vector<Row> parse_table(const std::string& out) {
  std::vector<Row> rows;
  for (const std::string& line : table_lines(out)) {
    Row row{};
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) row.fields.push_back(cell);
    EXPECT_EQ(row.fields.size(), 7u) << line;
    if (row.fields.size() != 7) continue;
    row.kind = row.fields[0];
    double* numbers[6] = {&row.x, &row.y, &row.x2, &row.y2, &row.dmag, &row.snr};
    for (int i = 0; i < 6; ++i) *numbers[i] = field_number(row.fields[i + 1]);
    rows.push_back(row);
  }
  return rows;
}

// A pair of a scene, its Source aligned by align --auto.
class FindChanges : public ToolFolder {
 protected:
  // `darker` levels are taken off every pixel of both frames, clipped at 0.
  SamplePair write_aligned_pair(const SampleScene& scene, int darker = 0) {
    Bytes reference(FRAME_BYTES), source(FRAME_BYTES);
    SamplePair truth{};
    make_scene_pair(scene, reference.data(), source.data(), &truth);
    for (Bytes* frame : {&reference, &source})
      for (int i = 0; i < FRAME_PIXELS; ++i)
        (*frame)[i] = static_cast<uint8_t>(std::max(0, (*frame)[i] - darker));
    write_file(path("REF"), reference);
    write_file(path("SRC"), source);
    RunResult aligned = run({"align", path("REF"), path("SRC"), path("ALIGNED"), "--auto"});
    EXPECT_EQ(aligned.status, 0) << aligned.err;
    return truth;
  }
  std::vector<Row> find(std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"find", path("REF"), path("ALIGNED")};
    args.insert(args.end(), options.begin(), options.end());
    RunResult result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    return parse_table(result.out);
  }
};

SampleScene turned_scene(double degrees) {
  SampleScene scene = sample_scene();
  scene.square_rotation = true;
  scene.rotation_deg = degrees;
  scene.shift_x = 6;
  scene.shift_y = -4;
  return scene;
}

bool near(double x, double y, double tx, double ty, double within) {
  return std::hypot(x - tx, y - ty) <= within;
}

}  // namespace

// The moving object is listed once as moving from its Reference place to
// its Source place (in Reference pixels, from 1), the variable star as
// brighter or fainter with its change in magnitudes, and a cosmic-ray hit
// in the Source not at all; nothing else, and the rows go by snr.
TEST_F(FindChanges, ListsTheMovingObjectAndTheVariableStarOnly) {
  struct Case {
    const char* name;  // the pair
    double peaks[2];   // of the variable star, Reference and Source
    double turn;       // of the Source, degrees
    const char* kind;  // the variable star's row
    bool galaxy;       // a galaxy and 12 stars instead of the star field
  };
  const Case cases[] = {
      {"brightening, a small turn", {70, 170}, 1.4, "brighter", false},
      {"fading, near half a turn", {170, 70}, 178.5, "fainter", false},
      {"brightening a little, a quarter turn", {80, 120}, -90, "brighter", false},
      {"fading by a galaxy", {150, 60}, 20, "fainter", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleScene scene = turned_scene(c.turn);
    scene.variable_peak[0] = c.peaks[0];
    scene.variable_peak[1] = c.peaks[1];
    scene.ray_height = 160;
    scene.ray_x = 60;
    scene.ray_y = 100;
    if (c.galaxy) {
      scene.star_count = 12;
      scene.galaxy_peak = 100;
    }
    SamplePair truth = write_aligned_pair(scene);
    std::vector<Row> rows = find();
    const SampleStar& mover = truth.stars[truth.moving_star];
    const SampleStar& variable = truth.stars[truth.variable_star];
    ASSERT_EQ(rows.size(), 2u) << testing::PrintToString(rows.size());
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1].snr, rows[i].snr);
    int moving = 0, changed = 0;
    for (const Row& row : rows) {
      EXPECT_FALSE(near(row.x, row.y, scene.ray_x + 1, scene.ray_y + 1, 3)) << row.kind;
      if (row.kind == "moving") {
        ++moving;
        EXPECT_TRUE(near(row.x, row.y, mover.ref_x + 1, mover.ref_y + 1, 0.6)) << row.x << " " << row.y;
        EXPECT_TRUE(near(row.x2, row.y2, mover.ref_x + scene.move_x + 1, mover.ref_y + scene.move_y + 1, 0.6))
            << row.x2 << " " << row.y2;
        EXPECT_GE(row.snr, 5.0);
      } else {
        ++changed;
        EXPECT_EQ(row.kind, c.kind);
        EXPECT_TRUE(near(row.x, row.y, variable.ref_x + 1, variable.ref_y + 1, 0.6));
        EXPECT_EQ(row.fields[3], "-");
        EXPECT_EQ(row.fields[4], "-");
        EXPECT_NEAR(row.dmag, -2.5 * std::log10(c.peaks[1] / c.peaks[0]), 0.15);
      }
    }
    EXPECT_EQ(moving, 1);
    EXPECT_EQ(changed, 1);
  }
}

// A moving object bright enough to saturate (as the zscale stretch makes
// most stars) is still listed as moving; only its photometry is lost, so it
// is never judged brighter or fainter. Nor is a saturated star that stayed.
TEST_F(FindChanges, SaturatedMovingObjectIsStillListed) {
  struct Case {
    const char* name;  // the pair
    double peak;       // of the moving object
    double turn;       // of the Source, degrees
  };
  const Case cases[] = {{"saturated, a small turn", 600, 1.4},
                        {"just saturated, near half a turn", 300, 178.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleScene scene = turned_scene(c.turn);
    scene.moving_peak = c.peak;
    scene.variable_peak[0] = scene.variable_peak[1] = 100;
    SamplePair truth = write_aligned_pair(scene);
    std::vector<Row> rows = find();
    const SampleStar& mover = truth.stars[truth.moving_star];
    ASSERT_EQ(rows.size(), 1u) << testing::PrintToString(rows.size());
    EXPECT_EQ(rows[0].kind, "moving");
    EXPECT_TRUE(near(rows[0].x, rows[0].y, mover.ref_x + 1, mover.ref_y + 1, 0.6))
        << rows[0].x << " " << rows[0].y;
    EXPECT_TRUE(
        near(rows[0].x2, rows[0].y2, mover.ref_x + scene.move_x + 1, mover.ref_y + scene.move_y + 1, 0.6))
        << rows[0].x2 << " " << rows[0].y2;
    EXPECT_GE(rows[0].snr, 5.0);
  }
}

// An object that went further than the pairing distance is gone from its
// Reference place and new at its Source place; with a larger distance it
// is one moving object.
TEST_F(FindChanges, FarMoverIsGoneAndNewUnlessTheDistanceAllowsIt) {
  SampleScene scene = turned_scene(2.0);
  scene.move_x = 16;
  scene.move_y = -9;
  scene.variable_peak[1] = scene.variable_peak[0];
  SamplePair truth = write_aligned_pair(scene);
  const SampleStar& mover = truth.stars[truth.moving_star];
  double there_x = mover.ref_x + scene.move_x + 1, there_y = mover.ref_y + scene.move_y + 1;
  std::vector<Row> apart = find();
  ASSERT_EQ(apart.size(), 2u);
  for (const Row& row : apart) {
    if (row.kind == "gone")
      EXPECT_TRUE(near(row.x, row.y, mover.ref_x + 1, mover.ref_y + 1, 0.6));
    else
      EXPECT_TRUE(row.kind == "new" && near(row.x, row.y, there_x, there_y, 0.6)) << row.kind;
    EXPECT_EQ(row.fields[3] + row.fields[4] + row.fields[5], "---");
  }
  std::vector<Row> paired = find({"--max-move", "25"});
  ASSERT_EQ(paired.size(), 1u);
  EXPECT_EQ(paired[0].kind, "moving");
  EXPECT_TRUE(near(paired[0].x2, paired[0].y2, there_x, there_y, 0.6));
}

// Clean aligned pairs (nothing moved, nothing changed; a cosmic-ray hit in
// some, a galaxy with a dozen stars in one) give no change of snr 5 or more
// even when every change above snr 1 is listed, whatever the turn.
TEST_F(FindChanges, CleanPairsGiveNoFalseAlarmAboveFive) {
  struct Case {
    double turn;  // of the Source, degrees
    bool ray;     // a cosmic-ray hit in the Source
    bool galaxy;  // a galaxy and 12 stars instead of the star field
  };
  const Case cases[] = {{0.0, false, false},  {1.4, false, false}, {-37.0, false, false}, {90.0, true, false},
                        {179.0, true, false}, {12.0, false, true}, {-160.0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.turn << (c.galaxy ? " galaxy" : "") << (c.ray ? " ray" : ""));
    SampleScene scene = turned_scene(c.turn);
    scene.move_x = scene.move_y = 0;
    scene.variable_peak[1] = scene.variable_peak[0];
    scene.seed += static_cast<uint64_t>(static_cast<int64_t>(c.turn * 10 + 1000));  // wraps below 0
    if (c.ray) {
      scene.ray_height = 200;
      scene.ray_x = 120;
      scene.ray_y = 40;
    }
    if (c.galaxy) {
      scene.star_count = 12;
      scene.galaxy_peak = 100;
    }
    write_aligned_pair(scene);
    for (const Row& row : find({"--min-snr", "1"}))
      EXPECT_LT(row.snr, 5.0) << row.kind << " at " << row.x << ", " << row.y;
    EXPECT_TRUE(find().empty());
  }
}

// With the sky clipped to black in both frames (as a stretch for
// photometry leaves it) and the Source shifted far, the fill off the Source
// is the sky's own level: the stars the Source's edge cuts are not taken
// for fading ones, and the moving object is still found.
TEST_F(FindChanges, ClippedSkyAndTheSourcesEdgeGiveNoFalseAlarm) {
  for (double shift : {30.0, -45.0}) {
    SCOPED_TRACE(shift);
    SampleScene scene = turned_scene(4.0);
    scene.shift_x = shift;
    scene.shift_y = shift / 3;
    scene.variable_peak[1] = scene.variable_peak[0];
    SamplePair truth = write_aligned_pair(scene, 46);
    std::vector<Row> rows = find();
    const SampleStar& mover = truth.stars[truth.moving_star];
    ASSERT_TRUE(mover.src_x > 8 && mover.src_x < FRAME_COLUMNS - 8 && mover.src_y > 8 &&
                mover.src_y < FRAME_ROWS - 8);
    for (const Row& row : rows) EXPECT_EQ(row.kind, "moving") << row.x << ", " << row.y << " snr " << row.snr;
    EXPECT_EQ(rows.size(), 1u);
  }
}

// The fill is where the alignment found no Source: the pixels the fitted
// mapping takes outside the Source frame (give or take the pixel on the
// outline); a frame that was not aligned has none but perhaps a corner
// pixel, one of a single level is all fill.
TEST_F(FindChanges, FillIsWhereTheSourceDidNotReach) {
  for (double turn : {30.0, 179.0, -90.0}) {
    SCOPED_TRACE(turn);
    SampleScene scene = turned_scene(turn);
    scene.shift_x = 20;
    Bytes reference(FRAME_BYTES), source(FRAME_BYTES);
    make_scene_pair(scene, reference.data(), source.data());
    AutoAlignment found{};
    std::string error;
    ASSERT_TRUE(find_alignment(reference, source, &found, &error)) << error;
    std::vector<char> unaligned = fill_mask(source);
    EXPECT_LE(std::count(unaligned.begin(), unaligned.end(), 1), 4);  // a corner pixel at the fill's level
    align_pair(reference, &source, found.points);
    std::vector<char> masked = fill_mask(source);
    int wrong = 0, off = 0;
    for (int y = 0; y < FRAME_ROWS; ++y)
      for (int x = 0; x < FRAME_COLUMNS; ++x) {
        double sx, sy;
        map_point(found.match.mapping, x, y, &sx, &sy);
        bool outside = sx < 0 || sy < 0 || sx > FRAME_COLUMNS - 1 || sy > FRAME_ROWS - 1;
        bool near_outline = sx < 1 || sy < 1 || sx > FRAME_COLUMNS - 2 || sy > FRAME_ROWS - 2;
        off += outside;
        if (!(outside && !near_outline) && !(!outside && !near_outline)) continue;
        wrong += masked[y * FRAME_COLUMNS + x] != outside;
      }
    EXPECT_GT(off, 1000);
    EXPECT_EQ(wrong, 0);
  }
  Bytes flat(FRAME_BYTES, 40);
  std::vector<char> all = fill_mask(flat);
  EXPECT_EQ(std::count(all.begin(), all.end(), 1), FRAME_PIXELS);
}

namespace {

// The RGB samples of an 8-bit RGB PNG; empty when it is something else.
std::vector<uint8_t> png_rgb(const std::string& path, int* width, int* height) {
  std::vector<uint8_t> samples;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return samples;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    *width = static_cast<int>(png_get_image_width(png, info));
    *height = static_cast<int>(png_get_image_height(png, info));
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8) {
      samples.resize(static_cast<size_t>(*width) * *height * 3);
      for (int y = 0; y < *height; ++y)
        png_read_row(png, samples.data() + static_cast<size_t>(y) * *width * 3, nullptr);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return samples;
}

}  // namespace

// --png is the picture of diff with a circle and a number at each candidate
// and nothing else drawn: far from the candidates it is diff's picture.
TEST_F(FindChanges, PictureIsTheDifferenceWithTheCandidatesMarked) {
  write_aligned_pair(turned_scene(3.0));
  RunResult found = run({"find", path("REF"), path("ALIGNED"), "--png", path("found.png"), "--scale", "3"});
  ASSERT_EQ(found.status, 0) << found.err;
  std::vector<Row> rows = parse_table(found.out);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(run({"diff", path("REF"), path("ALIGNED"), path("diff.png"), "--scale", "3"}).status, 0);
  int width = 0, height = 0, diff_width = 0, diff_height = 0;
  std::vector<uint8_t> marked = png_rgb(path("found.png"), &width, &height);
  std::vector<uint8_t> plain = png_rgb(path("diff.png"), &diff_width, &diff_height);
  ASSERT_EQ(width, FRAME_COLUMNS * 3);
  ASSERT_EQ(height, FRAME_ROWS * 3);
  ASSERT_EQ(marked.size(), plain.size());
  int changed_near = 0, changed_far = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      size_t i = (static_cast<size_t>(y) * width + x) * 3;
      bool changed = !std::equal(&marked[i], &marked[i] + 3, &plain[i]);
      bool close = false;
      for (const Row& row : rows) {
        double fx = x / 3.0 + 0.5, fy = y / 3.0 + 0.5;  // frame pixels counted from 1
        close |= near(fx, fy, row.x, row.y, 14) || (row.kind == "moving" && near(fx, fy, row.x2, row.y2, 14));
      }
      (close ? changed_near : changed_far) += changed;
    }
  EXPECT_GT(changed_near, 2 * 40);  // two circles of well over 40 pixels, and digits
  EXPECT_EQ(changed_far, 0);
}
