// The eight points are printed with three decimals and the alignment uses
// the numbers read back from that text, so that `align --points` with the
// printed numbers gives the very same image.
#include "tools/kestrova_tool/auto_align.h"

#include <cstdio>
#include <cstdlib>

#include "tools/kestrova_tool/frame_registration.h"

bool find_alignment(const Bytes& reference, const Bytes& source, AutoAlignment* found, std::string* error) {
  std::vector<Star> ref_stars = find_stars(reference, measure_sky(reference));
  std::vector<Star> src_stars = find_stars(source, measure_sky(source));
  found->reference_stars = static_cast<int>(ref_stars.size());
  found->source_stars = static_cast<int>(src_stars.size());
  if (!match_stars(ref_stars, src_stars, &found->match)) {
    *error = "no match: the stars of the two images do not agree: " +
             registration_advice(static_cast<int>(ref_stars.size()), static_cast<int>(src_stars.size()),
                                 static_cast<int>(found->match.pairs.size()), true);
    return false;
  }
  double points[8];
  align_points_for(found->match, ref_stars, points);
  found->points_text.clear();
  for (int i = 0; i < 8; ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%s%.3f", i ? " " : "", points[i] + 1.0);
    found->points_text += number;
  }
  const char* text = found->points_text.c_str();
  for (double& point : found->points) {
    char* end = nullptr;
    point = std::strtod(text, &end);
    text = end;
  }
  return true;
}
