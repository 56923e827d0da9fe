// An ellipse's position is a (cos E - e) P + b sin E Q with E from
// Kepler's equation E - e sin E = M; a hyperbola's |a| (e - cosh H) P +
// |b| sinh H Q with e sinh H - H = M. Both are solved by Newton's method from
// a start that converges for every e and M. The observer's place is the
// Earth's heliocentric position from ERFA, plus the site turned from the
// Earth's frame into the sky's (eraC2t06a, UT1 taken as UTC, which moves
// the site by under 0.5 km).
#include "tools/kestrova_tool/ephemeris.h"

#include <erfa.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "tools/kestrova_tool/sky_time.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;
constexpr double GAUSS_K = 0.01720209895;  // Gaussian gravitational constant, radians a day at 1 AU
constexpr double OBLIQUITY_J2000 = 84381.448 / 3600.0 * DEG;  // of the J2000 ecliptic the elements use
constexpr double AU_M = 149597870700.0;                       // metres in an AU
constexpr double MJD_ZERO = 2400000.5;                        // Julian Date of MJD 0
constexpr double NEAR_FIELD_DEG = 1.0;  // margin of the first cut beyond a field's radius
constexpr int MAX_THREADS = 8;          // threads a frame's positions use at most

double solve_ellipse(double mean_anomaly, double e) {
  double m = std::remainder(mean_anomaly, 2 * PI);
  double big_e = e < 0.8 ? m : (m < 0 ? -PI : PI);
  for (int i = 0; i < 60; ++i) {
    double step = (big_e - e * std::sin(big_e) - m) / (1 - e * std::cos(big_e));
    big_e -= step;
    if (std::fabs(step) < 1e-14) break;
  }
  return big_e;
}

double solve_hyperbola(double mean_anomaly, double e) {
  double m = mean_anomaly;
  double h = m < 0 ? -std::log(1.8 - 2 * m / e) : std::log(1.8 + 2 * m / e);
  for (int i = 0; i < 100; ++i) {
    double step = (e * std::sinh(h) - h - m) / (e * std::cosh(h) - 1);
    h -= step;
    if (std::fabs(step) < 1e-14 * std::max(1.0, std::fabs(h))) break;
  }
  return h;
}

// From the J2000 ecliptic to the ICRS equator.
void to_equator(const double ecliptic[3], double out[3]) {
  double c = std::cos(OBLIQUITY_J2000), s = std::sin(OBLIQUITY_J2000);
  out[0] = ecliptic[0];
  out[1] = c * ecliptic[1] - s * ecliptic[2];
  out[2] = s * ecliptic[1] + c * ecliptic[2];
}

// The vector from the observer to the body seen at time t - light time, iterated to convergence.
void light_time_vector(const PreparedOrbit& orbit, const ObserverPlace& observer, double geo[3]) {
  double tau = 0;
  for (int i = 0; i < 4; ++i) {
    double helio[3];
    heliocentric_position(orbit, observer.mjd_tt - tau, helio);
    for (int k = 0; k < 3; ++k) geo[k] = helio[k] - observer.position_au[k];
    double next = std::sqrt(geo[0] * geo[0] + geo[1] * geo[1] + geo[2] * geo[2]) / LIGHT_AU_PER_DAY;
    if (std::fabs(next - tau) < 1e-10) break;
    tau = next;
  }
}

SkyPlace place_of(const double geo[3]) {
  SkyPlace place;
  double r = std::sqrt(geo[0] * geo[0] + geo[1] * geo[1] + geo[2] * geo[2]);
  double ra = std::atan2(geo[1], geo[0]) / DEG;
  place.ra_deg = ra < 0 ? ra + 360.0 : ra;
  place.dec_deg = std::asin(std::clamp(geo[2] / r, -1.0, 1.0)) / DEG;
  place.distance_au = r;
  return place;
}

// The bodies [from, to) near the direction `centre`, first without light time.
void search_part(const std::vector<PreparedOrbit>& orbits, const ObserverPlace& observer,
                 const double centre[3], double cut_cos, double radius_deg, double ra_deg, double dec_deg,
                 size_t from, size_t to, std::vector<BodyInField>* found) {
  for (size_t n = from; n < to; ++n) {
    double helio[3], geo[3];
    heliocentric_position(orbits[n], observer.mjd_tt, helio);
    for (int k = 0; k < 3; ++k) geo[k] = helio[k] - observer.position_au[k];
    double r = std::sqrt(geo[0] * geo[0] + geo[1] * geo[1] + geo[2] * geo[2]);
    if (geo[0] * centre[0] + geo[1] * centre[1] + geo[2] * centre[2] < cut_cos * r) continue;
    light_time_vector(orbits[n], observer, geo);
    SkyPlace place = place_of(geo);
    double c =
        std::sin(place.dec_deg * DEG) * std::sin(dec_deg * DEG) +
        std::cos(place.dec_deg * DEG) * std::cos(dec_deg * DEG) * std::cos((place.ra_deg - ra_deg) * DEG);
    if (c >= std::cos(radius_deg * DEG)) found->push_back({static_cast<uint32_t>(n), place});
  }
}

}  // namespace

