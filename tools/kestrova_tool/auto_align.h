// align --auto: the stars of both images found and matched, and the eight
// Align-form points that make the program's alignment apply the match.
#pragma once
#include <string>

#include "tools/kestrova_tool/star_match.h"

// What the automatic alignment found.
struct AutoAlignment {
  int reference_stars, source_stars;  // stars found in each image
  StarMatch match;                    // the pairs and the fitted mapping
  std::string points_text;            // the eight points, counted from 1, as printed
  double points[8];                   // the same numbers as the text gives them
};

// False with a message when the stars do not match.
bool find_alignment(const Bytes& reference, const Bytes& source, AutoAlignment* found, std::string* error);
