// Character blocks while blinking the sample field: the cells that skip
// the noise of the sky still show what really changed between the frames,
// the object that moved and the star that brightened, within the bytes a
// switch may cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "display/blink.h"
#include "platform/frontend.h"
#include "platform/frontends/terminal/lib/terminal_cells.h"
#include "platform/pc.h"
#include "platform/video.h"
#include "tests/support/still_frontend.h"
#include "tools/sample_images.h"

namespace {

int largest_change(const CellGrid& a, const CellGrid& b, size_t i, bool quarters) {
  int largest = 0;
  for (int shift = 0; shift <= (quarters ? 24 : 16); shift += 8) {
    uint32_t x = quarters ? a.quarters[i] : a.means[i], y = quarters ? b.quarters[i] : b.means[i];
    largest = std::max(largest, std::abs(int(x >> shift & 0xFF) - int(y >> shift & 0xFF)));
  }
  return largest;
}

struct Blinked {
  std::vector<CellGrid> exact;  // each page's cells as composed afresh
  std::vector<CellGrid> shown;  // what the terminal shows after each switch
  std::vector<size_t> bytes;    // sent for each switch
};

Blinked blink(const SampleScene& scene, ColourDepth depth) {
  machine_reset(3);
  frontend_install(&STILL_FRONTEND);
  set_default_settings();
  reference_frame = reference_pixels;
  source_frame = source_pixels;
  WorkBuffer = work_pixels;
  make_scene_pair(scene, reference_frame, source_frame);
  Video_card = ADAPTER_VGA;
  select_adapter();
  start_graphics();
  Image = 2;
  ProgramMode = MODE_BLINK;
  alloc_blink_buffers();
  start_blink();
  BlockPicture picture{};
  cells_setup(picture, depth);
  cells_resize(picture, 100, 30, 10, 20);
  Blinked result;
  std::string out;
  std::vector<uint32_t> scan;
  for (int i = 0; i < 6; i++) {
    still_ticks += uint32_t(Blink_delay);
    blink_keys();
    out.clear();
    cells_draw(picture, out);
    result.bytes.push_back(out.size());
    int w = 0, h = 0;
    video_scanout(scan, &w, &h);
    CellGrid grid;
    cells_compose(picture, scan, w, h, {}, {}, grid);
    result.exact.push_back(grid);
    result.shown.push_back(picture.shown);
  }
  cells_release(picture);
  free_blink_buffers();
  frontend_install(nullptr);
  return result;
}

// The sample field without the turn and shift, so that the pages differ
// only by the noise of the sky and by what changed on it.
SampleScene still_field() {
  SampleScene scene = sample_scene();
  scene.rotation_deg = 0;
  scene.shift_x = scene.shift_y = 0;
  return scene;
}

TEST(BlinkCells, WhatChangedBetweenTheFramesShows) {
  struct Case {
    const char* name;
    void (*without)(SampleScene&);  // takes the change out of the scene
    int least_cells;                // cells it changes visibly on its page at least
  };
  const std::vector<Case> cases = {
      {"the object that moved", [](SampleScene& s) { s.move_x = s.move_y = 0; }, 6},
      {"the star that brightened", [](SampleScene& s) { s.variable_peak[1] = s.variable_peak[0]; }, 1},
  };
  Blinked real = blink(still_field(), ColourDepth::Cube256);
  for (size_t page = 1; page < real.bytes.size(); page++) EXPECT_LE(real.bytes[page], 12000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleScene unchanged = still_field();
    c.without(unchanged);
    Blinked without = blink(unchanged, ColourDepth::Cube256);
    int changed_cells = 0;
    for (size_t page = 4; page < real.exact.size(); page++) {
      const CellGrid& exact = real.exact[page];
      for (size_t i = 0; i < exact.cells.size(); i++) {
        if (largest_change(exact, without.exact[page], i, true) < 32) continue;
        changed_cells++;
        EXPECT_LT(largest_change(exact, real.shown[page], i, true), 32)
            << "page " << page << " cell " << i % exact.columns << "," << i / exact.columns;
      }
    }
    EXPECT_GE(changed_cells, c.least_cells);
  }
}

}  // namespace
