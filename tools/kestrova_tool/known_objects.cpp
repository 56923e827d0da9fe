// The candidates are the bodies in a circle about all the detections at the
// time of each tracklet's first detection (a body that fits a tracklet is
// within 10" of that detection then, so inside the circle, even when it
// entered the field only after other tracklets began); each candidate's
// place is then computed at every detection's time and compared.
#include "tools/kestrova_tool/known_objects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "tools/kestrova_tool/sky_time.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;

void unit_vector(double ra_deg, double dec_deg, double out[3]) {
  out[0] = std::cos(dec_deg * DEG) * std::cos(ra_deg * DEG);
  out[1] = std::cos(dec_deg * DEG) * std::sin(ra_deg * DEG);
  out[2] = std::sin(dec_deg * DEG);
}

// The circle holding every detection, widened by the matching radius.
SkyCircle circle_about(const std::vector<SkyTracklet>& tracklets) {
  double sum[3] = {};
  for (const SkyTracklet& tracklet : tracklets)
    for (const SkyDetection& d : tracklet) {
      double u[3];
      unit_vector(d.ra_deg, d.dec_deg, u);
      for (int k = 0; k < 3; ++k) sum[k] += u[k];
    }
  SkyCircle circle;
  double norm = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  if (norm < 1e-9) return {0, 0, 180};
  double ra = std::atan2(sum[1], sum[0]) / DEG;
  circle.ra_deg = ra < 0 ? ra + 360 : ra;
  circle.dec_deg = std::asin(std::clamp(sum[2] / norm, -1.0, 1.0)) / DEG;
  for (const SkyTracklet& tracklet : tracklets)
    for (const SkyDetection& d : tracklet)
      circle.radius_deg = std::max(
          circle.radius_deg, separation_arcsec(circle.ra_deg, circle.dec_deg, d.ra_deg, d.dec_deg) / 3600);
  circle.radius_deg += 2 * KNOWN_RADIUS_ARCSEC / 3600;
  return circle;
}

// The largest distance from the tracklet's detections to the body's places at their times.
double worst_offset(const PreparedOrbit& orbit, const SkyTracklet& tracklet, const std::optional<Site>& site,
                    std::map<double, ObserverPlace>* observers) {
  double worst = 0;
  for (const SkyDetection& d : tracklet) {
    auto found = observers->find(d.mjd_utc);
    if (found == observers->end()) found = observers->emplace(d.mjd_utc, observer_at(d.mjd_utc, site)).first;
    SkyPlace place = body_place(orbit, found->second);
    worst = std::max(worst, separation_arcsec(place.ra_deg, place.dec_deg, d.ra_deg, d.dec_deg));
    if (worst > KNOWN_RADIUS_ARCSEC) break;
  }
  return worst;
}

}  // namespace

bool frame_circle(const SkyWcs& sky, int width, int height, SkyCircle* circle) {
  double cx = (width + 1) / 2.0, cy = (height + 1) / 2.0;
  if (!pixel_to_sky(sky, cx, cy, &circle->ra_deg, &circle->dec_deg)) return false;
  circle->radius_deg = 0;
  const double corners[][2] = {
      {0.5, 0.5}, {width + 0.5, 0.5}, {0.5, height + 0.5}, {width + 0.5, height + 0.5}};
  for (const auto& corner : corners) {
    double ra = 0, dec = 0;
    if (!pixel_to_sky(sky, corner[0], corner[1], &ra, &dec)) return false;
    circle->radius_deg =
        std::max(circle->radius_deg, separation_arcsec(circle->ra_deg, circle->dec_deg, ra, dec) / 3600);
  }
  return true;
}

std::vector<BodyInField> bodies_in_field(const std::vector<PreparedOrbit>& orbits, const SkyCircle& field,
                                         double mjd_utc, const std::optional<Site>& site, int threads) {
  return bodies_near(orbits, observer_at(mjd_utc, site), field.ra_deg, field.dec_deg, field.radius_deg,
                     threads);
}

std::string field_bodies_text(const std::vector<OrbitElements>& bodies,
                              const std::vector<BodyInField>& in_field, double mjd_utc) {
  std::string text = "known bodies in the field at " + iso_from_utc_mjd(mjd_utc, 0) + ": " +
                     std::to_string(in_field.size()) + "\n";
  for (const BodyInField& b : in_field) {
    if (b.body >= bodies.size()) continue;
    char line[160];
    std::snprintf(line, sizeof line, "  %s  %.6f %+.6f  %.3f au\n", bodies[b.body].designation.c_str(),
                  b.place.ra_deg, b.place.dec_deg, b.place.distance_au);
    text += line;
  }
  return text;
}

std::vector<KnownObject> identify_known(const std::vector<PreparedOrbit>& orbits,
                                        const std::vector<SkyTracklet>& tracklets,
                                        const std::optional<Site>& site, int threads) {
  std::vector<KnownObject> known(tracklets.size());
  std::set<double> times;  // a body that fits a tracklet is in the circle at the tracklet's first time
  for (const SkyTracklet& tracklet : tracklets)
    if (!tracklet.empty()) times.insert(tracklet.front().mjd_utc);
  if (times.empty()) return known;
  SkyCircle around = circle_about(tracklets);
  std::set<uint32_t> candidates;
  for (double t : times)
    for (const BodyInField& body : bodies_in_field(orbits, around, t, site, threads))
      candidates.insert(body.body);
  std::map<double, ObserverPlace> observers;
  for (size_t n = 0; n < tracklets.size(); ++n) {
    if (tracklets[n].empty()) continue;
    for (uint32_t body : candidates) {
      double offset = worst_offset(orbits[body], tracklets[n], site, &observers);
      if (offset <= KNOWN_RADIUS_ARCSEC && (known[n].body < 0 || offset < known[n].offset_arcsec))
        known[n] = {static_cast<int>(body), offset};
    }
  }
  return known;
}
