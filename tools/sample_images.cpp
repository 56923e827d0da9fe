// kestrova-sample DIR: writes the project's synthetic pair of star-field
// images into DIR as REFFIELD and SRCFIELD (names without an extension, so
// the default filter "*." lists them). kestrova-sample --camera DIR writes
// instead two 16-bit FITS pictures of 1600 x 1200 from a square-pixel camera
// of today, night1.fits and night2.fits, for find and import-pair: the
// second night turned by three degrees and shifted, with a brighter sky,
// worse seeing and a little less light, cosmic-ray hits in each, hot pixels
// at the same pixels of both, the brightest stars saturated on the first
// night, a galaxy, and one bright object that moved 24 pixels right and 16
// down.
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
  scene.width = 1600;
  scene.height = 1200;
  scene.star_count = 3600;
  scene.rotation_deg = 3.0;
  scene.shift_x = 60;
  scene.shift_y = -40;
  scene.psf_sigma = 2.0;
  scene.galaxy_peak = 3000;
  scene.noise = true;
  scene.move_x = 24;
  scene.move_y = 16;
  scene.source_sky = 1800;
  scene.source_psf_sigma = 2.6;
  scene.source_light = 0.9;
  scene.cosmic_rays = 150;
  scene.hot_pixels = 60;
  std::vector<float> pictures[2];
  std::vector<SkyPictureStar> stars;
  make_sky_pictures(scene, &pictures[0], &pictures[1], &stars);
  for (int i = 0; i < 2; ++i) {
    std::filesystem::path path = dir / (i == 0 ? "night1.fits" : "night2.fits");
    std::vector<std::string> cards = {
        "OBJECT  = 'NGC 4214 field'",
        i == 0 ? "DATE-OBS= '2026-03-14T21:30:00'" : "DATE-OBS= '2026-03-19T22:05:00'",
        "EXPTIME =                300.0 / seconds",
        "FOCALLEN=               1000.0 / millimetres",
        "SATURATE=                65535 / counts where the camera saturates",
    };
    if (!write_image(path, sixteen_bit_fits(scene.width, scene.height, pictures[i], cards))) {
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
