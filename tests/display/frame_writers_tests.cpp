// The frame writers against the video memory bytes they must leave: every
// screen pixel of the lines a row covers is read back and compared with the
// dither of its level, and every pixel outside the row with what was there.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/settings.h"
#include "display/adapter.h"
#include "display/blink.h"
#include "display/frame_writers.h"
#include "display/render.h"
#include "platform/frontend.h"
#include "platform/pc.h"
#include "platform/video.h"

namespace {

// The dither tables as the screen must show them, written out here.
const int CGA4[4] = {0, 2, 1, 3};
const int TWO_TOP[5] = {0, 2, 2, 3, 3};
const int TWO_BOTTOM[5] = {0, 0, 1, 1, 3};
const int PLANAR_CELLS[4][4] = {
    {0, 1, 1, 1},  // top left, by level mod 4
    {0, 0, 0, 0},  // bottom left
    {0, 0, 0, 1},  // top right
    {0, 0, 1, 1},  // bottom right
};

uint16_t cga_offset(int y) {
  return static_cast<uint16_t>(0x2000 * (y % 2) + 80 * (y / 2));
}
uint16_t herc_offset(int y) {
  return static_cast<uint16_t>(0x2000 * (y % 4) + 90 * (y / 4));
}

int read_cga4(int x, int y) {
  return (peekb(0xB800, cga_offset(y) + x / 4) >> (6 - 2 * (x % 4))) & 3;
}
int read_cga2(int x, int y) {
  return (peekb(0xB800, cga_offset(y) + x / 8) >> (7 - x % 8)) & 1;
}
int read_herc(int x, int y) {
  return (peekb(0xB000, herc_offset(y) + x / 8) >> (7 - x % 8)) & 1;
}
int read_planar(int x, int y) {
  int colour = 0;
  uint32_t offset = page_segment * 16u + 80u * y + x / 8;
  for (int plane = 0; plane < 4; ++plane)
    colour |= ((video_plane_byte(plane, offset) >> (7 - x % 8)) & 1) << plane;
  return colour;
}
int read_linear(int x, int y) {
  return peekb(0xA000, static_cast<uint16_t>(320 * y + x));
}

// Screen value of cell (dx, dy) of an image pixel at `level`.
int expect_cga4(int level, int, int) {
  return CGA4[level];
}
int expect_two(int level, int dx, int dy) {
  return ((dy ? TWO_BOTTOM : TWO_TOP)[level] >> (1 - dx)) & 1;
}
int expect_planar(int level, int dx, int dy) {
  return level / 4 + PLANAR_CELLS[dx * 2 + dy][level % 4];
}
int expect_linear(int level, int, int) {
  return level;
}

// One adapter's layout as a test sees it.
struct Layout {
  const char* name;
  uint16_t adapter;
  int16_t mono;
  VideoKind kind;
  int16_t max_level;
  int block;       // screen pixels per image pixel, across and down
  int row_lines;   // screen lines from one image row to the next
  int start_step;  // the image starts at x rounded down to a multiple of this
  int width;       // screen pixels per line
  int (*read)(int x, int y);
  int (*expect)(int level, int dx, int dy);
  void (*write)(int16_t row, int16_t x, int16_t count);
};

// Two-colour slots hold two screen pixels, so those rows start on an even x.
// clang-format off
// name, adapter, Mono_video, kind, max_level, block, row_lines, start_step, width, read, expect, write
const Layout CGA4_LAYOUT   = {"CGA 4-colour", ADAPTER_CGA,      0, VideoKind::Cga4,      3,   1, 1, 1, 320, read_cga4,   expect_cga4,   write_row_cga4};
const Layout CGA2_LAYOUT   = {"CGA 2-colour", ADAPTER_CGA,      1, VideoKind::Cga2,      4,   2, 1, 2, 640, read_cga2,   expect_two,    write_row_cga2};
const Layout HERC_LAYOUT   = {"Hercules",     ADAPTER_HERCULES, 1, VideoKind::Hercules,  4,   2, 2, 2, 720, read_herc,   expect_two,    write_row_herc};
const Layout PLANAR_LAYOUT = {"VGA planar",   ADAPTER_VGA,      0, VideoKind::Planar16,  60,  2, 2, 1, 640, read_planar, expect_planar, write_row_planar};
const Layout LINEAR_LAYOUT = {"256-colour",   ADAPTER_MCGA,     0, VideoKind::Linear256, 255, 1, 1, 1, 320, read_linear, expect_linear, write_row_256};
// clang-format on

// The graphics controller back in write mode 0 with every bit written.
void reset_controller() {
  const uint8_t registers[][2] = {{3, 0}, {5, 0}, {8, 0xFF}};
  for (const auto& r : registers) {
    outportb(0x3CE, r[0]);
    outportb(0x3CF, r[1]);
  }
}

class FrameWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_reset(3);
    direct_to_screen = 1;
    page_segment = 0;
    blink_index = 0;
  }
  // The writers speak only to ports and registers the emulated VGA knows.
  void TearDown() override { EXPECT_EQ(unknown_port_accesses(), 0u); }
  static void use(const Layout& l, int16_t top) {
    active_adapter = l.adapter;
    Mono_video = l.mono;
    max_level = l.max_level;
    draw_top = top;
    video_set_kind(l.kind);
    reset_controller();
  }
  // Fills the screen lines [first, last] with a byte pattern, so that kept
  // pixels have something to keep.
  static void fill_lines(const Layout& l, int first, int last) {
    for (int y = first; y <= last; ++y)
      for (int x = 0; x < l.width; x += 8) {
        switch (l.kind) {
          case VideoKind::Cga4:
          case VideoKind::Cga2:
            pokeb(0xB800, cga_offset(y) + x / (l.kind == VideoKind::Cga4 ? 4 : 8), 0xA5 ^ y);
            break;
          case VideoKind::Hercules:
            pokeb(0xB000, herc_offset(y) + x / 8, 0xA5 ^ y);
            break;
          case VideoKind::Planar16:
            pokeb(0xA000 + page_segment, 80 * y + x / 8, 0xA5 ^ y);
            break;
          default:
            for (int i = 0; i < 8; ++i) pokeb(0xA000, 320 * y + x + i, static_cast<uint8_t>(x + i + y));
        }
        if (l.kind == VideoKind::Cga4) pokeb(0xB800, cga_offset(y) + x / 4 + 1, 0x3C ^ y);
      }
  }
  static std::vector<int> snapshot(const Layout& l, int first, int last) {
    std::vector<int> values;
    for (int y = first; y <= last; ++y)
      for (int x = 0; x < l.width; ++x) values.push_back(l.read(x, y));
    return values;
  }
};

