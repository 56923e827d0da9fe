// The alignment loop gives the bytes of the plain pixel-by-pixel form of the
// same arithmetic, on mappings chosen to reach the limits and on many drawn
// at random, over frames of noise, of extremes and of stars.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/state.h"
#include "images/alignment.h"
#include "tests/support/alignment_reference.h"
#include "tests/support/program_fixture.h"
#include "tools/sample_images.h"

namespace {

using Points = double[8];

// A small fixed-seed generator (xorshift64*), the same on every host.
struct Draw {
  uint64_t state;  // never 0
  uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
  double between(double low, double high) { return low + (high - low) * (next() >> 11) * 0x1.0p-53; }
  uint8_t level() { return static_cast<uint8_t>(next() >> 56); }
};

// A Source row of 164 in column widths with 21 fraction bits, as PY rounds it
// from a pivot row: exactly Y_LIMIT, and one step past it.
const double ROW_AT_Y_LIMIT = Y_LIMIT / Y_FIX_SCALE;
const double ROW_PAST_Y_LIMIT = (Y_LIMIT + 1) / Y_FIX_SCALE;

struct MappingCase {
  const char* name;
  Points points;
};

// Mappings that put samples on the limits, on the last column (fraction 0),
// on the first row and column, off the frame, or wrap the 16-bit U.
const MappingCase LIMIT_CASES[] = {
    {"identity: last column at X_LIMIT", {96, 82, 191, 82, 96, 82, 191, 82}},
    {"one column left", {96, 82, 191, 82, 97, 82, 191, 82}},
    {"one column right", {96, 82, 191, 82, 95, 82, 191, 82}},
    {"origin onto origin", {0, 0, 191, 0, 0, 0, 191, 0}},
    {"last row at Y_LIMIT", {96, 164, 191, 164, 96, ROW_AT_Y_LIMIT, 191, ROW_AT_Y_LIMIT}},
    {"last row one step past Y_LIMIT", {96, 164, 191, 164, 96, ROW_PAST_Y_LIMIT, 191, ROW_PAST_Y_LIMIT}},
    {"quarter turn", {96, 82, 191, 82, 96, 82, 96, 150}},
    {"quarter turn back", {96, 82, 191, 82, 96, 82, 96, 10}},
    {"half turn", {96, 82, 191, 82, 96, 82, 0, 82}},
    {"small turn and shift", {96, 82, 191, 82, 98.5, 80.25, 190, 93.6}},
    {"coinciding pivot and angle reference", {96, 82, 96, 82, 40, 30, 40, 30}},
    {"Source pivot far off the frame", {96, 82, 191, 82, 600, -300, 700, -250}},
    {"Reference pivot past 256 columns: U wraps", {300, 82, 400, 82, 96, 82, 191, 82}},
    {"Reference pivot far left: U wraps", {-300, 82, -200, 90, 96, 82, 191, 82}},
};

// Mappings drawn at random: pivots on and around the frame, any turn; one in
// four a small turn and shift as between two nights.
void draw_points(Draw& draw, Points& p) {
  bool small = draw.next() % 4 == 0;
  p[0] = draw.between(-20, 212), p[1] = draw.between(-20, 185);
  p[2] = draw.between(-20, 212), p[3] = draw.between(-20, 185);
  if (small) {
    p[4] = p[0] + draw.between(-8, 8), p[5] = p[1] + draw.between(-8, 8);
    p[6] = p[2] + draw.between(-3, 3), p[7] = p[3] + draw.between(-3, 3);
  } else {
    p[4] = draw.between(-20, 212), p[5] = draw.between(-20, 185);
    p[6] = draw.between(-20, 212), p[7] = draw.between(-20, 185);
  }
}

using FrameFill = void (*)(Draw& draw, uint8_t* frame);

// Frames: noise over every level, pixels of only 0 and 255, one flat level,
// and the sample star field.
const struct {
  const char* name;  // what the frame holds
  FrameFill fill;    // draws it into a frame of FRAME_PIXELS
} FRAMES[] = {
    {"noise",
     [](Draw& d, uint8_t* f) {
       for (int i = 0; i < FRAME_PIXELS; ++i) f[i] = d.level();
     }},
    {"extremes",
     [](Draw& d, uint8_t* f) {
       for (int i = 0; i < FRAME_PIXELS; ++i) f[i] = d.next() >> 63 ? 255 : 0;
     }},
    {"flat", [](Draw& d, uint8_t* f) { std::memset(f, d.level(), FRAME_PIXELS); }},
    {"stars",
     [](Draw&, uint8_t* f) {
       static uint8_t reference[FRAME_BYTES], source[FRAME_BYTES];
       make_sample_pair(reference, source, nullptr);
       std::memcpy(f, source, FRAME_PIXELS);
     }},
};

const AlignLoop LOOPS[] = {ALIGN_LOOP_PLAIN, ALIGN_LOOP_SSE2, ALIGN_LOOP_AVX2};
const char* const LOOP_NAMES[] = {"plain", "SSE2", "AVX2"};

// Runs every test once for each loop this host can run.
class AlignmentLoop : public ProgramTest, public testing::WithParamInterface<AlignLoop> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (!align_loop_available(GetParam())) GTEST_SKIP() << "this host cannot run the loop";
    saved_loop = align_loop;
    align_loop = GetParam();
  }
  void TearDown() override {
    align_loop = saved_loop;
    ProgramTest::TearDown();
  }
  AlignLoop saved_loop = align_loop;  // the loop chosen at start-up

  // Aligns `before` with both loops; the first differing pixel, or -1.
  static int first_difference(const Points& points, const uint8_t* before) {
    std::vector<uint8_t> expected(FRAME_PIXELS);
    alignment_reference::align(points, before, expected.data());
    std::memcpy(AlignPoints, points, sizeof AlignPoints);
    std::memcpy(source_pixels, before, FRAME_PIXELS);
    align_source();
    for (int i = 0; i < FRAME_PIXELS; ++i)
      if (source_pixels[i] != expected[i]) return i;
    return -1;
  }
};

