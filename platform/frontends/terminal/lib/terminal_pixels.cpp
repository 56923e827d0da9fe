// Change finding on a grid of steps for the pixel forms.
#include "platform/frontends/terminal/lib/terminal_pixels.h"

#include <algorithm>
#include <cstdio>

namespace {

// Which grid steps have a changed pixel: one flag per step, row by row.
std::vector<uint8_t> changed_steps(const uint32_t* before, const uint32_t* after, int width,
                                   const std::vector<SourceSpan>& columns,
                                   const std::vector<SourceSpan>& rows) {
  std::vector<uint8_t> changed(columns.size() * rows.size(), 0);
  for (size_t r = 0; r < rows.size(); r++)
    for (int y = rows[r].first; y <= rows[r].last; y++) {
      const uint32_t* a = before + size_t(y) * width;
      const uint32_t* b = after + size_t(y) * width;
      for (size_t c = 0; c < columns.size(); c++) {
        uint8_t& flag = changed[r * columns.size() + c];
        for (int x = columns[c].first; x <= columns[c].last && !flag; x++) flag = a[x] != b[x];
      }
    }
  return changed;
}

// Runs of changed steps along grid row r.
std::vector<PixelRect> row_runs(const std::vector<uint8_t>& changed, int grid_width, int r) {
  std::vector<PixelRect> runs;
  for (int c = 0; c < grid_width; c++) {
    if (!changed[size_t(r) * grid_width + c]) continue;
    int start = c;
    while (c + 1 < grid_width && changed[size_t(r) * grid_width + c + 1]) c++;
    runs.push_back({start, r, c - start + 1, 1});
  }
  return runs;
}

}  // namespace

std::vector<PixelRect> changed_rects(const uint32_t* before, const uint32_t* after, int width,
                                     const std::vector<SourceSpan>& columns,
                                     const std::vector<SourceSpan>& rows) {
  std::vector<uint8_t> changed = changed_steps(before, after, width, columns, rows);
  int grid_width = int(columns.size());
  std::vector<PixelRect> done, open;
  for (int r = 0; r < int(rows.size()); r++) {
    std::vector<PixelRect> runs = row_runs(changed, grid_width, r), still_open;
    for (PixelRect& rect : open) {
      auto same = std::find_if(runs.begin(), runs.end(), [&](const PixelRect& run) {
        return run.x == rect.x && run.width == rect.width;
      });
      if (same == runs.end()) {
        done.push_back(rect);
        continue;
      }
      rect.height++;
      still_open.push_back(rect);
      runs.erase(same);
    }
    still_open.insert(still_open.end(), runs.begin(), runs.end());
    open = still_open;
  }
  done.insert(done.end(), open.begin(), open.end());
  std::sort(done.begin(), done.end(),
            [](const PixelRect& a, const PixelRect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  return done;
}

std::vector<SourceSpan> even_steps(int length, int step) {
  std::vector<SourceSpan> spans;
  for (int first = 0; first < length; first += step)
    spans.push_back({first, std::min(first + step, length) - 1});
  return spans;
}

std::string format_escape(const char* pattern, long a, long b, long c, long d, long e) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b, c, d, e);
  return text;
}
