// Tests of the ephemeris: geocentric astrometric places against
// python3-ephem's a_ra/a_dec for real bodies of the planetarium's list at
// times within 60 days of their epoch (tests/tools/data/ephem, made by
// make_ephem_fixture.py), the shift a site on the Earth makes against
// ephem's topocentric places, two-body motion for every kind of orbit, and
// the search of a whole list near a field against a search body by body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kestrova_tool/ephemeris.h"
#include "tools/kestrova_tool/sky_wcs.h"

namespace {

// One row of the fixture.
struct EphemRow {
  OrbitElements elements;            // the body
  double utc_mjd;                    // the time
  double ra_deg, dec_deg;            // ephem's a_ra and a_dec
  bool has_shift;                    // the row has a topocentric shift
  double east_arcsec, north_arcsec;  // ephem's topocentric minus geocentric place
};

std::vector<EphemRow> fixture() {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "data/ephem/positions.tsv");
  std::string line;
  std::getline(in, line);
  std::vector<EphemRow> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
    if (f.size() != 13) continue;
    EphemRow row{};
    OrbitElements& e = row.elements;
    e.designation = f[0];
    e.epoch_mjd_tt = std::stod(f[1]);
    e.eccentricity = std::stod(f[2]);
    e.semi_major_au = std::stod(f[3]);
    e.perihelion_au = e.semi_major_au * (1 - e.eccentricity);
    e.inclination_deg = std::stod(f[4]);
    e.node_deg = std::stod(f[5]);
    e.perihelion_arg_deg = std::stod(f[6]);
    e.mean_anomaly_deg = std::stod(f[7]);
    row.utc_mjd = std::stod(f[8]);
    row.ra_deg = std::stod(f[9]);
    row.dec_deg = std::stod(f[10]);
    row.has_shift = f[11] != "-";
    if (row.has_shift) {
      row.east_arcsec = std::stod(f[11]);
      row.north_arcsec = std::stod(f[12]);
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(Ephemeris, GeocentricPlacesAgreeWithEphemWithinTwoArcSeconds) {
  // ephem does not follow two-body motion on near-parabolic ellipses (its
  // place of a body of e 0.994 is 40" to 60" from the two-body place, which
  // the energy test below checks): those rows are left out.
  std::vector<EphemRow> rows = fixture();
  ASSERT_GE(rows.size(), 40u);
  double worst = 0;
  size_t compared = 0;
  for (const EphemRow& row : rows) {
    if (row.elements.eccentricity >= 0.98) continue;
    ++compared;
    PreparedOrbit orbit = prepare_orbit(row.elements);
    SkyPlace place = body_place(orbit, observer_at(row.utc_mjd, std::nullopt));
    double off = separation_arcsec(place.ra_deg, place.dec_deg, row.ra_deg, row.dec_deg);
    worst = std::max(worst, off);
    EXPECT_LT(off, 2.0) << row.elements.designation << " at MJD " << row.utc_mjd;
  }
  EXPECT_GE(compared, 40u);
  std::printf("worst geocentric difference from ephem: %.3f arcsec over %zu places\n", worst, compared);
}

TEST(Ephemeris, ASiteShiftsThePlaceAsEphemsTopocentricPlace) {
  Site site{10.5, 47.25, 512.0};
  int checked = 0;
  double worst = 0;
  for (const EphemRow& row : fixture()) {
    if (!row.has_shift) continue;
    PreparedOrbit orbit = prepare_orbit(row.elements);
    SkyPlace geo = body_place(orbit, observer_at(row.utc_mjd, std::nullopt));
    SkyPlace topo = body_place(orbit, observer_at(row.utc_mjd, site));
    double east = std::remainder(topo.ra_deg - geo.ra_deg, 360.0) * std::cos(geo.dec_deg * M_PI / 180) * 3600;
    double north = (topo.dec_deg - geo.dec_deg) * 3600;
    worst = std::max({worst, std::fabs(east - row.east_arcsec), std::fabs(north - row.north_arcsec)});
    EXPECT_NEAR(east, row.east_arcsec, 0.3) << row.elements.designation << " at MJD " << row.utc_mjd;
    EXPECT_NEAR(north, row.north_arcsec, 0.3) << row.elements.designation << " at MJD " << row.utc_mjd;
    ++checked;
  }
  EXPECT_GE(checked, 10);
  std::printf("worst topocentric shift difference from ephem: %.3f arcsec over %d places\n", worst, checked);
}

TEST(Ephemeris, TwoBodyMotionKeepsTheEnergyOfEveryKindOfOrbit) {
  // Given orbits from a circle to a hyperbola, at mean anomalies near and far from perihelion
  const double ks = 0.01720209895;
  for (double e : {0.0, 0.3, 0.97, 0.9995, 1.0005, 1.4, 6.0}) {
    for (double m_deg : {0.0, 1e-3, 2.0, 95.0, -170.0, 359.0}) {
      OrbitElements elements;
      elements.eccentricity = e;
      elements.perihelion_au = 1.3;
      elements.semi_major_au = 1.3 / (1 - e);
      elements.inclination_deg = 33;
      elements.node_deg = 120;
      elements.perihelion_arg_deg = 250;
      elements.mean_anomaly_deg = m_deg;
      elements.epoch_mjd_tt = 60000;
      PreparedOrbit orbit = prepare_orbit(elements);
      // When the position is taken at the epoch and a short step (for the distance) either side
      double r0[3], r1[3], r2[3];
      heliocentric_position(orbit, 60000, r1);
      double r = std::sqrt(r1[0] * r1[0] + r1[1] * r1[1] + r1[2] * r1[2]), v2 = 0;
      double h = 0.01 * r * std::sqrt(r);
      heliocentric_position(orbit, 60000 - h, r0);
      heliocentric_position(orbit, 60000 + h, r2);
      for (int k = 0; k < 3; ++k) v2 += std::pow((r2[k] - r0[k]) / (2 * h), 2);
      // Then the speed is that of the vis-viva law, and at perihelion the distance is q
      double expected = ks * ks * (2 / r - 1 / elements.semi_major_au);
      EXPECT_NEAR(v2 / expected, 1.0, 1e-6) << "e " << e << " M " << m_deg;
      if (m_deg == 0) {
        EXPECT_NEAR(r, 1.3, 1e-12) << "e " << e;
      }
    }
  }
}

TEST(Ephemeris, TheSearchNearAFieldFindsWhatABodyByBodySearchFinds) {
  // Given the planetarium's list where installed (else the fixture's bodies)
  std::vector<OrbitElements> bodies;
  OrbitList list;
  std::string error;
  if (read_orbits_file("/usr/share/kstars/asteroids.dat", &list, &error)) bodies = list.bodies;
  for (const EphemRow& row : fixture()) bodies.push_back(row.elements);
  std::vector<PreparedOrbit> orbits = prepare_orbits(bodies);
  ObserverPlace observer = observer_at(59830.25, Site{-70.7, -30.2, 2200});
  // When fields around a few bodies, and a wide one, are searched with one thread and with four
  struct Field {
    double ra_deg, dec_deg, radius_deg;  // the circle
  };
  std::vector<Field> fields = {{0, 0, 30}, {200, -60, 12}};
  for (size_t n : {size_t{0}, bodies.size() / 3, bodies.size() - 1}) {
    SkyPlace place = body_place(orbits[n], observer);
    fields.push_back({place.ra_deg, place.dec_deg, 0.75});
  }
  for (const Field& field : fields) {
    std::vector<uint32_t> expected;
    for (size_t n = 0; n < orbits.size(); ++n) {
      SkyPlace place = body_place(orbits[n], observer);
      if (separation_arcsec(place.ra_deg, place.dec_deg, field.ra_deg, field.dec_deg) <=
          field.radius_deg * 3600)
        expected.push_back(static_cast<uint32_t>(n));
    }
    for (int threads : {1, 4}) {
      std::vector<BodyInField> found =
          bodies_near(orbits, observer, field.ra_deg, field.dec_deg, field.radius_deg, threads);
      // Then the same bodies are found, in the list's order, at the places a body-by-body search gives
      std::vector<uint32_t> indices;
      for (const BodyInField& b : found) indices.push_back(b.body);
      EXPECT_EQ(indices, expected) << field.ra_deg << " " << field.dec_deg << " threads " << threads;
      for (const BodyInField& b : found) {
        SkyPlace place = body_place(orbits[b.body], observer);
        EXPECT_LT(separation_arcsec(place.ra_deg, place.dec_deg, b.place.ra_deg, b.place.dec_deg), 1e-6);
      }
    }
    EXPECT_FALSE(expected.empty() && field.radius_deg < 1) << "the field around a body holds it";
  }
}

TEST(Ephemeris, SitesAreReadOrRefusedWithTheReason) {
  Site site;
  std::string error;
  ASSERT_TRUE(parse_site("-70.73,-30.24,2207", &site, &error)) << error;
  EXPECT_DOUBLE_EQ(site.lon_deg, -70.73);
  EXPECT_DOUBLE_EQ(site.lat_deg, -30.24);
  EXPECT_DOUBLE_EQ(site.height_m, 2207);
  for (const char* bad :
       {"", "10,20", "10,20,30,40", "10;20;30", "10,95,0", "nan,1,1", "10,20,1e9", "1,2,3x"}) {
    EXPECT_FALSE(parse_site(bad, &site, &error)) << bad;
    EXPECT_NE(error.find("--site"), std::string::npos) << error;
  }
}

}  // namespace
