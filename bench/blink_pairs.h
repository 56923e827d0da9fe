// The pairs the picture benchmarks blink, as image files in memory:
//  - sample: the synthetic pair kestrova-sample writes;
//  - camera: the camera pictures that kestrova-sample --camera writes (the
//    one built beside the benchmark), brought in by kestrova-tool
//    import-pair and aligned by align --auto, as a user does;
//  - galaxy: a real frame of a spiral galaxy (IRAF's test picture
//    dev/pix.pix, 512 x 512 big-endian 16-bit values after a 2048-byte
//    header) taken twice with noise of its own each time and a faint object
//    that moved 6 frame pixels across a spiral arm, brought in by
//    import-pair.
// The pictures go through the tool's files in a temporary folder.
#pragma once
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/state.h"
#include "tools/kestrova_tool/commands.h"
#include "tools/sample_images.h"

// The galaxy frame of the galaxy pair.
inline const char* const GALAXY_PICTURE = "/usr/lib/iraf/dev/pix.pix";

struct BlinkPair {
  std::string name;                        // what it shows
  std::vector<uint8_t> reference, source;  // image files of FRAME_BYTES
};

namespace blink_pair_detail {

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A folder of its own under the system's temporary folder, removed on leaving.
struct ScratchFolder {
  std::filesystem::path path;  // the folder
  ScratchFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "kestrova-pairs-XXXXXX").string();
    path = mkdtemp(name.data()) ? name : "";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Runs the tool; false (with its message on standard error) when it fails.
inline bool tool(const std::vector<std::string>& args) {
  ToolOutput output;
  if (run_tool(args, &output) == 0) return true;
  std::fprintf(stderr, "kestrova-tool %s: %s", args[0].c_str(), output.err.c_str());
  return false;
}

// Runs a program of the build (beside this one) with these arguments; true when it succeeds.
inline bool run_built(const char* name, const std::vector<std::string>& args) {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / name;
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (error || posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Two FITS files of a folder to a pair of image files: import-pair, and align --auto when asked.
inline bool import_files(const ScratchFolder& folder, const char* first, const char* second, bool align,
                         BlinkPair* pair) {
  auto at = [&](const char* name) { return (folder.path / name).string(); };
  if (!tool({"import-pair", at(first), at(second), at("REF"), at("SRC")})) return false;
  if (align && !tool({"align", at("REF"), at("SRC"), at("ALIGNED"), "--auto"})) return false;
  pair->reference = read_bytes(at("REF"));
  pair->source = read_bytes(at(align ? "ALIGNED" : "SRC"));
  return pair->reference.size() == FRAME_BYTES && pair->source.size() == FRAME_BYTES;
}

// Two pictures to a pair of image files through FITS files.
inline bool import_pair(const std::vector<float> pictures[2], int width, int height, BlinkPair* pair) {
  ScratchFolder folder;
  if (folder.path.empty()) return false;
  write_bytes(folder.path / "one.fits", sixteen_bit_fits(width, height, pictures[0]));
  write_bytes(folder.path / "two.fits", sixteen_bit_fits(width, height, pictures[1]));
  return import_files(folder, "one.fits", "two.fits", false, pair);
}

}  // namespace blink_pair_detail

inline BlinkPair sample_blink_pair() {
  BlinkPair pair = {"sample", std::vector<uint8_t>(FRAME_BYTES), std::vector<uint8_t>(FRAME_BYTES)};
  make_sample_pair(pair.reference.data(), pair.source.data());
  return pair;
}

// False when kestrova-sample or the tool fails.
inline bool camera_blink_pair(BlinkPair* pair) {
  blink_pair_detail::ScratchFolder folder;
  if (folder.path.empty() ||
      !blink_pair_detail::run_built("kestrova-sample", {"--camera", folder.path.string()}))
    return false;
  pair->name = "camera";
  return blink_pair_detail::import_files(folder, "night1.fits", "night2.fits", true, pair);
}

// Picture pixels (upright, 0-based) of the moving object in the galaxy pair:
// on the arm south-west of the nucleus, 12 picture pixels (6 frame pixels) apart.
constexpr double GALAXY_MOVER_X[2] = {143.0, 155.0}, GALAXY_MOVER_Y[2] = {347.0, 352.0};
// Its peak above the galaxy, counts, and its Gaussian sigma, picture pixels.
constexpr double GALAXY_MOVER_PEAK = 70.0, GALAXY_MOVER_SIGMA = 2.2;

// False when the galaxy frame is missing or the tool fails.
inline bool galaxy_blink_pair(BlinkPair* pair) {
  constexpr int SIDE = 512, HEADER_BYTES = 2048;
  std::vector<uint8_t> file = blink_pair_detail::read_bytes(GALAXY_PICTURE);
  if (file.size() < size_t(HEADER_BYTES + 2 * SIDE * SIDE)) return false;
  sample_detail::Random random{0x4D3531ull};
  std::vector<float> pictures[2];
  for (int image = 0; image < 2; image++) {
    pictures[image].resize(size_t(SIDE) * SIDE);
    for (int y = 0; y < SIDE; y++)
      for (int x = 0; x < SIDE; x++) {
        // The file holds the bottom line first; 100 counts of sky keep every value above 0.
        size_t at = HEADER_BYTES + 2 * (size_t(SIDE - 1 - y) * SIDE + x);
        double value = double(int16_t(file[at] << 8 | file[at + 1])) + 100.0;
        double dx = x - GALAXY_MOVER_X[image], dy = y - GALAXY_MOVER_Y[image];
        value += GALAXY_MOVER_PEAK *
                 std::exp(-(dx * dx + dy * dy) / (2 * GALAXY_MOVER_SIGMA * GALAXY_MOVER_SIGMA));
        value += random.gaussian() * std::sqrt(std::max(value, 0.0) + 25.0);
        pictures[image][size_t(y) * SIDE + x] = float(std::clamp(std::round(value), 0.0, 65535.0));
      }
  }
  pair->name = "galaxy";
  return blink_pair_detail::import_pair(pictures, SIDE, SIDE, pair);
}

// The pairs there are: sample always, camera and galaxy when they can be made.
inline std::vector<BlinkPair> blink_pairs() {
  std::vector<BlinkPair> pairs = {sample_blink_pair()};
  BlinkPair pair;
  if (camera_blink_pair(&pair)) pairs.push_back(pair);
  if (galaxy_blink_pair(&pair)) pairs.push_back(pair);
  return pairs;
}