void fill_row_buffer(int16_t max) {
  for (int i = 0; i < 192; ++i) row_buffer[i] = static_cast<uint8_t>((i * 7 + i / 5) % (max + 1));
}

TEST_F(FrameWriters, RowsShowTheirLevelsAndKeepTheNeighbouringPixels) {
  struct Placement {
    const Layout* layout;
    int16_t x, top, row;
  };
  const std::vector<Placement> cases = {
      {&CGA4_LAYOUT, 120, 16, 10},   {&CGA4_LAYOUT, 121, 16, 11},  {&CGA4_LAYOUT, 59, 16, 3},
      {&CGA2_LAYOUT, 250, 8, 10},    {&CGA2_LAYOUT, 253, 8, 20},   {&CGA2_LAYOUT, 119, 8, 0},
      {&HERC_LAYOUT, 330, 8, 10},    {&HERC_LAYOUT, 333, 8, 7},    {&HERC_LAYOUT, 159, 8, 164},
      {&PLANAR_LAYOUT, 250, 8, 10},  {&PLANAR_LAYOUT, 125, 8, 1},  {&PLANAR_LAYOUT, 3, 8, 164},
      {&LINEAR_LAYOUT, 120, 16, 10}, {&LINEAR_LAYOUT, 7, 16, 164},
  };
  for (const auto& c : cases) {
    const Layout& l = *c.layout;
    SCOPED_TRACE(testing::Message() << l.name << " x " << c.x << " row " << c.row);
    use(l, c.top);
    int first = c.row * l.row_lines + c.top, lines = l.block;
    fill_lines(l, first - 1, first + lines);
    std::vector<int> before = snapshot(l, first - 1, first + lines);
    fill_row_buffer(l.max_level);
    l.write(c.row, c.x, 192);
    std::vector<int> after = snapshot(l, first - 1, first + lines);
    for (int y = first - 1, i = 0; y <= first + lines; ++y)
      for (int x = 0; x < l.width; ++x, ++i) {
        int left = c.x - c.x % l.start_step;
        int k = (x - left) / l.block, dx = (x - left) % l.block, dy = y - first;
        bool inside = x >= left && k < 192 && dy >= 0 && dy < lines;
        int want = inside ? l.expect(row_buffer[k], dx, dy) : before[i];
        ASSERT_EQ(after[i], want) << "screen x " << x << " line " << y;
      }
  }
}

