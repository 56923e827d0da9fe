// Writes cut-outs of two camera frames made here into the folder given:
// row 1 an object that moved 12 columns and 7 rows, row 2 a star that
// brightened, on a sky with noise and a few steady stars, for the
// end-to-end script that loads and blinks a cut-out pair in the program.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tools/kestrova_tool/cutouts.h"

namespace {

constexpr int WIDTH = 800, HEIGHT = 600;  // the camera frames
constexpr double SEEING_FWHM_PX = 2.8;

// Sky of 1200 with a noise of 12 from a fixed-seed generator.
CameraImage sky_frame(unsigned seed) {
  CameraImage image{WIDTH, HEIGHT, std::vector<float>(static_cast<size_t>(WIDTH) * HEIGHT)};
  for (float& value : image.pixels) {
    seed = seed * 1103515245u + 12345u;
    value = static_cast<float>(1200 + 12 * (((seed >> 8) & 0xFFFF) / 65535.0 - 0.5) * 3.46);
  }
  return image;
}

void add_star(CameraImage* image, double x, double y, double peak) {
  double sigma = SEEING_FWHM_PX / 2.3548;
  for (int py = static_cast<int>(y) - 8; py <= static_cast<int>(y) + 8; ++py)
    for (int px = static_cast<int>(x) - 8; px <= static_cast<int>(x) + 8; ++px)
      image->pixels[static_cast<size_t>(py) * WIDTH + px] += static_cast<float>(
          peak * std::exp(-((px - x) * (px - x) + (py - y) * (py - y)) / (2 * sigma * sigma)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cutout_pair DIR\n");
    return 2;
  }
  CameraImage reference = sky_frame(1), source = sky_frame(2);
  const double steady[][3] = {{350, 260, 9000}, {430, 330, 4000}, {300, 350, 2500}, {610, 120, 6000}};
  for (const auto& star : steady) {
    add_star(&reference, star[0], star[1], star[2]);
    add_star(&source, star[0], star[1], star[2]);
  }
  add_star(&reference, 380, 290, 3000);
  add_star(&source, 392, 297, 3000);
  add_star(&reference, 600, 150, 2000);
  add_star(&source, 600, 150, 5000);
  HeaderValues header = {{"EXPTIME", "60"}, {"FOCALLEN", "800"}};
  double none = std::numeric_limits<double>::quiet_NaN();
  std::vector<CutoutSpot> spots = {{1, "moving", 380, 290, 392, 297}, {2, "brighter", 600, 150, none, none}};
  std::string error;
  if (!write_cutouts({&reference, &source, &header, SEEING_FWHM_PX, 65535}, spots, argv[1], &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
