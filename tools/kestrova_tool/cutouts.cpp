// Placeholder until the cut-out writer lands.
#include "tools/kestrova_tool/cutouts.h"

bool write_cutouts(const CutoutFrames&, const std::vector<CutoutSpot>&, const std::string& dir,
                   std::string* error) {
  *error = file_error(dir, "cut-outs are not written yet");
  return false;
}