TEST_F(FrameWriters, DitherLightsTheCellsOfTheTwoByTwoBlock) {
  struct BlockCase {
    const Layout* layout;
    int level;
    int cells[2][2];  // [line][column]: top left, top right / bottom left, bottom right
  };
  const std::vector<BlockCase> cases = {
      {&CGA2_LAYOUT, 0, {{0, 0}, {0, 0}}},        {&CGA2_LAYOUT, 1, {{1, 0}, {0, 0}}},
      {&CGA2_LAYOUT, 2, {{1, 0}, {0, 1}}},        {&CGA2_LAYOUT, 3, {{1, 1}, {0, 1}}},
      {&CGA2_LAYOUT, 4, {{1, 1}, {1, 1}}},        {&HERC_LAYOUT, 2, {{1, 0}, {0, 1}}},
      {&PLANAR_LAYOUT, 59, {{15, 15}, {14, 15}}}, {&PLANAR_LAYOUT, 60, {{15, 15}, {15, 15}}},
      {&PLANAR_LAYOUT, 1, {{1, 0}, {0, 0}}},      {&PLANAR_LAYOUT, 32, {{8, 8}, {8, 8}}},
  };
  for (const auto& c : cases) {
    const Layout& l = *c.layout;
    SCOPED_TRACE(testing::Message() << l.name << " level " << c.level);
    use(l, 8);
    std::memset(row_buffer, c.level, sizeof row_buffer);
    l.write(4, 250, 192);
    int y = 4 * l.row_lines + 8;
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) EXPECT_EQ(l.read(250 + 2 * 100 + dx, y + dy), c.cells[dy][dx]);
  }
}

TEST_F(FrameWriters, TwoColourCgaDrawsEvenRowsOnlyAndRowLastWithoutItsLowerLine) {
  use(CGA2_LAYOUT, 8);
  fill_lines(CGA2_LAYOUT, 8, 8 + 166);
  std::vector<int> before = snapshot(CGA2_LAYOUT, 8, 8 + 166);
  std::memset(row_buffer, 4, sizeof row_buffer);
  write_row_cga2(163, 250, 192);
  EXPECT_EQ(snapshot(CGA2_LAYOUT, 8, 8 + 166), before) << "odd row";
  write_row_cga2(164, 250, 192);
  for (int x = 250; x < 250 + 384; ++x) ASSERT_EQ(read_cga2(x, 8 + 164), 1) << x;
  for (int x = 0; x < 640; ++x) ASSERT_EQ(read_cga2(x, 8 + 165), before[165 * 640 + x]) << x;
}

TEST_F(FrameWriters, PlanarRowsGoToThePageInForce) {
  use(PLANAR_LAYOUT, 8);
  page_segment = 0x0800;
  std::memset(row_buffer, 60, sizeof row_buffer);
  write_row_planar(0, 250, 192);
  EXPECT_EQ(read_planar(250, 8), 15);  // read in page 1
  page_segment = 0;
  EXPECT_EQ(read_planar(250, 8), 0);
}

TEST_F(FrameWriters, PlanarWriterLeavesTheControllerAsItSetIt) {
  use(PLANAR_LAYOUT, 8);
  std::memset(row_buffer, 30, sizeof row_buffer);
  write_row_planar(0, 251, 192);  // the last cell is pixel 251 + 383 = 634, bit 5 of its byte
  const int expected[][2] = {{5, 2}, {3, 3}, {8, 0x80 >> (634 % 8)}};
  for (const auto& r : expected) {
    outportb(0x3CE, static_cast<uint8_t>(r[0]));
    EXPECT_EQ(inportb(0x3CF), r[1]) << "register " << r[0];
  }
}

