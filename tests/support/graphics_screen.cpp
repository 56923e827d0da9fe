// Helpers of graphics_screen.h.
#include "tests/support/graphics_screen.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "display/adapter.h"
#include "platform/graphics.h"
#include "platform/pc.h"
#include "platform/video.h"

void start_adapter(int16_t card, int16_t mono) {
  Video_card = card;
  Mono_video = mono;
  ASSERT_EQ(select_adapter(), 1);
  ASSERT_EQ(start_graphics(), 1);
}

std::vector<int> screen_pixels(int left, int top, int right, int bottom) {
  std::vector<int> pixels;
  for (int y = top; y <= bottom; y++)
    for (int x = left; x <= right; x++) pixels.push_back(getpixel(x, y));
  return pixels;
}

std::vector<uint8_t> plane_bytes(uint32_t first, uint32_t count) {
  std::vector<uint8_t> out;
  for (int plane = 0; plane < 4; plane++)
    for (uint32_t offset = first; offset < first + count; offset++)
      out.push_back(video_plane_byte(plane, offset));
  return out;
}

std::vector<uint8_t> segment_bytes() {
  std::vector<uint8_t> out;
  for (uint32_t offset = 0; offset < 0x10000; offset++) out.push_back(peekb(0xB000, offset));
  if (video_state().kind == VideoKind::Linear256)
    for (uint32_t offset = 0; offset < 0x10000; offset++) out.push_back(peekb(0xA000, offset));
  return out;
}
