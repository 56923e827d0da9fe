// Frame writers: each packs the 192 display levels of row_buffer into the
// video memory of its adapter, or into the blink buffer being filled, in the
// adapter's own layout. On the two-colour modes and the 16-colour planar
// modes an image pixel becomes a 2 x 2 block of screen pixels lit in the
// dither order top left, bottom right, top right, bottom left. The 2-bit
// writers keep a one-byte accumulator, so only the first and the last byte
// of a line are read back; the planar writer lets the graphics controller
// merge each pixel into its byte through the bit mask and the latches.
#include "display/frame_writers.h"

#include <cstring>

#include "core/settings.h"
#include "display/adapter.h"
#include "display/frame_state.h"
#include "platform/pc.h"

// CGA colour of each level in the 4-colour mode: black, light magenta, light cyan, white.
const uint8_t CGA4_COLOURS[4] = {0, 2, 1, 3};
// Two-colour dither by level, 2 bits per image pixel (2 left screen pixel, 1 right).
const uint8_t DITHER_TOP[5] = {0, 2, 2, 3, 3};     // upper screen line
const uint8_t DITHER_BOTTOM[5] = {0, 0, 1, 1, 3};  // lower screen line
// Planar dither: added to level div 4 for each cell, indexed by level mod 4.
const uint8_t PLANAR_DITHER[4][5] = {
    {0, 1, 1, 1, 1},  // top left
    {0, 0, 0, 0, 1},  // bottom left
    {0, 0, 0, 1, 1},  // top right
    {0, 0, 1, 1, 1},  // bottom right
};
// Bits of a byte kept right of a row ending in slot 0, 1 or 2.
const uint8_t KEEP_MASK[3] = {0x03, 0x0F, 0x3F};

int16_t direct_to_screen = 1;
uint16_t page_segment;

constexpr uint16_t CGA_SEGMENT = 0xB800, HERC_SEGMENT = 0xB000, VGA_SEGMENT = 0xA000;
constexpr uint16_t GC_INDEX = 0x3CE, GC_DATA = 0x3CF;
constexpr uint8_t GC_ROTATE = 3, GC_MODE = 5, GC_BIT_MASK = 8;

// Where a line of packed pixels goes: a blink buffer, or video memory.
struct LineTarget {
  uint8_t* buffer;   // the blink buffer, null for video memory
  uint16_t segment;  // video segment when buffer is null
  uint16_t offset;   // first byte of the line
};

static uint16_t cga_line(int16_t y) {
  return static_cast<uint16_t>(0x2000 * (y % 2) + 80 * (y / 2));
}
static uint16_t herc_line(int16_t y) {
  return static_cast<uint16_t>(0x2000 * (y % 4) + 90 * (y / 4));
}

static LineTarget screen_line(uint16_t segment, uint16_t offset) {
  return {nullptr, segment, offset};
}
static LineTarget buffer_line(uint16_t offset) {
  return {blink_buffers[blink_index], 0, offset};
}

static uint8_t read_byte(const LineTarget& t, uint16_t p) {
  return t.buffer ? t.buffer[t.offset + p] : peekb(t.segment, static_cast<uint16_t>(t.offset + p));
}

static void write_byte(const LineTarget& t, uint16_t p, uint8_t value) {
  if (t.buffer)
    t.buffer[t.offset + p] = value;
  else
    pokeb(t.segment, static_cast<uint16_t>(t.offset + p), value);
}

// Packs `count` levels of row_buffer, each turned into 2 bits by `table`,
// from slot `slot` of the line's first byte on (slot 3 is bits 7-6). The
// pixels left of the start and right of the end keep their bits.
static void pack_row(const LineTarget& t, int16_t slot, const uint8_t* table, int16_t count) {
  uint16_t p = 0;
  uint8_t acc = static_cast<uint8_t>(read_byte(t, p) >> (2 * (slot + 1)));
  for (int16_t i = 0; i < count; ++i) {
    acc = static_cast<uint8_t>((acc << 2) + table[row_buffer[i]]);
    if (slot == 0) write_byte(t, p++, acc);
    slot = static_cast<int16_t>((slot + 3) % 4);
  }
  if (slot != 3) {
    uint8_t kept = read_byte(t, p) & KEEP_MASK[slot];
    write_byte(t, p, static_cast<uint8_t>(kept + (acc << (2 * (slot + 1)))));
  }
}

