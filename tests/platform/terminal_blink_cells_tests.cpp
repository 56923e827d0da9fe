// Character blocks while blinking: the cells at every place where the two
// frames really differ change between the two pictures, at every terminal
// size, and the noise of the sky changes few others, within the bytes a
// switch may cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "display/blink.h"
#include "display/frame_state.h"
#include "platform/frontend.h"
#include "platform/frontends/terminal/lib/terminal_cells.h"
#include "platform/pc.h"
#include "tests/support/still_pair.h"
#include "tools/sample_images.h"

namespace {

// Screen pixels of an image pixel on the VGA's 640 x 350 pages (the planar writer's 2 x 2 dither).
constexpr int VGA_PIXEL = 2;

// A place where the frames differ, frame pixels.
struct Place {
  std::string what;  // for messages
  double x, y;       // its centre
};

struct Pair {
  std::vector<uint8_t> reference, source;  // image files
  std::vector<Place> places;               // where they differ
  int16_t background, range;               // the contrast of both; range 0 for the automatic one
};

// What the terminal showed while blinking.
struct Blinked {
  std::vector<CellGrid> shown;  // after each switch, the Reference first
  std::vector<size_t> bytes;    // sent for each switch
  PictureFit fit;               // cells the picture covers
};

Blinked blink(const Pair& pair, int columns, int rows, ColourDepth depth) {
  load_still_pair(pair.reference.data(), pair.source.data());
  if (pair.range > 0) {
    Auto_contrast = 0;
    Back1 = Back2 = pair.background;
    Range1 = Range2 = pair.range;
  }
  start_still_blink(ADAPTER_VGA);
  BlockPicture picture{};
  cells_setup(picture, depth);
  cells_resize(picture, columns, rows, 10, 20);
  std::string out;
  cells_draw(picture, out);  // the Source, sent whole
  Blinked result;
  for (int i = 0; i < 6; i++) {
    still_ticks += uint32_t(Blink_delay);
    blink_keys();
    out.clear();
    cells_draw(picture, out);
    result.bytes.push_back(out.size());
    result.shown.push_back(picture.shown);
  }
  result.fit = picture.fit;
  cells_release(picture);
  free_blink_buffers();
  frontend_install(nullptr);
  return result;
}

// The cell a frame pixel is shown in.
int cell_at(const Blinked& b, double x, double y) {
  int sx = draw_left + int(x * VGA_PIXEL + 0.5), sy = draw_top + int(y * VGA_PIXEL + 0.5);
  return sy * b.fit.rows / 350 * b.fit.columns + sx * b.fit.columns / 640;
}

bool same(const BlockCell& a, const BlockCell& b) {
  return a.code_point == b.code_point && a.fg == b.fg && a.bg == b.bg;
}

// A smooth galaxy-like field with noise and a few stars, in which the
// frames differ only at known places: an object that moved 6 pixels over
// the galaxy's disc, a star 0.3 magnitudes brighter, one 0.75 brighter, a
// new star. Each varied star has a signal-to-noise ratio over 10.
Pair known_pair() {
  struct Star {
    double x, y;                // frame pixels, the Reference
    double ref_peak, src_peak;  // above the background
    double src_x, src_y;        // in the Source
  };
  const double brighter_03 = std::pow(10.0, 0.4 * 0.3), brighter_075 = std::pow(10.0, 0.4 * 0.75);
  const std::vector<Star> stars = {
      {30, 30, 90, 90, 30, 30},
      {160, 25, 60, 60, 160, 25},
      {50, 140, 120, 120, 50, 140},
      {170, 140, 45, 45, 170, 140},
      {120, 60, 70, 70, 120, 60},
      {78, 92, 35, 35, 84, 92},                   // the mover, on the disc
      {140, 45, 40, 40 * brighter_03, 140, 45},   // 0.3 mag brighter
      {40, 100, 40, 40 * brighter_075, 40, 100},  // 0.75 mag brighter
      {150, 110, 0, 40, 150, 110},                // new
  };
  // Shown from a little below the sky to above the brightest star, as one looks at brightness.
  Pair pair = {std::vector<uint8_t>(FRAME_BYTES), std::vector<uint8_t>(FRAME_BYTES), {}, 24, 150};
  pair.places = {{"the mover where it was", 78, 92},
                 {"the mover where it went", 84, 92},
                 {"the star 0.3 mag brighter", 140, 45},
                 {"the star 0.75 mag brighter", 40, 100},
                 {"the new star", 150, 110}};
  sample_detail::Random random{0x4B4E4F574Eull};
  for (int frame = 0; frame < 2; frame++) {
    uint8_t* pixels = frame == 0 ? pair.reference.data() : pair.source.data();
    for (int y = 0; y < FRAME_ROWS; y++)
      for (int x = 0; x < FRAME_COLUMNS; x++) {
        double signal = sample_detail::galaxy_light(70, x, y);
        for (const Star& s : stars) {
          double cx = frame ? s.src_x : s.x, cy = frame ? s.src_y : s.y,
                 peak = frame ? s.src_peak : s.ref_peak;
          signal += peak * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * 1.3 * 1.3));
        }
        double value = 30 + signal + random.gaussian() * std::sqrt(4.0 + 0.3 * signal);
        pixels[y * FRAME_COLUMNS + x] = uint8_t(std::clamp(std::lround(value), 0L, 255L));
      }
    sample_detail::write_trailer(pixels, "galaxy field");
  }
  return pair;
}

