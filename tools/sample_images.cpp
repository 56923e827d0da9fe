// kestrova-sample DIR: writes the project's synthetic pair of star-field
// images into DIR as REFFIELD and SRCFIELD (names without an extension, so
// the default filter "*." lists them).
#include "tools/sample_images.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

static bool write_image(const std::filesystem::path& path, const std::vector<uint8_t>& frame) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool written = std::fwrite(frame.data(), 1, frame.size(), file) == frame.size();
  return std::fclose(file) == 0 && written;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrova-sample DIR\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  std::vector<uint8_t> reference(FRAME_BYTES), source(FRAME_BYTES);
  make_sample_pair(reference.data(), source.data());
  for (const auto& [name, frame] : {std::pair{"REFFIELD", &reference}, std::pair{"SRCFIELD", &source}}) {
    if (!write_image(dir / name, *frame)) {
      std::perror((dir / name).c_str());
      return 1;
    }
  }
  return 0;
}
