// Blink switches as the terminal front end shows them: from the tick that
// makes a switch due to the new picture written out. Each iteration moves
// the tick counter on by Blink_delay, lets blink_keys switch the image,
// and has the front end's drawing code scan the screen out, find its
// picture (each page is encoded once) and write the bytes to /dev/null.
// The first-picture benchmark empties the cache each time: the encoding
// that the cache saves.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "display/blink.h"
#include "platform/frontend.h"
#include "platform/frontends/terminal/lib/terminal_cells.h"
#include "platform/frontends/terminal/lib/terminal_kitty.h"
#include "platform/frontends/terminal/lib/terminal_sixel.h"
#include "platform/pc.h"
#include "platform/video.h"
#include "tests/support/still_pair.h"
#include "tools/sample_images.h"

namespace {

// Blink mode running on the sample pair with the adapter chosen.
void start_blinking(int16_t video_card) {
  static uint8_t reference[FRAME_BYTES], source[FRAME_BYTES];
  make_sample_pair(reference, source);
  load_still_pair(reference, source);
  start_still_blink(video_card);
}

void stop_blinking() {
  free_blink_buffers();
  frontend_install(nullptr);
}

struct Output {
  int fd = open("/dev/null", O_WRONLY);
  std::string bytes;
  ~Output() { close(fd); }
  void send() {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(written);
  }
};

// Character blocks: only the cells that changed, each page encoded once.
void tick_to_picture(benchmark::State& state, int16_t video_card) {
  start_blinking(video_card);
  BlockPicture picture{};
  cells_setup(picture, ColourDepth::Direct);
  cells_resize(picture, 100, 30, 10, 20);
  Output out;
  size_t bytes_sent = 0;
  for (auto _ : state) {
    still_ticks += uint32_t(Blink_delay);  // a switch is due now
    blink_keys();
    out.bytes.clear();
    cells_draw(picture, out.bytes);
    out.send();
    bytes_sent += out.bytes.size();
  }
  state.counters["encodes"] = picture.encodes;
  state.counters["bytes_per_switch"] = double(bytes_sent) / double(state.iterations());
  cells_release(picture);
  stop_blinking();
}

// A pixel form's picture and its setup and drawing.
template <typename Picture>
struct PixelForm {
  void (*setup)(Picture&, int, int, int, int);                                   // fits it to the terminal
  void (*draw)(Picture&, const std::vector<uint32_t>&, int, int, std::string&);  // appends an update
};
const PixelForm<SixelPicture> SIXEL = {sixel_setup, sixel_draw};
const PixelForm<KittyPicture> KITTY = {kitty_setup, kitty_draw};

// Sixel and kitty pictures: only what changed, each kitty page sent once.
template <typename Picture>
void tick_to_pixels(benchmark::State& state, int16_t video_card, const PixelForm<Picture>& form) {
  start_blinking(video_card);
  Picture pictures{};
  form.setup(pictures, 100, 30, 10, 20);
  std::vector<uint32_t> scan;
  Output out;
  size_t bytes_sent = 0;
  for (auto _ : state) {
    still_ticks += uint32_t(Blink_delay);  // a switch is due now
    blink_keys();
    out.bytes.clear();
    int width = 0, height = 0;
    video_scanout(scan, &width, &height);
    form.draw(pictures, scan, width, height, out.bytes);
    out.send();
    bytes_sent += out.bytes.size();
  }
  state.counters["transmits"] = pictures.transmits;
  if constexpr (requires { pictures.encodes; }) state.counters["encodes"] = pictures.encodes;
  state.counters["bytes_per_switch"] = double(bytes_sent) / double(state.iterations());
  stop_blinking();
}

template <typename Picture>
void first_pixels(benchmark::State& state, int16_t video_card, const PixelForm<Picture>& form) {
  start_blinking(video_card);
  Picture pictures{};
  std::vector<uint32_t> scan;
  Output out;
  for (auto _ : state) {
    form.setup(pictures, 100, 30, 10, 20);  // nothing on the terminal yet
    out.bytes.clear();
    int width = 0, height = 0;
    video_scanout(scan, &width, &height);
    form.draw(pictures, scan, width, height, out.bytes);
    out.send();
  }
  state.counters["bytes"] = double(out.bytes.size());
  stop_blinking();
}

void first_picture(benchmark::State& state, int16_t video_card) {
  start_blinking(video_card);
  BlockPicture picture{};
  cells_setup(picture, ColourDepth::Direct);
  Output out;
  for (auto _ : state) {
    cells_resize(picture, 100, 30, 10, 20);  // empties the cache, nothing on the terminal yet
    out.bytes.clear();
    cells_draw(picture, out.bytes);
    out.send();
  }
  state.counters["bytes"] = double(out.bytes.size());
  cells_release(picture);
  stop_blinking();
}

void BM_TickToPictureVgaBlocks(benchmark::State& state) {
  tick_to_picture(state, 1);
}
void BM_TickToPictureVgaSixel(benchmark::State& state) {
  tick_to_pixels(state, 1, SIXEL);
}
void BM_TickToPictureVgaKitty(benchmark::State& state) {
  tick_to_pixels(state, 1, KITTY);
}
void BM_TickToPictureMcgaBlocks(benchmark::State& state) {
  tick_to_picture(state, 5);
}
void BM_TickToPictureHerculesBlocks(benchmark::State& state) {
  tick_to_picture(state, 4);
}
void BM_FirstPictureVgaBlocks(benchmark::State& state) {
  first_picture(state, 1);
}
void BM_FirstPictureVgaSixel(benchmark::State& state) {
  first_pixels(state, 1, SIXEL);
}
void BM_FirstPictureVgaKitty(benchmark::State& state) {
  first_pixels(state, 1, KITTY);
}

BENCHMARK(BM_TickToPictureVgaBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickToPictureVgaSixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickToPictureVgaKitty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickToPictureMcgaBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickToPictureHerculesBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPictureVgaBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPictureVgaSixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPictureVgaKitty)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