PreparedOrbit prepare_orbit(const OrbitElements& elements) {
  PreparedOrbit orbit;
  double e = elements.eccentricity == 1.0 ? 1.0 + 1e-9 : elements.eccentricity;
  double a = e < 1 ? elements.perihelion_au / (1 - e) : elements.perihelion_au / (e - 1);  // |a|
  double w = elements.perihelion_arg_deg * DEG, node = elements.node_deg * DEG;
  double inc = elements.inclination_deg * DEG;
  double cw = std::cos(w), sw = std::sin(w), cn = std::cos(node), sn = std::sin(node);
  double ci = std::cos(inc), si = std::sin(inc);
  double p[3] = {cw * cn - sw * sn * ci, cw * sn + sw * cn * ci, sw * si};
  double q[3] = {-sw * cn - cw * sn * ci, -sw * sn + cw * cn * ci, cw * si};
  double b = a * std::sqrt(std::fabs(1 - e * e));
  for (int k = 0; k < 3; ++k) {
    p[k] *= a;
    q[k] *= b;
  }
  to_equator(p, orbit.p_au);
  to_equator(q, orbit.q_au);
  orbit.eccentricity = e;
  orbit.mean_motion = GAUSS_K / (a * std::sqrt(a));
  orbit.mean_anomaly0 = elements.mean_anomaly_deg * DEG;
  orbit.epoch_mjd_tt = elements.epoch_mjd_tt;
  return orbit;
}

std::vector<PreparedOrbit> prepare_orbits(const std::vector<OrbitElements>& bodies) {
  std::vector<PreparedOrbit> orbits;
  orbits.reserve(bodies.size());
  for (const OrbitElements& body : bodies) orbits.push_back(prepare_orbit(body));
  return orbits;
}

void heliocentric_position(const PreparedOrbit& orbit, double mjd_tt, double out_au[3]) {
  double m = orbit.mean_anomaly0 + orbit.mean_motion * (mjd_tt - orbit.epoch_mjd_tt);
  double e = orbit.eccentricity, x = 0, y = 0;
  if (e < 1) {
    double big_e = solve_ellipse(m, e);
    x = std::cos(big_e) - e;
    y = std::sin(big_e);
  } else {
    double h = solve_hyperbola(m, e);
    x = e - std::cosh(h);
    y = std::sinh(h);
  }
  for (int k = 0; k < 3; ++k) out_au[k] = x * orbit.p_au[k] + y * orbit.q_au[k];
}

bool parse_site(const std::string& text, Site* site, std::string* error) {
  double lon = 0, lat = 0, height = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%lf,%lf,%lf%n", &lon, &lat, &height, &used) != 3 ||
      static_cast<size_t>(used) != text.size() || !std::isfinite(lon) || !std::isfinite(lat) ||
      !std::isfinite(height)) {
    *error = "--site wants LON,LAT,HEIGHT (degrees east, degrees north, metres), not \"" + text + "\"";
    return false;
  }
  if (lon < -180 || lon > 360 || lat < -90 || lat > 90 || height < -500 || height > 100000) {
    *error = "--site " + text +
             " is not on the Earth (longitude -180..360, latitude -90..90, height -500..100000 m)";
    return false;
  }
  *site = Site{lon, lat, height};
  return true;
}

ObserverPlace observer_at(double mjd_utc, const std::optional<Site>& site) {
  ObserverPlace observer;
  observer.mjd_tt = tt_mjd_from_utc(mjd_utc);
  double heliocentric[2][3], barycentric[2][3];
  eraEpv00(MJD_ZERO, observer.mjd_tt, heliocentric, barycentric);
  for (int k = 0; k < 3; ++k) observer.position_au[k] = heliocentric[0][k];
  if (!site) return observer;
  double terrestrial[3], to_earth[3][3];
  eraGd2gc(1, site->lon_deg * DEG, site->lat_deg * DEG, site->height_m, terrestrial);
  eraC2t06a(MJD_ZERO, observer.mjd_tt, MJD_ZERO, mjd_utc, 0, 0, to_earth);
  for (int k = 0; k < 3; ++k) {
    double sky = 0;
    for (int j = 0; j < 3; ++j) sky += to_earth[j][k] * terrestrial[j];
    observer.position_au[k] += sky / AU_M;
  }
  return observer;
}

SkyPlace body_place(const PreparedOrbit& orbit, const ObserverPlace& observer) {
  double geo[3];
  light_time_vector(orbit, observer, geo);
  return place_of(geo);
}

std::vector<BodyInField> bodies_near(const std::vector<PreparedOrbit>& orbits, const ObserverPlace& observer,
                                     double ra_deg, double dec_deg, double radius_deg, int threads) {
  double centre[3] = {std::cos(dec_deg * DEG) * std::cos(ra_deg * DEG),
                      std::cos(dec_deg * DEG) * std::sin(ra_deg * DEG), std::sin(dec_deg * DEG)};
  double cut_cos = std::cos(std::min(180.0, radius_deg + NEAR_FIELD_DEG) * DEG);
  int count = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
  count = std::clamp(count, 1, MAX_THREADS);
  if (orbits.size() < 20000) count = 1;
  std::vector<std::vector<BodyInField>> parts(static_cast<size_t>(count));
  std::vector<std::thread> workers;
  size_t share = (orbits.size() + static_cast<size_t>(count) - 1) / static_cast<size_t>(count);
  for (size_t t = 0; t < parts.size(); ++t) {
    size_t from = std::min(orbits.size(), t * share), to = std::min(orbits.size(), from + share);
    auto job = [&, t, from, to] {
      search_part(orbits, observer, centre, cut_cos, radius_deg, ra_deg, dec_deg, from, to, &parts[t]);
    };
    if (t + 1 == parts.size())
      job();
    else
      workers.emplace_back(job);
  }
  for (std::thread& worker : workers) worker.join();
  std::vector<BodyInField> found;
  for (const auto& part : parts) found.insert(found.end(), part.begin(), part.end());
  return found;
}
