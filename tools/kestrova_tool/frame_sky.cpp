// The header is read first; the solver runs only when it gives no system
// and --solve is on the command line. The solver sees the stars as FITS
// pixels, so its solution turns the same FITS pixels into the sky as a
// header's system would, and the rows' positions go through either alike.
#include "tools/kestrova_tool/frame_sky.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

std::string number(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

bool solve_time_option(const ParsedCommand& command, int* seconds, std::string* error) {
  *seconds = DEFAULT_SOLVE_TIME_S;
  return !has_option(command, "--solve-time") ||
         option_int(command, "--solve-time", 0, 1, MOST_SOLVE_TIME_S, seconds, error);
}

bool site_option(const ParsedCommand& command, std::optional<Site>* site, std::string* error) {
  site->reset();
  if (!has_option(command, "--site")) return true;
  Site place;
  if (!parse_site(command.options.at("--site")[0], &place, error)) return false;
  *site = place;
  return true;
}

SolveRequest solve_request(const SkyFrame& frame, int time_limit_s) {
  SolveRequest request;
  for (const CameraStar& s : frame.stars)
    if (s.flux > 0) request.stars.push_back({s.x + 1, frame.height - s.y, s.flux});
  request.width = frame.width;
  request.height = frame.height;
  request.scale_arcsec = scale_hint_arcsec(frame.cards);
  double ra = 0, dec = 0;
  if (pointing_hint(frame.cards, &ra, &dec)) {
    request.hint_ra_deg = ra;
    request.hint_dec_deg = dec;
  }
  request.time_limit_s = time_limit_s;
  request.solver = frame.solver;
  request.index_folder = frame.index_folder;
  return request;
}

std::string solution_summary(const SkyWcs& sky, const SkyFrame& frame, int stars, double seconds) {
  double cx = (frame.width + 1) / 2.0, cy = (frame.height + 1) / 2.0, ra = 0, dec = 0, ra1 = 0, dec1 = 0;
  std::string text = "plate solved from " + std::to_string(stars) + " stars of " + frame.path + " in " +
                     number("%.1f", seconds) + " s: " + sky.projection;
  if (pixel_to_sky(sky, cx, cy, &ra, &dec) && pixel_to_sky(sky, cx + 1, cy, &ra1, &dec1)) {
    double scale = separation_arcsec(ra, dec, ra1, dec1);
    text += ", " + number("%.3f", scale) + " arcsec a pixel, centre " + number("%.6f", ra) + " " +
            number("%+.6f", dec) + ", " + number("%.1f", scale * frame.width / 60) + "' x " +
            number("%.1f", scale * frame.height / 60) + "'";
  }
  return text;
}

bool frame_sky(const ParsedCommand& command, const SkyFrame& frame, SkyWcs* sky, SkySource* source,
               std::string* why, std::string* notes, std::string* error) {
  *source = SkySource::None;
  const bool solve = has_option(command, "--solve");
  if (wcs_from_header(frame.cards, frame.path, sky, why)) {
    *source = SkySource::Header;
    if (solve)
      *notes += "the header of " + frame.path + " has a world coordinate system (" + sky->projection +
                "): it is used, and the plate is not solved\n";
    return true;
  }
  if (!solve) return true;
  if (why->find("no world coordinate system") == std::string::npos)
    *notes += "warning: " + *why + "; the plate is solved instead\n";
  int time_limit_s = DEFAULT_SOLVE_TIME_S;
  if (!solve_time_option(command, &time_limit_s, error)) return false;
  SolveRequest request = solve_request(frame, time_limit_s);
  auto start = std::chrono::steady_clock::now();
  std::string reason;
  if (!solve_plate(request, sky, &reason)) {
    *error = "--solve on " + frame.path + ": " + reason;
    return false;
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  *source = SkySource::Solved;
  int given = static_cast<int>(std::min(request.stars.size(), MAX_SOLVE_STARS));
  *notes += solution_summary(*sky, frame, given, took.count()) + "\n";
  return true;
}