static bool buffer_missing() {
  return !direct_to_screen && blink_buffers[blink_index] == nullptr;
}

void write_row_cga4(int16_t row, int16_t x, int16_t count) {
  if (buffer_missing()) return;
  if (!direct_to_screen) {
    pack_row(buffer_line(static_cast<uint16_t>(row * 48)), 3, CGA4_COLOURS, count);
    return;
  }
  int16_t y = static_cast<int16_t>(row + draw_top);
  pack_row(screen_line(CGA_SEGMENT, static_cast<uint16_t>(cga_line(y) + x / 4)),
           static_cast<int16_t>(3 - x % 4), CGA4_COLOURS, count);
}

// Both lines of a dithered row; the lower one is left out for image row 164.
static void pack_dithered(const LineTarget& upper, const LineTarget& lower, int16_t slot, int16_t row,
                          int16_t count) {
  pack_row(upper, slot, DITHER_TOP, count);
  if (row != 164) pack_row(lower, slot, DITHER_BOTTOM, count);
}

// The CGA two-colour buffer holds one 96-byte block per even image row.
static uint16_t cga2_buffer_offset(int16_t row) {
  return static_cast<uint16_t>((row / 2) * 96);
}

void write_row_cga2(int16_t row, int16_t x, int16_t count) {
  if (row % 2 != 0 || buffer_missing()) return;  // an odd row's line is the lower line of the row above
  if (!direct_to_screen) {
    uint16_t offset = cga2_buffer_offset(row);
    pack_dithered(buffer_line(offset), buffer_line(static_cast<uint16_t>(offset + 48)), 3, row, count);
    return;
  }
  int16_t y0 = static_cast<int16_t>(row + draw_top);
  pack_dithered(
      screen_line(CGA_SEGMENT, static_cast<uint16_t>(cga_line(y0) + x / 8)),
      screen_line(CGA_SEGMENT, static_cast<uint16_t>(cga_line(static_cast<int16_t>(y0 + 1)) + x / 8)),
      static_cast<int16_t>(3 - (x / 2) % 4), row, count);
}

void write_row_herc(int16_t row, int16_t x, int16_t count) {
  if (buffer_missing()) return;
  if (!direct_to_screen) {
    uint16_t offset = static_cast<uint16_t>(row * 96);
    pack_row(buffer_line(offset), 3, DITHER_TOP, count);
    pack_row(buffer_line(static_cast<uint16_t>(offset + 48)), 3, DITHER_BOTTOM, count);
    return;
  }
  int16_t y0 = static_cast<int16_t>(2 * row + draw_top);
  int16_t slot = static_cast<int16_t>(3 - (x % 8) / 2);
  pack_row(screen_line(HERC_SEGMENT, static_cast<uint16_t>(herc_line(y0) + x / 8)), slot, DITHER_TOP, count);
  pack_row(screen_line(HERC_SEGMENT, static_cast<uint16_t>(herc_line(static_cast<int16_t>(y0 + 1)) + x / 8)),
           slot, DITHER_BOTTOM, count);
}

static void set_controller(uint8_t index, uint8_t value) {
  outportb(GC_INDEX, index);
  outportb(GC_DATA, value);
}

// One column of cells: the bit mask selects the pixel (the index register
// already points at it), a read loads the latches, and the written colour
// lands in that pixel of every plane.
static void put_cell_pair(uint16_t segment, uint16_t p0, uint8_t mask, uint8_t top, uint8_t bottom) {
  outportb(GC_DATA, mask);
  (void)peekb(segment, p0);
  pokeb(segment, p0, top);
  (void)peekb(segment, static_cast<uint16_t>(p0 + 80));
  pokeb(segment, static_cast<uint16_t>(p0 + 80), bottom);
}

