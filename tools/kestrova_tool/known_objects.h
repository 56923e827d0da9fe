// Which detections are known minor planets: a detection (a position on the
// sky at a time) or a tracklet (detections of one object at several times)
// is a known body when the body's place at each detection's time is within
// KNOWN_RADIUS_ARCSEC of it, so a body that is near but moves otherwise is
// not taken. Also the list of bodies in a frame's field at a time.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tools/kestrova_tool/ephemeris.h"
#include "tools/kestrova_tool/sky_wcs.h"

// How near a body must be to every detection, arc-seconds.
constexpr double KNOWN_RADIUS_ARCSEC = 10.0;

// A position measured on a frame.
struct SkyDetection {
  double ra_deg = 0, dec_deg = 0;  // ICRS
  double mjd_utc = 0;              // mid-exposure
};

// Detections of one object, one a frame (a mover of a pair has two).
using SkyTracklet = std::vector<SkyDetection>;

// A tracklet's known body.
struct KnownObject {
  int body = -1;             // index into the orbits, -1 when none
  double offset_arcsec = 0;  // the largest distance from a detection to the body's place then
};

// A circle on the sky.
struct SkyCircle {
  double ra_deg = 0, dec_deg = 0;  // centre, ICRS
  double radius_deg = 0;           // radius
};

// The circle about a frame of `width` x `height` pixels: centred on its
// middle pixel, through its farthest corner; false where the system gives no sky there.
bool frame_circle(const SkyWcs& sky, int width, int height, SkyCircle* circle);
// The bodies within `field` at `mjd_utc`, in the orbits' order.
std::vector<BodyInField> bodies_in_field(const std::vector<PreparedOrbit>& orbits, const SkyCircle& field,
                                         double mjd_utc, const std::optional<Site>& site, int threads);
// The lines for standard error naming the bodies in a field at a time:
// "known bodies in the field at 2022-08-20T03:00:00: 2", then one line a
// body with its place and distance, "  6 Hebe (A847 NA)  101.165772 +13.097955  1.912 au".
std::string field_bodies_text(const std::vector<OrbitElements>& bodies,
                              const std::vector<BodyInField>& in_field, double mjd_utc);
// For each tracklet, the known body whose places fit all its detections
// (the nearest when several do).
std::vector<KnownObject> identify_known(const std::vector<PreparedOrbit>& orbits,
                                        const std::vector<SkyTracklet>& tracklets,
                                        const std::optional<Site>& site, int threads);
