// kestrova-sample DIR: writes the project's synthetic pair of star-field
// images into DIR as REFFIELD and SRCFIELD (names without an extension, so
// the default filter "*." lists them). kestrova-sample --camera DIR writes
// instead two 16-bit FITS pictures of a square-pixel camera of today,
// night1.fits and night2.fits, for import-pair: the second turned by three
// degrees and shifted, with one bright object that moved.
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

// The camera pictures of --camera.
static int write_camera_pair(const std::filesystem::path& dir) {
  SkyPictureScene scene{};
  scene.seed = 0x4E49474854ull;
  scene.width = 1000;
  scene.height = 800;
  scene.star_count = 1500;
  scene.rotation_deg = 3.0;
  scene.shift_x = 60;
  scene.shift_y = -40;
  scene.psf_sigma = 3.0;
  scene.galaxy_peak = 3000;
  scene.noise = true;
  scene.move_x = 24;
  scene.move_y = 16;
  std::vector<float> pictures[2];
  std::vector<SkyPictureStar> stars;
  make_sky_pictures(scene, &pictures[0], &pictures[1], &stars);
  for (int i = 0; i < 2; ++i) {
    std::filesystem::path path = dir / (i == 0 ? "night1.fits" : "night2.fits");
    if (!write_image(path, sixteen_bit_fits(scene.width, scene.height, pictures[i]))) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  bool camera = argc == 3 && std::string(argv[1]) == "--camera";
  // The folder is the last word; a word starting with "-" there is an
  // option asked for (--help) or mistyped, never a folder to create.
  bool folder_given = argc >= 2 && argv[argc - 1][0] != '-';
  if ((argc != 2 && !camera) || !folder_given) {
    std::fprintf(stderr, "usage: kestrova-sample [--camera] DIR\n");
    bool help = argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
    return help ? 0 : 2;
  }
  std::filesystem::path dir = argv[argc - 1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (camera) return write_camera_pair(dir);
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
