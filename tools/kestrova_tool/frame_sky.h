// The place on the sky of the frame find and track take their coordinates
// from (find's Reference, track's earliest frame): the world coordinate
// system of its FITS header when it has a usable one, else with --solve the
// plate solved from the frame's own stars, used exactly as a header's
// would be. A header's system is used as it is, with --solve or without.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tools/kestrova_tool/camera_stars.h"
#include "tools/kestrova_tool/command_line.h"
#include "tools/kestrova_tool/ephemeris.h"
#include "tools/kestrova_tool/plate_solve.h"
#include "tools/kestrova_tool/sky_wcs.h"

// Where the frame's system came from.
enum class SkySource { None, Header, Solved };

// What the commands know of that frame.
struct SkyFrame {
  std::string cards;                                   // its FITS header cards, 80 characters each
  std::string path;                                    // for messages
  int width = 0, height = 0;                           // pixels
  std::vector<CameraStar> stars;                       // its stars, upright pixels from 0, brightest first
  std::string solver = "solve-field";                  // the plate solver's program (searched on the PATH)
  std::string index_folder = "/usr/share/astrometry";  // where the index packages put their files
};

// The solver's CPU limit without --solve-time, seconds.
constexpr int DEFAULT_SOLVE_TIME_S = 60;
// The longest --solve-time, seconds.
constexpr int MOST_SOLVE_TIME_S = 3600;

// --solve-time S (1 to MOST_SOLVE_TIME_S), else the default; false with a message.
bool solve_time_option(const ParsedCommand& command, int* seconds, std::string* error);
// --site LON,LAT,HEIGHT into `site`, left empty without it (places are then geocentric); false
// with a message.
bool site_option(const ParsedCommand& command, std::optional<Site>* site, std::string* error);
// The solver's request for the frame: its stars at FITS pixels (x + 1,
// height - y: the first pixel's centre is 1 1, rows counted from the
// bottom), the scale from FOCALLEN and XPIXSZ, the pointing from RA/DEC or
// OBJCTRA/OBJCTDEC where the header has them, and the time limit.
SolveRequest solve_request(const SkyFrame& frame, int time_limit_s);
// The frame's system into `sky` and where it came from into `source`: the
// header's when usable, else with --solve (--solve-time S) the plate
// solved. `notes` gets what standard error should say (a damaged header
// system, the solution, a header used in spite of --solve). False with a
// message only when --solve was asked for and gives no solution; without
// one and without --solve, true with `source` None and the reason in `why`.
bool frame_sky(const ParsedCommand& command, const SkyFrame& frame, SkyWcs* sky, SkySource* source,
               std::string* why, std::string* notes, std::string* error);
// One line on a solved system: its projection, scale, turn, centre and size.
std::string solution_summary(const SkyWcs& sky, const SkyFrame& frame, int stars, double seconds);
