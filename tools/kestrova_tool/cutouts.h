// Cut-outs of a found change for the program to blink: a pair of image
// files of 192 x 165 centred on the candidate, taken from the Reference and
// from the Source already resampled onto the Reference's pixels and scaled
// to its brightness, with one stretch for both. A frame pixel is one camera
// column by 192/165 camera rows, as import makes it, unless the seeing is so
// wide that binning is needed for a star to stay within a few pixels.
// Positions in the notes and in index.tsv are those of find's table: the
// Reference file's own pixels, the first pixel's centre at 1 1, x from the
// first column and y from the bottom row as FITS counts them (from the top
// row for PNG and PGM, as those files store their rows).
#pragma once
#include <string>
#include <vector>

#include "tools/kestrova_tool/camera_image.h"
#include "tools/kestrova_tool/pictures.h"

// One candidate to cut out.
struct CutoutSpot {
  int row;           // its row in find's table, from 1
  std::string kind;  // its kind as the table names it
  double x, y;       // where it lies in the Reference, 0-based upright pixels
  double x2, y2;     // where a mover lies in the Source (Reference pixels); NaN for other kinds
};

// The frames and what is known of them.
struct CutoutFrames {
  const CameraImage* reference;       // the Reference as read
  const CameraImage* matched_source;  // the Source on the Reference's pixels, on its brightness scale
  const HeaderValues* header;         // the Reference's header, for the trailer values
  double seeing_fwhm_px;              // the broader seeing of the two, camera pixels
  double saturation;                  // camera level at which a pixel is saturated
  std::vector<std::string>* warnings = nullptr;  // where notes on clamped header values go, when given
  bool rows_from_bottom = true;                  // y counts from the bottom row (FITS); false: from the top
};

// Writes CnnnR.IMG and CnnnS.IMG for each spot (nnn its row, with more
// digits for all when a row is above 999) and DIR/index.tsv, creating DIR
// when it is missing; false with a message naming the file otherwise.
bool write_cutouts(const CutoutFrames& frames, const std::vector<CutoutSpot>& spots, const std::string& dir,
                   std::string* error);
