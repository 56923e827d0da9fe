// Bytes each picture form sends per blink switch, through the forms'
// common interface as the terminal front end drives it: every pair of
// bench/blink_pairs.h blinked on the VGA's pages (delay 9), in character
// blocks (direct colour), sixels and kitty images, at 100 x 30 and
// 240 x 74 cells of 10 x 20 pixels. Counters: bytes_per_switch, beside
// whole_picture (the first picture, sent whole) and target (the most a
// switch may cost at that size); the run ends with status 1 when a switch
// costs more than its target.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/blink_pairs.h"
#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "display/blink.h"
#include "platform/frontend.h"
#include "platform/frontends/terminal/lib/terminal_picture.h"
#include "platform/pc.h"
#include "platform/video.h"
#include "tests/support/still_pair.h"

namespace {

// A terminal size and what a switch may cost there in each form.
struct Size {
  int columns, rows;                        // cells of 10 x 20 pixels
  const char* name;                         // in the benchmark's name
  double blocks_bytes, sixel_bytes, kitty;  // most bytes a switch may cost
};
// The terminals measured.
const Size SIZES[] = {{100, 30, "100x30", 12000, 200000, 2000}, {240, 74, "240x74", 30000, 200000, 2000}};

// Targets missed, printed at the end.
std::vector<std::string> missed;

double target_of(const Size& size, PictureForm form) {
  return form == PictureForm::Blocks  ? size.blocks_bytes
         : form == PictureForm::Sixel ? size.sixel_bytes
                                      : size.kitty;
}

// Blink mode on a pair, on the VGA.
void start_blinking(const BlinkPair& pair) {
  load_still_pair(pair.reference.data(), pair.source.data());
  start_still_blink(ADAPTER_VGA);
}

// The bytes that show the screen now.
size_t draw(const PictureFormOps& form, std::vector<uint32_t>& scan) {
  std::string out;
  int width = 0, height = 0;
  video_scanout(scan, &width, &height);
  form.draw(scan, width, height, out);
  return out.size();
}

void blink_switch(benchmark::State& state, const BlinkPair& pair, const Size& size,
                  const PictureFormOps& form) {
  start_blinking(pair);
  form.setup({size.columns, size.rows, 10, 20, ColourDepth::Direct});
  std::vector<uint32_t> scan;
  double whole = double(draw(form, scan));
  for (int i = 0; i < 2; i++) {  // each page once, as the terminal gets them first
    still_ticks += uint32_t(Blink_delay);
    blink_keys();
    draw(form, scan);
  }
  size_t sent = 0;
  for (auto _ : state) {
    still_ticks += uint32_t(Blink_delay);  // a switch is due now
    blink_keys();
    sent += draw(form, scan);
  }
  double per_switch = double(sent) / double(state.iterations());
  state.counters["bytes_per_switch"] = per_switch;
  state.counters["whole_picture"] = whole;
  state.counters["target"] = target_of(size, form.form);
  if (per_switch > target_of(size, form.form))
    missed.push_back(pair.name + " " + form.name + " " + size.name + ": " + std::to_string(long(per_switch)) +
                     " bytes a switch");
  std::string out;
  form.reset(out);
  free_blink_buffers();
  frontend_install(nullptr);
}

void register_switches(const std::vector<BlinkPair>& pairs) {
  for (const BlinkPair& pair : pairs)
    for (const Size& size : SIZES)
      for (int i = 0; i < PICTURE_FORM_COUNT; i++) {
        const PictureFormOps& form = *PICTURE_FORMS[i];
        benchmark::RegisterBenchmark(
            ("BM_PictureSwitch/" + pair.name + "/" + form.name + "/" + size.name).c_str(),
            [&pair, &size, &form](benchmark::State& state) { blink_switch(state, pair, size, form); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(20);
      }
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<BlinkPair> pairs = blink_pairs();
  register_switches(pairs);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string& line : missed) std::fprintf(stderr, "over the target: %s\n", line.c_str());
  return missed.empty() ? 0 : 1;
}
