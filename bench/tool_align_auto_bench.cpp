// align --auto on the project's synthetic pairs: the work of the command
// from two frames in memory to the aligned Source (stars found in both,
// matched, the eight points chosen, the program's alignment run), the
// whole command with its files, and a floating-point reference that
// resamples the Source by the same fitted mapping with plain bilinear
// arithmetic instead of the program's fixed point (its counter
// "levels_apart" is the mean difference of the two results in levels).
// With --dump DIR the pairs are written to DIR as PAIR.ref and PAIR.src
// image files for bench/tool_align_auto.sh to hand to astroalign.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/program.h"
#include "tools/kestrova_tool/auto_align.h"
#include "tools/kestrova_tool/commands.h"
#include "tools/kestrova_tool/program_views.h"
#include "tools/sample_images.h"

namespace {

// A pair of the benchmark.
struct BenchPair {
  const char* name;  // also the file names of --dump
  Bytes reference;   // frame and trailer row
  Bytes source;      // the same
};

SampleScene turned(double degrees, double shift_x, double shift_y, int stars = SAMPLE_STARS,
                   double galaxy = 0) {
  SampleScene scene = sample_scene();
  scene.square_rotation = true;
  scene.rotation_deg = degrees;
  scene.shift_x = shift_x;
  scene.shift_y = shift_y;
  scene.star_count = stars;
  scene.galaxy_peak = galaxy;
  return scene;
}

std::vector<BenchPair>& pairs() {
  static std::vector<BenchPair> made;
  if (!made.empty()) return made;
  struct Made {
    const char* name;   // the pair
    SampleScene scene;  // what it shows
  };
  const Made scenes[] = {{"sample", sample_scene()},
                         {"quarter_turn", turned(90, 10, -8)},
                         {"half_turn", turned(179.3, -6, 4)},
                         {"galaxy", turned(25, 8, 5, 12, 90)},
                         {"galaxy_small_turn", turned(3, 8, 5, 12, 90)}};
  for (const Made& m : scenes) {
    BenchPair pair{m.name, Bytes(FRAME_BYTES), Bytes(FRAME_BYTES)};
    make_scene_pair(m.scene, pair.reference.data(), pair.source.data());
    made.push_back(pair);
  }
  return made;
}

void BM_AutoAlign(benchmark::State& state) {
  const BenchPair& pair = pairs()[state.range(0)];
  state.SetLabel(pair.name);
  for (auto _ : state) {
    AutoAlignment found{};
    std::string error;
    Bytes source = pair.source;
    if (!find_alignment(pair.reference, source, &found, &error)) state.SkipWithError(error.c_str());
    align_pair(pair.reference, &source, found.points);
    benchmark::DoNotOptimize(source.data());
  }
}
BENCHMARK(BM_AutoAlign)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void write_bytes(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// The command as the user runs it, files read and written, process start-up aside.
void BM_AutoAlignCommand(benchmark::State& state) {
  const BenchPair& pair = pairs()[state.range(0)];
  state.SetLabel(pair.name);
  char folder[] = "/tmp/kestrova-bench-XXXXXX";
  if (!mkdtemp(folder)) return state.SkipWithError("no folder");
  std::string dir = folder;
  write_bytes(dir + "/REF", pair.reference);
  write_bytes(dir + "/SRC", pair.source);
  for (auto _ : state) {
    ToolOutput output;
    if (run_tool({"align", dir + "/REF", dir + "/SRC", dir + "/OUT", "--auto"}, &output) != 0)
      state.SkipWithError(output.err.c_str());
  }
  for (const char* name : {"/REF", "/SRC", "/OUT"}) std::remove((dir + name).c_str());
  std::remove(dir.c_str());
}
BENCHMARK(BM_AutoAlignCommand)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The Source resampled by the fitted mapping in double precision, bilinear,
// pixels off the Source left at 0.
void float_alignment(const Bytes& source, const RigidMapping& mapping, std::vector<double>* out) {
  out->assign(FRAME_PIXELS, -1);
  for (int y = 0; y < FRAME_ROWS; ++y)
    for (int x = 0; x < FRAME_COLUMNS; ++x) {
      double sx, sy;
      map_point(mapping, x, y, &sx, &sy);
      if (sx < 0 || sy < 0 || sx > FRAME_COLUMNS - 1 || sy > FRAME_ROWS - 1) continue;
      int ix = std::min(static_cast<int>(sx), FRAME_COLUMNS - 2),
          iy = std::min(static_cast<int>(sy), FRAME_ROWS - 2);
      double fx = sx - ix, fy = sy - iy;
      const uint8_t* p = &source[iy * FRAME_COLUMNS + ix];
      double top = p[0] + fx * (p[1] - p[0]),
             bottom = p[FRAME_COLUMNS] + fx * (p[FRAME_COLUMNS + 1] - p[FRAME_COLUMNS]);
      (*out)[y * FRAME_COLUMNS + x] = top + fy * (bottom - top);
    }
}

void BM_FloatReference(benchmark::State& state) {
  const BenchPair& pair = pairs()[state.range(0)];
  state.SetLabel(pair.name);
  std::vector<double> resampled;
  AutoAlignment found{};
  for (auto _ : state) {
    std::string error;
    if (!find_alignment(pair.reference, pair.source, &found, &error)) state.SkipWithError(error.c_str());
    float_alignment(pair.source, found.match.mapping, &resampled);
    benchmark::DoNotOptimize(resampled.data());
  }
  Bytes fixed = pair.source;
  align_pair(pair.reference, &fixed, found.points);
  double apart = 0;
  int count = 0;
  for (int i = 0; i < FRAME_PIXELS; ++i) {
    if (resampled[i] < 0) continue;
    apart += std::fabs(resampled[i] - fixed[i]);
    ++count;
  }
  state.counters["levels_apart"] = count ? apart / count : 0;
}
BENCHMARK(BM_FloatReference)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--dump") {
    for (const BenchPair& pair : pairs()) {
      write_bytes(std::string(argv[2]) + "/" + pair.name + ".ref", pair.reference);
      write_bytes(std::string(argv[2]) + "/" + pair.name + ".src", pair.source);
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
