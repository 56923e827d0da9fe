// Matching the stars of the Source to those of the Reference, and the eight
// Align-form points that make the program's alignment apply the match.
//
// The sky turns in the square frame: a row is ROW_HEIGHT column widths high,
// so the mapping is fitted to (x, y * ROW_HEIGHT). The program, though,
// takes the angle between the pivot-to-angle-reference directions in raw
// pixels, and a direction that makes the square-frame angle a has the raw
// angle g(a) = atan2(sin a / ROW_HEIGHT, cos a). Turning a Reference
// direction a by the fitted angle f, the program applies g(a + f) - g(a),
// which is f only for particular directions a; the points are chosen along
// such a direction.
#pragma once
#include <cstddef>
#include <utility>
#include <vector>

#include "tools/kestrova_tool/stars.h"

// A rotation and shift in the square frame: Source = R(angle) Reference + shift.
struct RigidMapping {
  double angle;             // radians, counter-clockwise in (x, y * ROW_HEIGHT), i.e. clockwise on screen
  double shift_x, shift_y;  // in column widths
};

// What the match found.
struct StarMatch {
  RigidMapping mapping;                    // fitted to every matched pair
  std::vector<std::pair<int, int>> pairs;  // matched (Reference, Source) star indices
  double residual;                         // root mean square distance of the pairs after the fit, pixels
  bool ambiguous;                          // another shift matches nearly as well: a regular pattern
  RigidMapping rival;                      // that shift, when ambiguous
  size_t rival_pairs;                      // the stars it pairs
};

// Matching tolerances.
constexpr size_t MATCH_VOTING_STARS = 60;        // brightest Source stars a proposal is checked against
constexpr int MATCH_MOST_PROPOSALS = 20000;      // triangle pairs tried at most
constexpr int MATCH_BRIGHT_STARS = 15;           // brightest stars of each image that build triangles
constexpr double MATCH_RATIO_TOLERANCE = 0.012;  // largest difference of the side ratios of two triangles
constexpr double MATCH_SCALE_TOLERANCE = 0.04;   // largest relative difference of their longest sides
constexpr double MATCH_RADIUS = 2.0;             // farthest a mapped star lies from its partner, pixels
constexpr int MATCH_LEAST_PAIRS = 5;             // fewest pairs a match needs
constexpr double MATCH_LEAST_PART = 0.5;  // part of the bright stars mapped inside the Source that must match
constexpr double MATCH_LEAST_FIELD_PART = 0.3;  // part of all stars mapped inside the Source that must match
// A match is ambiguous when another shift, by the step from a matched Source
// star to one of its nearest neighbours (as on a regular grid of stars),
// pairs at least this part of the stars the match pairs.
constexpr double MATCH_AMBIGUOUS_PART = 0.75;
constexpr int MATCH_AMBIGUITY_PAIRS = 3;       // matched pairs whose neighbours propose the other shifts
constexpr int MATCH_AMBIGUITY_NEIGHBOURS = 8;  // nearest Source stars of each that do
// The brightest stars that build triangles, tried in turn while fewer find no match.
constexpr int MATCH_BRIGHT_STEPS[] = {MATCH_BRIGHT_STARS, 25, 40};

// Where the mapping takes a Reference pixel position (x, y) in the Source.
void map_point(const RigidMapping& mapping, double x, double y, double* sx, double* sy);

// False when no mapping matches enough stars; a match found is checked for
// a rival shift (`ambiguous`).
bool match_stars(const std::vector<Star>& reference, const std::vector<Star>& source, StarMatch* match);

// The eight Align-form points, 0-based pixels (pivot, angle reference of
// the Reference, then of the Source), for which the program's alignment
// applies the match's mapping: the angle reference lies along a direction
// for which the program's raw-pixel angle equals the fitted one, as far
// from the pivot as the frame allows; the pivot is the matched Reference
// star that lets it lie farthest; the Source points are the mapped
// Reference points.
void align_points_for(const StarMatch& match, const std::vector<Star>& reference, double points[8]);

// The rotation the program applies for eight points (0-based or 1-based alike), radians.
double applied_rotation(const double points[8]);