TEST_P(AlignmentLoop, LimitMappingsGiveThePlainLoopsBytes) {
  Draw draw{0x9E3779B97F4A7C15ull};
  std::vector<uint8_t> before(FRAME_PIXELS);
  for (const auto& frame : FRAMES) {
    for (const auto& c : LIMIT_CASES) {
      frame.fill(draw, before.data());
      int at = first_difference(c.points, before.data());
      EXPECT_EQ(at, -1) << c.name << " on " << frame.name << ": column " << at % FRAME_COLUMNS << ", row "
                        << at / FRAME_COLUMNS;
    }
  }
}

TEST_P(AlignmentLoop, RandomMappingsGiveThePlainLoopsBytes) {
  Draw draw{0x2545F4914F6CDD1Dull};
  std::vector<uint8_t> before(FRAME_PIXELS);
  for (int n = 0; n < 1200; ++n) {
    const auto& frame = FRAMES[n % std::size(FRAMES)];
    Points points;
    draw_points(draw, points);
    frame.fill(draw, before.data());
    int at = first_difference(points, before.data());
    ASSERT_EQ(at, -1) << "mapping " << n << " on " << frame.name << " {" << points[0] << ", " << points[1]
                      << ", " << points[2] << ", " << points[3] << ", " << points[4] << ", " << points[5]
                      << ", " << points[6] << ", " << points[7] << "}: column " << at % FRAME_COLUMNS
                      << ", row " << at / FRAME_COLUMNS;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLoop, AlignmentLoop, testing::ValuesIn(LOOPS),
                         [](const testing::TestParamInfo<AlignLoop>& info) {
                           return LOOP_NAMES[info.param];
                         });

}  // namespace
