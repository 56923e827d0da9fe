// The eight points are printed with three decimals and the alignment uses
// the numbers read back from that text, so that `align --points` with the
// printed numbers gives the very same image.
#include "tools/kestrova_tool/auto_align.h"

#include <cstdio>
#include <cstdlib>

#include "core/state.h"
#include "tools/kestrova_tool/frame_registration.h"

namespace {

// Where a mapping takes the frame's centre, as "X, Y" pixels of shift.
std::string centre_shift_text(const RigidMapping& mapping) {
  constexpr double CENTRE_X = (FRAME_COLUMNS - 1) / 2.0, CENTRE_Y = (FRAME_ROWS - 1) / 2.0;
  double x, y;
  map_point(mapping, CENTRE_X, CENTRE_Y, &x, &y);
  char text[60];
  std::snprintf(text, sizeof text, "%.2f, %.2f", x - CENTRE_X, y - CENTRE_Y);
  return text;
}

// The refusal of a match that a rival shift equals nearly.
std::string ambiguity_text(const StarMatch& match) {
  return "ambiguous: the stars form a regular pattern, and a shift of the frame centre by " +
         centre_shift_text(match.mapping) + " pixels pairs " + std::to_string(match.pairs.size()) +
         " stars where one by " + centre_shift_text(match.rival) + " pairs " +
         std::to_string(match.rival_pairs) + "; give the eight points with --points";
}

}  // namespace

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
  if (found->match.ambiguous) {
    *error = ambiguity_text(found->match);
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
