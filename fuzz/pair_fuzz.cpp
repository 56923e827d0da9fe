// Pairs of image files through the pair code: the stars of each, their
// match and the Align-form points, and the changes find lists. The two
// frames are a star field drawn from the input (each four bytes a star,
// a pixel or a filled row, the first half of them in the Reference), or,
// for a long input, its raw bytes. Nothing faults; every star and change
// lies in the frame with finite numbers, and the table has a row a change.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/state.h"
#include "fuzz/fuzz_support.h"
#include "tools/kestrova_tool/auto_align.h"
#include "tools/kestrova_tool/find_changes.h"
#include "tools/kestrova_tool/star_match.h"
#include "tools/kestrova_tool/stars.h"

namespace {

constexpr int WIDTH = 192, HEIGHT = 165;

// Draws one element: x, y, a shape byte (its low bits: a star of that
// radius, a single pixel, or a whole row) and a level.
void draw(Bytes& frame, const uint8_t* element) {
  int x = element[0] % WIDTH, y = element[1] % HEIGHT, level = element[3];
  int shape = element[2] % 8;
  if (shape == 6) {
    std::fill(frame.begin() + y * WIDTH, frame.begin() + (y + 1) * WIDTH, static_cast<uint8_t>(level));
    return;
  }
  if (shape == 7) {
    frame[static_cast<size_t>(y * WIDTH + x)] = static_cast<uint8_t>(level);
    return;
  }
  double sigma = 0.6 + shape * 0.5;
  for (int dy = -8; dy <= 8; ++dy)
    for (int dx = -8; dx <= 8; ++dx) {
      int px = x + dx, py = y + dy;
      if (px < 0 || px >= WIDTH || py < 0 || py >= HEIGHT) continue;
      double add = level * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
      uint8_t& pixel = frame[static_cast<size_t>(py * WIDTH + px)];
      pixel = static_cast<uint8_t>(std::min(255.0, pixel + add));
    }
}

// The pair the input stands for.
void make_pair(const uint8_t* data, size_t size, Bytes* reference, Bytes* source) {
  reference->assign(FRAME_BYTES, 0);
  source->assign(FRAME_BYTES, 0);
  if (size >= 2 * static_cast<size_t>(FRAME_PIXELS)) {
    std::copy(data, data + FRAME_PIXELS, reference->begin());
    std::copy(data + FRAME_PIXELS, data + 2 * FRAME_PIXELS, source->begin());
    return;
  }
  uint8_t sky = size ? data[0] % 64 : 20;
  std::fill(reference->begin(), reference->begin() + FRAME_PIXELS, sky);
  std::fill(source->begin(), source->begin() + FRAME_PIXELS, sky);
  size_t elements = size > 0 ? (size - 1) / 4 : 0;
  for (size_t i = 0; i < elements; ++i) draw(i < elements / 2 ? *reference : *source, data + 1 + 4 * i);
}

bool in_frame(double x, double y) {
  return std::isfinite(x) && std::isfinite(y) && x >= -0.5 && x <= WIDTH - 0.5 && y >= -0.5 &&
         y <= HEIGHT - 0.5;
}

void check_stars(const std::vector<Star>& stars, const char* image) {
  for (const Star& star : stars)
    if (!in_frame(star.x, star.y) || !std::isfinite(star.flux))
      fuzz_fail(std::string(image) + " star at " + std::to_string(star.x) + ", " + std::to_string(star.y) +
                " of flux " + std::to_string(star.flux));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes reference, source;
  make_pair(data, size, &reference, &source);
  Sky reference_sky = measure_sky(reference), source_sky = measure_sky(source);
  std::vector<Star> reference_stars = find_stars(reference, reference_sky);
  std::vector<Star> source_stars = find_stars(source, source_sky);
  check_stars(reference_stars, "Reference");
  check_stars(source_stars, "Source");
  StarMatch match;
  if (match_stars(reference_stars, source_stars, &match)) {
    double points[8];
    align_points_for(match, reference_stars, points);
    for (int i = 0; i < 8; i += 2)
      if (!in_frame(points[i], points[i + 1]))
        fuzz_fail("Align-form point " + std::to_string(i / 2) + " at " + std::to_string(points[i]) + ", " +
                  std::to_string(points[i + 1]));
  }
  AutoAlignment alignment;
  std::string error;
  find_alignment(reference, source, &alignment, &error);
  std::vector<Change> changes = find_changes(reference, source, FindOptions{FIND_MIN_SNR, FIND_MAX_MOVE});
  for (const Change& change : changes) {
    bool moving = change.kind == ChangeKind::Moving;
    if (!in_frame(change.x, change.y) || (moving && !in_frame(change.x2, change.y2)) ||
        !std::isfinite(change.snr))
      fuzz_fail(std::string(change_kind_name(change.kind)) + " at " + std::to_string(change.x) + ", " +
                std::to_string(change.y) + " snr " + std::to_string(change.snr));
  }
  std::string table = change_table(changes);
  if (static_cast<size_t>(std::count(table.begin(), table.end(), '\n')) != changes.size() + 1)
    fuzz_fail("a table of " + std::to_string(changes.size()) + " changes in other rows: " + table);
  return 0;
}