void write_row_planar(int16_t row, int16_t x, int16_t count) {
  set_controller(GC_MODE, 2);    // write mode 2: a byte's low four bits colour the masked pixels
  set_controller(GC_ROTATE, 3);  // its operation bits select replace
  outportb(GC_INDEX, GC_BIT_MASK);
  uint16_t segment = static_cast<uint16_t>(VGA_SEGMENT + page_segment);
  uint16_t p0 = static_cast<uint16_t>((2 * row + draw_top) * 80 + x / 8);
  uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
  auto advance = [&] {
    if (mask == 1) {
      mask = 0x80;
      ++p0;
    } else {
      mask = static_cast<uint8_t>(mask >> 1);
    }
  };
  for (int16_t i = 0; i < count; ++i) {
    uint8_t q = static_cast<uint8_t>(row_buffer[i] / 4), r = static_cast<uint8_t>(row_buffer[i] % 4);
    put_cell_pair(segment, p0, mask, q + PLANAR_DITHER[0][r], q + PLANAR_DITHER[1][r]);
    advance();
    put_cell_pair(segment, p0, mask, q + PLANAR_DITHER[2][r], q + PLANAR_DITHER[3][r]);
    advance();
  }
}

void write_row_256(int16_t row, int16_t x, int16_t count) {
  if (buffer_missing()) return;
  if (!direct_to_screen) {
    std::memcpy(blink_buffers[blink_index] + row * 192, row_buffer, count);
    return;
  }
  uint16_t offset = static_cast<uint16_t>((row + draw_top) * 320 + x);
  for (int16_t i = 0; i < count; ++i) pokeb(VGA_SEGMENT, static_cast<uint16_t>(offset + i), row_buffer[i]);
}

// Copies `count` bytes of a blink buffer into video memory.
static void copy_bytes(const uint8_t* from, uint16_t segment, uint16_t offset, int16_t count) {
  for (int16_t i = 0; i < count; ++i) pokeb(segment, static_cast<uint16_t>(offset + i), from[i]);
}

void copy_row_cga4(int16_t row, int16_t x, int16_t index) {
  int16_t y = static_cast<int16_t>(row + draw_top);
  copy_bytes(blink_buffers[index] + row * 48, CGA_SEGMENT, static_cast<uint16_t>(cga_line(y) + x / 4), 48);
}

void copy_row_cga2(int16_t row, int16_t x, int16_t index) {
  if (row % 2 != 0) return;
  const uint8_t* from = blink_buffers[index] + cga2_buffer_offset(row);
  int16_t y0 = static_cast<int16_t>(row + draw_top);
  copy_bytes(from, CGA_SEGMENT, static_cast<uint16_t>(cga_line(y0) + x / 8), 48);
  if (row != 164)
    copy_bytes(from + 48, CGA_SEGMENT, static_cast<uint16_t>(cga_line(static_cast<int16_t>(y0 + 1)) + x / 8),
               48);
}

void copy_row_herc(int16_t row, int16_t x, int16_t index) {
  const uint8_t* from = blink_buffers[index] + row * 96;
  int16_t y0 = static_cast<int16_t>(2 * row + draw_top);
  copy_bytes(from, HERC_SEGMENT, static_cast<uint16_t>(herc_line(y0) + x / 8), 48);
  copy_bytes(from + 48, HERC_SEGMENT, static_cast<uint16_t>(herc_line(static_cast<int16_t>(y0 + 1)) + x / 8),
             48);
}

void copy_row_256(int16_t row, int16_t x, int16_t index) {
  copy_bytes(blink_buffers[index] + row * 192, VGA_SEGMENT, static_cast<uint16_t>((row + draw_top) * 320 + x),
             192);
}

// The copy routine of the adapter in force; none where blinking flips pages.
static void (*blink_copy_routine())(int16_t, int16_t, int16_t) {
  switch (active_adapter) {
    case ADAPTER_CGA:
      return Mono_video ? copy_row_cga2 : copy_row_cga4;
    case ADAPTER_HERCULES:
      return copy_row_herc;
    case ADAPTER_MCGA:
      return copy_row_256;
    default:
      return nullptr;
  }
}

void show_blink_buffer(int16_t index) {
  auto copy = blink_copy_routine();
  if (copy == nullptr || blink_buffers[index] == nullptr) return;
  for (int16_t row = 0; row < 165; ++row) copy(row, draw_left, index);
}
