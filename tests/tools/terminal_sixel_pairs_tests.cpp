// Sixel pictures of real blink pairs read back as a terminal paints them:
// the first picture and every blink switch show the screen's own pixels,
// on the sample, camera and galaxy pairs and at a small and a large
// terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/blink_pairs.h"
#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "display/blink.h"
#include "platform/frontend.h"
#include "platform/frontends/terminal/lib/terminal_sixel.h"
#include "platform/pc.h"
#include "platform/video.h"
#include "tests/support/sixel_canvas.h"
#include "tests/support/still_frontend.h"
#include "tests/support/still_pair.h"

namespace {

constexpr int CELL_W = 10, CELL_H = 20;

// Blink mode on a pair, on the VGA.
void start_blinking(const BlinkPair& pair) {
  load_still_pair(pair.reference.data(), pair.source.data());
  start_still_blink(ADAPTER_VGA);
}

// The screen at the sixel scale of a terminal of columns x rows cells, in
// percent colours, on a canvas of the terminal's size.
std::vector<uint32_t> expected_canvas(const std::vector<uint32_t>& scan, int width, int height, int columns,
                                      int rows) {
  SixelScale scale = sixel_scale(width, height, columns * CELL_W, (rows - 1) * CELL_H);
  std::vector<uint32_t> out(size_t(columns) * CELL_W * rows * CELL_H, 0xDEADBE);
  for (int y = 0; y < scale.height; y++)
    for (int x = 0; x < scale.width; x++)
      out[size_t(y) * columns * CELL_W + size_t(x)] = percent(
          scan[size_t(y * height / scale.height) * width + size_t(x * width / scale.width)] & 0xFFFFFF);
  return out;
}

TEST(TerminalSixelPairs, EveryBlinkSwitchShowsTheScreensOwnPixels) {
  const std::vector<BlinkPair> pairs = blink_pairs();
  EXPECT_GE(pairs.size(), 2u) << "the camera pair could not be made";
  struct Size {
    int columns, rows;  // cells
  };
  const Size sizes[] = {{100, 30}, {240, 74}};
  for (const BlinkPair& pair : pairs)
    for (const Size& size : sizes) {
      std::string name = pair.name + " at " + std::to_string(size.columns) + "x" + std::to_string(size.rows);
      start_blinking(pair);
      SixelPicture pictures{};
      sixel_setup(pictures, size.columns, size.rows, CELL_W, CELL_H);
      SixelCanvas canvas(size.columns * CELL_W, size.rows * CELL_H, CELL_W, CELL_H);
      std::vector<uint32_t> scan, first_page;
      for (int step = 0; step < 5; step++) {  // the first picture, then each way twice
        if (step > 0) {
          still_ticks += uint32_t(Blink_delay);
          blink_keys();
        }
        int width = 0, height = 0;
        video_scanout(scan, &width, &height);
        if (step == 0) first_page = scan;
        if (step == 1) {
          EXPECT_NE(scan, first_page) << name << ": the pages differ";
        }
        std::string out;
        sixel_draw(pictures, scan, width, height, out);
        canvas.paint(out);
        ASSERT_EQ(canvas.pixels, expected_canvas(scan, width, height, size.columns, size.rows))
            << name << ", picture " << step;
      }
      EXPECT_EQ(pictures.encodes, 3) << name;  // the first picture, then each way once
      free_blink_buffers();
      frontend_install(nullptr);
    }
}

}  // namespace
