// The import's path from a picture read in memory to the 8-bit frame, for
// the importer fuzz targets.
#pragma once
#include "core/program.h"
#include "tools/kestrova_tool/import.h"

// Fits, bins and stretches a picture as kestrova-tool import does.
inline void fuzz_import_picture(const Picture& picture) {
  ImportOptions options;
  FitGeometry geometry{};
  std::string error;
  if (!fit_geometry(picture, options, &geometry, &error)) return;
  FrameBins bins = bin_picture(picture, geometry);
  StretchLevels levels = stretch_levels(picture, geometry, bins, options);
  uint8_t frame[FRAME_PIXELS];
  stretch_frame_values(bins.values, levels, frame);
}
