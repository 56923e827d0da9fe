// The zscale stretch on values of any bits (NaN, infinities, huge, tiny,
// equal): it never faults; the levels are NaN only when no value is known,
// and otherwise black is not above white and both lie within the values.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/kestrova_tool/zscale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<double> values(size / sizeof(float));
  double lowest = INFINITY, highest = -INFINITY;
  for (size_t i = 0; i < values.size(); ++i) {
    float value;
    std::memcpy(&value, data + i * sizeof value, sizeof value);
    values[i] = value;
    if (std::isnan(value)) continue;
    lowest = std::fmin(lowest, value);
    highest = std::fmax(highest, value);
  }
  StretchLevels levels = zscale_levels(values);
  bool known = lowest <= highest;
  std::string found = "black " + std::to_string(levels.black) + ", white " + std::to_string(levels.white) +
                      " for values from " + std::to_string(lowest) + " to " + std::to_string(highest);
  if (!known) {
    if (!std::isnan(levels.black) || !std::isnan(levels.white)) fuzz_fail("levels without values: " + found);
    return 0;
  }
  if (std::isnan(levels.black) || std::isnan(levels.white)) fuzz_fail("NaN levels: " + found);
  if (levels.black > levels.white) fuzz_fail("black above white: " + found);
  if (levels.black < lowest || levels.white > highest) fuzz_fail("levels outside the values: " + found);
  return 0;
}
