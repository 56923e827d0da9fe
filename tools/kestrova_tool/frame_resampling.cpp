#include "tools/kestrova_tool/frame_resampling.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int WORKERS = 2;  // threads

void cubic_weights(double t, double w[4]) {
  constexpr double A = -0.5;
  auto near = [](double x) { return ((A + 2) * x - (A + 3)) * x * x + 1; };
  auto far = [](double x) { return ((A * x - 5 * A) * x + 8 * A) * x - 4 * A; };
  w[0] = far(1 + t);
  w[1] = near(t);
  w[2] = near(1 - t);
  w[3] = far(2 - t);
}

float sample(const CameraImage& image, double x, double y) {
  int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  if (ix < 1 || iy < 1 || ix + 2 >= image.width || iy + 2 >= image.height) return std::nanf("");
  double wx[4], wy[4];
  cubic_weights(x - ix, wx);
  cubic_weights(y - iy, wy);
  double sum = 0;
  for (int j = 0; j < 4; ++j) {
    const float* row = &image.pixels[static_cast<size_t>(iy - 1 + j) * image.width + ix - 1];
    double line = wx[0] * row[0] + wx[1] * row[1] + wx[2] * row[2] + wx[3] * row[3];
    sum += wy[j] * line;
  }
  return static_cast<float>(sum);
}

}  // namespace

CameraImage resample_onto(const CameraImage& source, const Similarity& m, int width, int height) {
  CameraImage out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height, 0.0f);
  std::vector<std::thread> threads;
  for (int part = 0; part < WORKERS; ++part)
    threads.emplace_back([&, part] {
      for (int y = height * part / WORKERS; y < height * (part + 1) / WORKERS; ++y)
        for (int x = 0; x < width; ++x) {
          double sx, sy;
          map_similarity(m, x, y, &sx, &sy);
          out.pixels[static_cast<size_t>(y) * width + x] = sample(source, sx, sy);
        }
    });
  for (std::thread& t : threads) t.join();
  return out;
}

double grid_at_pixel(const std::vector<float>& grid, int nx, int ny, int width, int height, int x, int y) {
  double gy = std::clamp((y + 0.5) * ny / height - 0.5, 0.0, ny - 1.0);
  int j0 = std::min(static_cast<int>(gy), ny - 1), j1 = std::min(j0 + 1, ny - 1);
  double fy = gy - j0;
  double gx = std::clamp((x + 0.5) * nx / width - 0.5, 0.0, nx - 1.0);
  int i0 = std::min(static_cast<int>(gx), nx - 1), i1 = std::min(i0 + 1, nx - 1);
  double fx = gx - i0;
  auto at = [&](int j, int i) { return grid[static_cast<size_t>(j) * nx + i]; };
  return (1 - fy) * ((1 - fx) * at(j0, i0) + fx * at(j0, i1)) +
         fy * ((1 - fx) * at(j1, i0) + fx * at(j1, i1));
}
