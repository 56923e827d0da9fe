// What changed between an aligned pair: the stars of both images paired by
// position and compared by their flux above the sky, and the objects seen
// in one image only, paired into moving objects where they lie close.
#pragma once
#include <string>
#include <vector>

#include "tools/kestrova_tool/host_files.h"

// Kinds of change, as the listing names them.
enum class ChangeKind { Moving, Brighter, Fainter, New, Gone };

// One candidate.
struct Change {
  ChangeKind kind;  // what changed
  double x, y;      // in the Reference (for new: where it shows in the Source), pixels from 0
  double x2, y2;    // where a moving object shows in the Source; NaN for the other kinds
  double dmag;      // Source minus Reference in magnitudes; NaN where it does not apply
  double snr;       // the change over its noise
};

// How find judges.
struct FindOptions {
  double min_snr;   // changes below this signal-to-noise ratio are not listed
  double max_move;  // farthest apart the two places of a moving object lie, pixels
};

constexpr double FIND_MIN_SNR = 5.0;
constexpr double FIND_MAX_MOVE = 10.0;
// A star's flux is trusted to this part of itself at best (resampling, sky, photon noise).
constexpr double FLUX_SCATTER = 0.05;

const char* change_kind_name(ChangeKind kind);

// The candidates, strongest first. Single sharp pixels (cosmic-ray hits,
// hot pixels) and the fill off the Source after alignment
// are left out.
std::vector<Change> find_changes(const Bytes& reference, const Bytes& source, const FindOptions& options);

// The listing: the header line, then one tab-separated row per change,
// positions counted from 1, "-" where a field does not apply.
std::string change_table(const std::vector<Change>& changes);
