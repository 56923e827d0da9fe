// Where minor planets are on the sky at a time: two-body motion about the
// Sun from each body's osculating elements (Kepler's equation for ellipses,
// near-parabolic ellipses and hyperbolae), turned from the J2000 ecliptic to
// the ICRS equator, seen from the Earth (ERFA's eraEpv00) or from a site on
// it, and corrected for light time: astrometric positions, as catalogue
// stars are, in ICRS degrees. Each body's orbit is prepared once (its
// orientation as two vectors, its mean motion); a frame's positions of a
// whole list are computed in threads, and only bodies near the field get
// the light-time correction.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/kestrova_tool/orbit_files.h"

// A place on the Earth.
struct Site {
  double lon_deg = 0;   // east longitude
  double lat_deg = 0;   // geodetic latitude (WGS84)
  double height_m = 0;  // above the ellipsoid
};

// A body's orbit made ready for fast positions (an exact parabola is taken
// as a hyperbola of e = 1 + 1e-9, which the orbits readers never give).
struct PreparedOrbit {
  double p_au[3] = {};       // |a| times the unit vector to perihelion (ICRS equatorial)
  double q_au[3] = {};       // |a| sqrt(|1 - e^2|) times the unit vector 90 degrees on along the motion
  double eccentricity = 0;   // e
  double mean_motion = 0;    // radians a day
  double mean_anomaly0 = 0;  // radians at the epoch
  double epoch_mjd_tt = 0;   // of the elements
};

// The observer at one time.
struct ObserverPlace {
  double mjd_tt = 0;           // the time, MJD in TT
  double position_au[3] = {};  // heliocentric, ICRS equatorial
};

// A body's astrometric place.
struct SkyPlace {
  double ra_deg = 0, dec_deg = 0;  // ICRS
  double distance_au = 0;          // from the observer, when the light left
};

// A body found near a field.
struct BodyInField {
  uint32_t body = 0;  // index into the prepared list (and the orbits file's bodies)
  SkyPlace place;     // where it is
};

// Speed of light, AU a day.
constexpr double LIGHT_AU_PER_DAY = 173.1446326846693;

PreparedOrbit prepare_orbit(const OrbitElements& elements);
std::vector<PreparedOrbit> prepare_orbits(const std::vector<OrbitElements>& bodies);
// "LON,LAT,HEIGHT" (degrees east, degrees, metres) -> a site; false with the reason.
bool parse_site(const std::string& text, Site* site, std::string* error);
// The Earth's centre, or the site on it, at MJD (UTC) `mjd_utc`.
ObserverPlace observer_at(double mjd_utc, const std::optional<Site>& site);
// The body's heliocentric position (ICRS equatorial, AU) at MJD (TT) `mjd_tt`.
void heliocentric_position(const PreparedOrbit& orbit, double mjd_tt, double out_au[3]);
// The body's place as the observer sees it, light time corrected.
SkyPlace body_place(const PreparedOrbit& orbit, const ObserverPlace& observer);
// Every body within `radius_deg` of (ra_deg, dec_deg), in the list's order,
// computed by `threads` threads (0: as many as the machine has, up to 8).
std::vector<BodyInField> bodies_near(const std::vector<PreparedOrbit>& orbits, const ObserverPlace& observer,
                                     double ra_deg, double dec_deg, double radius_deg, int threads);
