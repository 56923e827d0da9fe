// A terminal's side of sixel pictures for tests: sixel images painted onto
// a canvas as a terminal paints them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Paints sixel images onto a canvas as a terminal does: each image at the
// cell the cursor was moved to, colour registers as percentages, pixels
// not painted left alone.
struct SixelCanvas {
  int width, height;             // pixels of the terminal area
  std::vector<uint32_t> pixels;  // what the terminal shows, in percent colours
  int images = 0;                // sixel images painted
  int cell_width, cell_height;   // pixels of a cell
  SixelCanvas(int w, int h, int cell_w = 10, int cell_h = 20)
      : width(w), height(h), pixels(size_t(w) * h, 0xDEADBE), cell_width(cell_w), cell_height(cell_h) {}

  void paint(const std::string& bytes) {
    int origin_x = 0, origin_y = 0;
    for (size_t i = 0; i < bytes.size();) {
      int row, column, length;
      if (std::sscanf(bytes.c_str() + i, "\033[%d;%dH%n", &row, &column, &length) == 2) {
        origin_x = (column - 1) * cell_width;
        origin_y = (row - 1) * cell_height;
        i += size_t(length);
      } else if (bytes.compare(i, 2, "\033P") == 0) {
        size_t end = bytes.find("\033\\", i);
        ASSERT_NE(end, std::string::npos);
        image(bytes.substr(i, end - i), origin_x, origin_y);
        i = end + 2;
      } else {
        FAIL() << "unexpected byte " << int(bytes[i]) << " at " << i;
      }
    }
  }

  void image(const std::string& dcs, int origin_x, int origin_y) {
    images++;
    size_t at = dcs.find('q');
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(dcs.substr(2, at - 2), "9;1;0");  // square pixels, unpainted ones kept
    at++;
    uint32_t registers[256] = {0};
    int colour = 0, x = 0, y = 0;
    while (at < dcs.size()) {
      char c = dcs[at];
      if (c == '"') {
        int pan, pad, w, h, length;
        ASSERT_EQ(std::sscanf(dcs.c_str() + at, "\"%d;%d;%d;%d%n", &pan, &pad, &w, &h, &length), 4);
        at += size_t(length);
      } else if (c == '#') {
        int index, system, r, g, b, length;
        if (std::sscanf(dcs.c_str() + at, "#%d;%d;%d;%d;%d%n", &index, &system, &r, &g, &b, &length) == 5) {
          registers[index] = uint32_t(r << 16 | g << 8 | b);
        } else {
          ASSERT_EQ(std::sscanf(dcs.c_str() + at, "#%d%n", &index, &length), 1);
        }
        colour = index;
        at += size_t(length);
      } else if (c == '$') {
        x = 0;
        at++;
      } else if (c == '-') {
        x = 0;
        y += 6;
        at++;
      } else if (c == '!') {
        int count, length;
        ASSERT_EQ(std::sscanf(dcs.c_str() + at, "!%d%n", &count, &length), 1);
        at += size_t(length);
        for (int n = 0; n < count; n++) sixel(dcs[at], registers[colour], origin_x + x++, origin_y + y);
        at++;
      } else {
        ASSERT_GE(c, '?');
        ASSERT_LE(c, '~');
        sixel(c, registers[colour], origin_x + x++, origin_y + y);
        at++;
      }
    }
  }

  void sixel(char c, uint32_t percent_rgb, int x, int y) {
    for (int bit = 0; bit < 6; bit++)
      if ((c - '?') >> bit & 1) {
        ASSERT_LT(x, width);
        ASSERT_LT(y + bit, height);
        pixels[size_t(y + bit) * width + x] = percent_rgb;
      }
  }
};

// A colour as sixel colour registers hold it, in percent.
inline uint32_t percent(uint32_t rgb) {
  auto p = [](uint32_t v) { return (v * 100 + 127) / 255; };
  return p(rgb >> 16 & 255) << 16 | p(rgb >> 8 & 255) << 8 | p(rgb & 255);
}
