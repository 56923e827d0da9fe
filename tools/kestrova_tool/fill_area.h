// The part of an aligned Source that the alignment filled because the
// Source did not reach there.
#pragma once
#include <vector>

#include "tools/kestrova_tool/host_files.h"

// Runs of one level from an edge of the frame shorter than this are not taken for fill.
constexpr int FILL_RUN = 3;

// The pixels of `source` outside the area its own light covers: the fill
// level is the one of the longest runs of one level from the frame's edges
// (the alignment gives every pixel off the Source one level), and what the
// Source still shows is the convex area around its pixels of other levels.
// All 0 when no edge has such a run.
std::vector<char> fill_mask(const Bytes& source);