// Blink buffers: the layouts, and the copies that put the image at the byte
// boundary at or left of draw_left.
struct BufferCase {
  const Layout* layout;
  int16_t draw_left;
  int screen_left;     // where the copied image starts
  uint16_t row_bytes;  // offset of image row r: r * row_bytes (CGA 2-colour: (r / 2) * row_bytes)
};

TEST_F(FrameWriters, BlinkBuffersHoldTheRowsAndCopyToAByteBoundary) {
  const std::vector<BufferCase> cases = {
      {&CGA4_LAYOUT, 59, 56, 48},
      {&HERC_LAYOUT, 159, 152, 96},
      {&LINEAR_LAYOUT, 62, 62, 192},
      {&CGA2_LAYOUT, 119, 112, 96},
  };
  const int16_t r = 2;  // the image row looked at (even, so CGA 2-colour draws it)
  for (const auto& c : cases) {
    const Layout& l = *c.layout;
    SCOPED_TRACE(l.name);
    machine_reset(3);
    use(l, l.row_lines == 2 || l.kind == VideoKind::Cga2 ? 8 : 16);
    int first = r * l.row_lines + draw_top;
    std::vector<int> screen = snapshot(l, first, first + l.block - 1);
    std::vector<uint8_t> buffer(31680 + 64, 0xEE);
    blink_buffers[1] = buffer.data();
    blink_index = 1;
    direct_to_screen = 0;
    draw_left = c.draw_left;
    auto level = [&](int row, int k) { return (k + row) % (l.max_level + 1); };
    for (int16_t row = 0; row < 165; ++row) {
      for (int k = 0; k < 192; ++k) row_buffer[k] = static_cast<uint8_t>(level(row, k));
      l.write(row, draw_left, 192);
    }
    EXPECT_EQ(snapshot(l, first, first + l.block - 1), screen) << "the screen while filling the buffer";

    // The first byte of the row holds image column 0 in its top bits.
    uint16_t offset = static_cast<uint16_t>((l.kind == VideoKind::Cga2 ? r / 2 : r) * c.row_bytes);
    auto packed = [&](const int* table) {
      return table[level(r, 0)] << 6 | table[level(r, 1)] << 4 | table[level(r, 2)] << 2 | table[level(r, 3)];
    };
    switch (l.kind) {
      case VideoKind::Cga4:
        EXPECT_EQ(buffer[offset], packed(CGA4));
        break;
      case VideoKind::Linear256:
        EXPECT_EQ(buffer[offset + 5], level(r, 5));
        break;
      default:
        EXPECT_EQ(buffer[offset], packed(TWO_TOP));
        EXPECT_EQ(buffer[offset + 48], packed(TWO_BOTTOM));
    }
    size_t used = l.kind == VideoKind::Cga2 ? CGA2_BLINK_BUFFER_SIZE : 165u * c.row_bytes;
    for (size_t i = used; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "past the buffer at " << i;

    direct_to_screen = 1;
    show_blink_buffer(1);
    for (int k = 0; k < 192; ++k)
      for (int dy = 0; dy < l.block; ++dy)
        for (int dx = 0; dx < l.block; ++dx)
          ASSERT_EQ(l.read(c.screen_left + l.block * k + dx, first + dy), l.expect(level(r, k), dx, dy))
              << "image column " << k;
    EXPECT_EQ(l.read(c.screen_left - 1, first), screen[c.screen_left - 1]) << "left of the image";
  }
}

TEST_F(FrameWriters, PagedAdaptersHaveNoBlinkCopy) {
  use(PLANAR_LAYOUT, 8);
  std::vector<uint8_t> buffer(31680, 0xFF);
  blink_buffers[0] = buffer.data();
  show_blink_buffer(0);
  for (int x = 0; x < 640; ++x) ASSERT_EQ(read_planar(x, 8), 0);
}

}  // namespace
