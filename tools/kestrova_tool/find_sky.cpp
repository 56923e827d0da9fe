// The table's lines get their columns in row order; known bodies are
// searched once for all rows (identify_known), a mover as a tracklet of its
// two places at the two frames' mid-exposures, anything else as one
// detection at the frame where it shows.
#include "tools/kestrova_tool/find_sky.h"

#include <optional>
#include <sstream>

#include "tools/kestrova_tool/known_objects.h"
#include "tools/kestrova_tool/sky_time.h"

namespace {

// The known column of each row, or false with a message.
bool known_names(const ParsedCommand& command, const FindSkyFrames& frames, const SkyWcs& sky,
                 const std::vector<Change>& changes, std::vector<std::string>* names, std::string* notes,
                 std::string* error) {
  std::optional<Site> site;
  if (!site_option(command, &site, error)) return false;
  FrameTime times[2];
  if (!frame_mid_exposure(frames.reference_cards, &times[0], error) ||
      !frame_mid_exposure(frames.source_cards, &times[1], error)) {
    *error = "--orbits needs each frame's time: " + *error;
    return false;
  }
  OrbitList list;
  const std::string& path = command.options.at("--orbits")[0];
  if (!read_orbits_file(path, &list, error)) return false;
  *notes += orbits_summary(path, list) + "\n";
  std::vector<PreparedOrbit> orbits = prepare_orbits(list.bodies);
  SkyCircle field;
  if (frame_circle(sky, frames.width, frames.height, &field))
    *notes += field_bodies_text(list.bodies, bodies_in_field(orbits, field, times[0].mjd_utc, site, 0),
                                times[0].mjd_utc);
  std::vector<SkyTracklet> tracklets;
  for (const Change& c : changes) {
    SkyTracklet tracklet;
    SkyDetection first{0, 0, c.kind == ChangeKind::New ? times[1].mjd_utc : times[0].mjd_utc};
    if (pixel_to_sky(sky, c.x + 1, c.y + 1, &first.ra_deg, &first.dec_deg)) tracklet.push_back(first);
    SkyDetection second{0, 0, times[1].mjd_utc};
    if (c.kind == ChangeKind::Moving &&
        pixel_to_sky(sky, c.x2 + 1, c.y2 + 1, &second.ra_deg, &second.dec_deg))
      tracklet.push_back(second);
    tracklets.push_back(tracklet);
  }
  for (const KnownObject& k : identify_known(orbits, tracklets, site, 0))
    names->push_back(k.body >= 0 ? list.bodies[static_cast<size_t>(k.body)].designation : "-");
  return true;
}

}  // namespace

bool add_sky_columns(const ParsedCommand& command, const FindSkyFrames& frames,
                     const std::vector<Change>& changes, std::string* table, std::string* notes,
                     std::string* error) {
  SkyWcs sky;
  SkySource source = SkySource::None;
  std::string why;
  bool orbits = has_option(command, "--orbits");
  SkyFrame frame{frames.reference_cards, frames.reference_path, frames.width, frames.height,
                 frames.reference_stars};
  if (!frame_sky(command, frame, &sky, &source, &why, notes, error)) return false;
  if (source == SkySource::None) {
    if (orbits) {
      *error = why + "; --orbits needs the frame's place on the sky (--solve finds it from the stars)";
      return false;
    }
    if (why.find("no world coordinate system") == std::string::npos) *notes += "warning: " + why + "\n";
    return true;
  }
  std::vector<std::string> names;
  if (orbits && !known_names(command, frames, sky, changes, &names, notes, error)) return false;
  std::istringstream lines(*table);
  std::string line, out;
  std::getline(lines, line);
  out = line + "\tra\tdec" + (orbits ? "\tknown" : "") + "\n";
  for (size_t n = 0; std::getline(lines, line); ++n) {
    out += line;
    if (n < changes.size()) {
      out += "\t" + sky_columns(&sky, changes[n].x + 1, changes[n].y + 1);
      if (orbits) out += "\t" + names[n];
    }
    out += "\n";
  }
  *table = out;
  return true;
}
