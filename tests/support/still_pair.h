// A pair of image files put on the still front end's emulated PC as the
// program has them after loading, then shown: for tests and benchmarks that
// drive the display code directly.
#pragma once
#include <algorithm>
#include <cstdint>

#include "core/settings.h"
#include "core/state.h"
#include "display/adapter.h"
#include "display/blink.h"
#include "platform/frontend.h"
#include "tests/support/still_frontend.h"

// A fresh PC in text mode with the default settings and the two image files
// (FRAME_BYTES each) in the frame buffers.
inline void load_still_pair(const uint8_t* reference, const uint8_t* source) {
  machine_reset(3);
  frontend_install(&STILL_FRONTEND);
  set_default_settings();
  reference_frame = reference_pixels;
  source_frame = source_pixels;
  WorkBuffer = work_pixels;
  std::copy(reference, reference + FRAME_BYTES, reference_frame);
  std::copy(source, source + FRAME_BYTES, source_frame);
}

// The adapter (ADAPTER_*) chosen and in graphics.
inline void start_still_graphics(int16_t video_card) {
  Video_card = video_card;
  select_adapter();
  start_graphics();
}

// Blink mode on the pair loaded, in graphics on that adapter.
inline void start_still_blink(int16_t video_card) {
  start_still_graphics(video_card);
  Image = 2;
  ProgramMode = MODE_BLINK;
  alloc_blink_buffers();
  start_blink();
}
