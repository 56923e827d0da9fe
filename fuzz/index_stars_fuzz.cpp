// Index files of any bytes through the star-table reader: stars on the
// sphere in the field with finite magnitudes, or a reason, never a fault.
#include <cmath>

#include "fuzz/fuzz_support.h"
#include "tools/kestrova_tool/catalogue_stars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size), error;
  IndexBytes file;
  file.size = bytes.size();
  file.read = [&bytes](uint64_t offset, size_t count, std::string* out) {
    if (offset > bytes.size() || bytes.size() - offset < count) return false;
    *out = bytes.substr(static_cast<size_t>(offset), count);
    return true;
  };
  const SkyCircle field = {101.4, 13.0, 2.0};
  std::vector<CatalogueStar> stars;
  if (!index_file_stars(file, field, &stars, &error)) {
    if (error.empty()) fuzz_fail("a refusal without a reason");
    return 0;
  }
  for (const CatalogueStar& s : stars)
    if (!(s.ra_deg >= 0 && s.ra_deg < 360) || !(std::fabs(s.dec_deg) <= 90) || !std::isfinite(s.mag) ||
        separation_arcsec(s.ra_deg, s.dec_deg, field.ra_deg, field.dec_deg) > field.radius_deg * 3600 + 1)
      fuzz_fail("a star off the sphere, out of the field or without a magnitude: " +
                std::to_string(s.ra_deg) + " " + std::to_string(s.dec_deg) + " " + std::to_string(s.mag));
  return 0;
}
