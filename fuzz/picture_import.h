// The import's path from a picture read in memory to the 8-bit frame, for
// the importer fuzz targets.
#pragma once
#include "core/program.h"
#include "images/image_files.h"
#include "tools/kestrova_tool/import.h"

// Fits, bins and stretches a picture and turns its header into the
// trailer, as kestrova-tool import does.
inline void fuzz_import_picture(const Picture& picture, const HeaderValues& header) {
  std::vector<std::string> warnings;
  ImageInfo info = info_from_header(header, ImportOptions{}, &warnings);
  uint8_t trailer[FRAME_COLUMNS];
  format_trailer(trailer, &info);
  ImportOptions options;
  FitGeometry geometry{};
  std::string error;
  if (!fit_geometry(picture, options, &geometry, &error)) return;
  FrameBins bins = bin_picture(picture, geometry);
  StretchLevels levels = stretch_levels(picture, geometry, bins, options);
  uint8_t frame[FRAME_PIXELS];
  stretch_frame_values(bins.values, levels, frame);
}
