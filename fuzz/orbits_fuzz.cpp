// Orbits files of any bytes (MPCORB lines, the JSON list, gzip'ed or not)
// through the reader: bodies with sound elements or a message naming the
// file, never a fault.
#include <cmath>

#include "fuzz/fuzz_support.h"
#include "tools/kestrova_tool/orbit_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OrbitList list;
  std::string error;
  if (!parse_orbits(Bytes(data, data + size), "orbits.dat", &list, &error)) {
    if (error.rfind("orbits.dat: ", 0) != 0) fuzz_fail("a message that does not name the file: " + error);
    return 0;
  }
  if (list.bodies.empty()) fuzz_fail("success without a body");
  for (const OrbitElements& body : list.bodies)
    if (!(body.eccentricity >= 0) || !(body.perihelion_au > 0) || body.designation.empty() ||
        !std::isfinite(body.mean_anomaly_deg))
      fuzz_fail("a body with unsound elements: " + body.designation);
  orbits_summary("orbits.dat", list);
  return 0;
}
