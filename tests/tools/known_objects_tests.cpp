// Tests of known-object matching: tracklets and single detections on the
// places of real bodies (their elements from the planetarium's list) are
// named, a detection too far or a tracklet moving otherwise is not, the
// nearer of two close bodies wins, and the bodies of a frame's field.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "tools/kestrova_tool/known_objects.h"

namespace {

OrbitElements body(const char* name, double e, double a, double i, double node, double peri, double ma) {
  OrbitElements b;
  b.designation = name;
  b.epoch_mjd_tt = 59800;
  b.eccentricity = e;
  b.semi_major_au = a;
  b.perihelion_au = a * (1 - e);
  b.inclination_deg = i;
  b.node_deg = node;
  b.perihelion_arg_deg = peri;
  b.mean_anomaly_deg = ma;
  return b;
}

// Ceres, Eros, and a twin of Ceres a little behind it on its orbit.
std::vector<PreparedOrbit> orbits() {
  return prepare_orbits({body("1 Ceres", .07863575691875528, 2.766619044655007, 10.58679512153367,
                              80.2664361119415, 73.53162522557164, 334.3271698971151),
                         body("433 Eros", .2227328427416296, 1.4581505451557, 10.82795835269297,
                              304.2910556026917, 178.9325148860407, 358.8212586092838),
                         body("Ceres twin", .07863575691875528, 2.766619044655007, 10.58679512153367,
                              80.2664361119415, 73.53162522557164, 334.3271698971151 - 0.004)});
}

// A detection `east`, `north` arc-seconds from the body's place at `mjd`.
SkyDetection near(const PreparedOrbit& orbit, double mjd, double east, double north) {
  SkyPlace place = body_place(orbit, observer_at(mjd, std::nullopt));
  return {place.ra_deg + east / 3600 / std::cos(place.dec_deg * M_PI / 180), place.dec_deg + north / 3600,
          mjd};
}

TEST(KnownObjects, TrackletsOnABodysPlacesAreNamedAndOthersAreNot) {
  std::vector<PreparedOrbit> all = orbits();
  const PreparedOrbit &ceres = all[0], &eros = all[1], &twin = all[2];
  double t = 59830.1, hour = 1.0 / 24;
  SkyDetection start = near(ceres, t, 1, 1);
  SkyDetection back_in_an_hour = {2 * start.ra_deg - near(ceres, t + hour, 0, 0).ra_deg,
                                  2 * start.dec_deg - near(ceres, t + hour, 0, 0).dec_deg, t + hour};
  struct Case {
    const char* what;      // the case
    SkyTracklet tracklet;  // detections
    int body;              // the body named, -1 for none
  };
  const std::vector<Case> cases = {
      {"three frames on Ceres, 3 arcsec off",
       {near(ceres, t, 3, 0), near(ceres, t + hour, 0, -3), near(ceres, t + 2 * hour, 2, 2)},
       0},
      {"one detection 8 arcsec from Eros", {near(eros, t, 0, 8)}, 1},
      {"one detection 15 arcsec from Eros", {near(eros, t, 15, 0)}, -1},
      {"a mover of a pair on the twin's places", {near(twin, t, -1, 0), near(twin, t + 3 * hour, 1, 0)}, 2},
      {"on Ceres first, then moving the other way", {start, back_in_an_hour}, -1},
      {"Ceres's place a day later", {near(ceres, t + 1, 0, 0), near(ceres, t, 0, 0)}, 0},
      {"no detections", {}, -1},
  };
  std::vector<SkyTracklet> tracklets;
  for (const Case& c : cases) tracklets.push_back(c.tracklet);
  std::vector<KnownObject> known = identify_known(all, tracklets, std::nullopt, 2);
  ASSERT_EQ(known.size(), cases.size());
  for (size_t n = 0; n < cases.size(); ++n) {
    EXPECT_EQ(known[n].body, cases[n].body) << cases[n].what;
    if (cases[n].body >= 0) {
      EXPECT_LE(known[n].offset_arcsec, KNOWN_RADIUS_ARCSEC) << cases[n].what;
    }
  }
  EXPECT_NEAR(known[0].offset_arcsec, 3.0, 0.01);
}

TEST(KnownObjects, TheBodiesOfAFrame) {
  // Given a 1600 x 1200 frame of 1.6 arcsec pixels pointed at Ceres's place
  std::vector<PreparedOrbit> all = orbits();
  double t = 59830.1;
  SkyPlace ceres = body_place(all[0], observer_at(t, std::nullopt));
  char text[4096];
  std::snprintf(text, sizeof text, "%-80s%-80s%-80s%-80s%-80s%-80s%-80s%-80s%-80s", "CTYPE1  = 'RA---TAN'",
                "CTYPE2  = 'DEC--TAN'", "CRPIX1  = 800.5", "CRPIX2  = 600.5",
                (std::string("CRVAL1  = ") + std::to_string(ceres.ra_deg + 0.1)).c_str(),
                (std::string("CRVAL2  = ") + std::to_string(ceres.dec_deg)).c_str(),
                "CDELT1  = -4.4444444444e-4", "CDELT2  = 4.4444444444e-4", "END");
  SkyWcs sky;
  std::string error;
  ASSERT_TRUE(wcs_from_header(text, "frame", &sky, &error)) << error;
  // When its circle and the bodies in it are taken
  SkyCircle field;
  ASSERT_TRUE(frame_circle(sky, 1600, 1200, &field));
  EXPECT_NEAR(field.ra_deg, ceres.ra_deg + 0.1, 1e-6);
  EXPECT_NEAR(field.radius_deg, std::hypot(800, 600) * 1.6 / 3600, 1e-3);
  std::vector<BodyInField> in = bodies_in_field(all, field, t, std::nullopt, 1);
  // Then Ceres and its twin are in it and Eros is not; ten days later Ceres has left
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0].body, 0u);
  EXPECT_EQ(in[1].body, 2u);
  for (const BodyInField& b : in)
    EXPECT_LE(separation_arcsec(b.place.ra_deg, b.place.dec_deg, field.ra_deg, field.dec_deg),
              field.radius_deg * 3600);
  for (const BodyInField& b : bodies_in_field(all, field, t + 10, std::nullopt, 1)) EXPECT_NE(b.body, 0u);
  // And the list for standard error names them with their places
  std::vector<OrbitElements> names(3);
  names[0].designation = "1 Ceres";
  names[2].designation = "Ceres twin";
  std::string listed = field_bodies_text(names, in, t);
  char ceres_line[128];
  std::snprintf(ceres_line, sizeof ceres_line, "  1 Ceres  %.6f %+.6f  %.3f au\n", in[0].place.ra_deg,
                in[0].place.dec_deg, in[0].place.distance_au);
  EXPECT_EQ(listed.rfind("known bodies in the field at 2022-09-08T02:24:00: 2\n  1 Ceres  ", 0), 0u)
      << listed;
  EXPECT_NE(listed.find(ceres_line), std::string::npos) << listed;
  EXPECT_NE(listed.find("\n  Ceres twin  "), std::string::npos) << listed;
}

}  // namespace