// A cell at most `reach` cells from each place's cell (0: that cell)
// differs between the two pictures on the last switches, and at most
// `others` cells farther than `near` cells from every place do.
void expect_places_show(const Pair& pair, const Blinked& b, int others, int near, int reach = 0) {
  for (size_t page = 4; page < b.shown.size(); page++) {
    const CellGrid &now = b.shown[page], &before = b.shown[page - 1];
    for (const Place& place : pair.places) {
      int cell = cell_at(b, place.x, place.y), column = cell % now.columns, row = cell / now.columns;
      bool shows = false;
      for (int r = std::max(row - reach, 0); r <= std::min(row + reach, now.rows - 1); r++)
        for (int c = std::max(column - reach, 0); c <= std::min(column + reach, now.columns - 1); c++)
          shows |= !same(now.cells[size_t(r) * now.columns + c], before.cells[size_t(r) * now.columns + c]);
      EXPECT_TRUE(shows) << place.what << " at cell " << column << "," << row;
    }
    int elsewhere = 0;
    for (size_t i = 0; i < now.cells.size(); i++) {
      if (same(now.cells[i], before.cells[i])) continue;
      bool near_place = false;
      for (const Place& place : pair.places) {
        int cell = cell_at(b, place.x, place.y);
        near_place |= std::abs(int(i % now.columns) - cell % now.columns) <= near &&
                      std::abs(int(i / now.columns) - cell / now.columns) <= near;
      }
      elsewhere += !near_place;
    }
    EXPECT_LE(elsewhere, others) << "cells changed away from the places";
  }
}

TEST(BlinkCells, EveryRealDifferenceShowsAndLittleElse) {
  struct Case {
    int columns, rows;  // the terminal
    ColourDepth depth;  // its colours
    int near;           // cells from a place that its change may reach
  };
  const std::vector<Case> cases = {{80, 25, ColourDepth::Cube256, 1},
                                   {100, 30, ColourDepth::Cube256, 1},
                                   {100, 30, ColourDepth::Direct, 1},
                                   {200, 60, ColourDepth::Cube256, 2},
                                   {100, 30, ColourDepth::Ansi16, 1}};
  Pair pair = known_pair();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " depth " +
                 std::to_string(int(c.depth)));
    Blinked b = blink(pair, c.columns, c.rows, c.depth);
    expect_places_show(pair, b, 8, c.near);
    for (size_t page = 1; page < b.bytes.size(); page++) EXPECT_LE(b.bytes[page], 12000u);
  }
}

TEST(BlinkCells, NoiseAloneResendsNothing) {
  Pair pair = known_pair();
  pair.source = pair.reference;
  // The same frame with fresh noise of the same spread.
  sample_detail::Random random{0x4E4F495345ull};
  for (int i = 0; i < FRAME_PIXELS; i++) {
    double value = pair.reference[i] + random.gaussian() * 2.0 * std::sqrt(2.0);
    pair.source[i] = uint8_t(std::clamp(std::lround(value), 0L, 255L));
  }
  pair.places.clear();
  for (int columns : {80, 100, 200}) {
    SCOPED_TRACE(columns);
    Blinked b = blink(pair, columns, columns * 3 / 10, ColourDepth::Cube256);
    expect_places_show(pair, b, 2, 0);
  }
}

// The sample pair is turned and shifted: every star differs, and the
// object that moved and the star that brightened show among them, on a sky
// whose noise the automatic contrast stretches to full scale.
TEST(BlinkCells, TheSamplePairsChangesShowWithinTheBytes) {
  Pair pair = {std::vector<uint8_t>(FRAME_BYTES), std::vector<uint8_t>(FRAME_BYTES), {}, 0, 0};
  SamplePair truth;
  make_sample_pair(pair.reference.data(), pair.source.data(), &truth);
  const SampleStar &mover = truth.stars[truth.moving_star], &variable = truth.stars[truth.variable_star];
  pair.places = {{"the object in the Reference", mover.ref_x, mover.ref_y},
                 {"the object in the Source", mover.src_x, mover.src_y},
                 {"the star that brightened", variable.src_x, variable.src_y}};
  for (ColourDepth depth : {ColourDepth::Cube256, ColourDepth::Direct}) {
    SCOPED_TRACE(int(depth));
    Blinked b = blink(pair, 100, 30, depth);
    expect_places_show(pair, b, int(b.shown[0].cells.size()), 0, 1);
    for (size_t page = 1; page < b.bytes.size(); page++) EXPECT_LE(b.bytes[page], 12000u);
  }
}

}  // namespace
