// Header cards of any bytes through the world coordinate reader, and a few
// pixels through the system it reads: a system or a message naming the
// source, never a fault.
#include <cmath>

#include "fuzz/fuzz_support.h"
#include "tools/kestrova_tool/sky_wcs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size), cards;
  if (!fits_primary_cards(bytes, &cards)) cards = bytes;
  SkyWcs sky;
  std::string error;
  if (!wcs_from_header(cards, "frame.fits", &sky, &error)) {
    if (error.rfind("frame.fits: ", 0) != 0) fuzz_fail("a message that does not name the source: " + error);
    return 0;
  }
  const double pixels[][2] = {{1, 1}, {100.5, -3}, {1e6, 1e6}, {0, 0}};
  for (const auto& pixel : pixels) {
    double ra = 0, dec = 0, x = 0, y = 0;
    if (!pixel_to_sky(sky, pixel[0], pixel[1], &ra, &dec)) continue;
    if (!(ra >= 0 && ra < 360) || !(dec >= -90.0001 && dec <= 90.0001))
      fuzz_fail("a sky position off the sphere");
    sky_to_pixel(sky, ra, dec, &x, &y);
  }
  return 0;
}
