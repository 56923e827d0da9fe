// Minor planets in a frame: the places of a whole orbits file of about
// 1.4 million bodies at one time near a field of 1.5 degrees (the work
// done per frame), a pair's movers named from them, the preparation of the orbits (once per run), and the
// reading of an MPCORB file of that size from memory. The bodies are the
// planetarium's list (kstars-data) repeated, each copy turned on its orbit
// and about the pole, or generated main-belt orbits where the list is not
// installed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/kestrova_tool/ephemeris.h"
#include "tools/kestrova_tool/known_objects.h"
#include "tools/kestrova_tool/orbit_files.h"

namespace {

constexpr size_t BODIES = 1400000;  // about the Minor Planet Center's whole file

std::vector<OrbitElements> many_bodies() {
  OrbitList list;
  std::string error;
  std::vector<OrbitElements> seeds;
  if (read_orbits_file("/usr/share/kstars/asteroids.dat", &list, &error)) seeds = list.bodies;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<OrbitElements> bodies;
  bodies.reserve(BODIES);
  for (size_t n = 0; bodies.size() < BODIES; ++n) {
    OrbitElements body;
    if (!seeds.empty()) {
      body = seeds[n % seeds.size()];
    } else {
      body.semi_major_au = 2.1 + 1.2 * unit(random);
      body.eccentricity = 0.25 * unit(random);
      body.perihelion_au = body.semi_major_au * (1 - body.eccentricity);
      body.inclination_deg = 20 * unit(random);
      body.epoch_mjd_tt = 60000;
    }
    body.mean_anomaly_deg = std::fmod(body.mean_anomaly_deg + 137.5 * static_cast<double>(n / 7099), 360.0);
    body.node_deg = std::fmod(body.node_deg + 360 * unit(random), 360.0);
    body.perihelion_arg_deg = std::fmod(body.perihelion_arg_deg + 360 * unit(random), 360.0);
    bodies.push_back(body);
  }
  return bodies;
}

const std::vector<OrbitElements>& bodies() {
  static const std::vector<OrbitElements> all = many_bodies();
  return all;
}

// One frame: the bodies within 0.75 degrees of the field's centre (on the ecliptic, where they crowd).
void BM_BodiesNearField(benchmark::State& state) {
  static const std::vector<PreparedOrbit> orbits = prepare_orbits(bodies());
  int threads = static_cast<int>(state.range(0));
  ObserverPlace observer = observer_at(59830.3, std::nullopt);
  size_t found = 0;
  for (auto _ : state) {
    std::vector<BodyInField> near = bodies_near(orbits, observer, 150.0, 12.5, 0.75, threads);
    found = near.size();
    benchmark::DoNotOptimize(near.data());
  }
  state.counters["bodies"] = static_cast<double>(orbits.size());
  state.counters["in_field"] = static_cast<double>(found);
}
BENCHMARK(BM_BodiesNearField)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pair's movers named: 40 tracklets of two detections an hour apart, on bodies of the field and off them.
void BM_IdentifyKnown(benchmark::State& state) {
  static const std::vector<PreparedOrbit> orbits = prepare_orbits(bodies());
  ObserverPlace first = observer_at(59830.3, std::nullopt),
                second = observer_at(59830.3 + 1.0 / 24, std::nullopt);
  std::vector<BodyInField> near = bodies_near(orbits, first, 150.0, 12.5, 0.75, 0);
  std::vector<SkyTracklet> tracklets;
  for (size_t n = 0; n < 40; ++n) {
    if (n % 2 == 0 && n / 2 < near.size()) {
      const PreparedOrbit& orbit = orbits[near[n / 2].body];
      SkyPlace a = body_place(orbit, first), b = body_place(orbit, second);
      tracklets.push_back({{a.ra_deg, a.dec_deg, 59830.3}, {b.ra_deg, b.dec_deg, 59830.3 + 1.0 / 24}});
    } else {
      double ra = 149.5 + 0.025 * static_cast<double>(n), dec = 12.0 + 0.02 * static_cast<double>(n);
      tracklets.push_back({{ra, dec, 59830.3}, {ra + 0.01, dec, 59830.3 + 1.0 / 24}});
    }
  }
  int named = 0;
  for (auto _ : state) {
    std::vector<KnownObject> known = identify_known(orbits, tracklets, std::nullopt, 0);
    named = static_cast<int>(
        std::count_if(known.begin(), known.end(), [](const KnownObject& k) { return k.body >= 0; }));
  }
  state.counters["tracklets"] = static_cast<double>(tracklets.size());
  state.counters["named"] = named;
}
BENCHMARK(BM_IdentifyKnown)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrepareOrbits(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(prepare_orbits(bodies()).data());
  state.counters["bodies"] = static_cast<double>(bodies().size());
}
BENCHMARK(BM_PrepareOrbits)->Unit(benchmark::kMillisecond);

// The bodies as MPCORB lines, columns as the format lays them out.
std::string mpcorb_text() {
  std::string text = "MPCORB\n------\n";
  char line[256];
  for (const OrbitElements& b : bodies()) {
    std::snprintf(
        line, sizeof line,
        "%-7s %5.2f %5.2f K2285 %9.5f  %9.5f  %9.5f  %9.5f  %9.7f %11.8f %11.7f  0 E2024-V47  7330 125 "
        "1801-2024 0.80 M-v 30k MPCLINUX   0000 %-28.28s20241101\n",
        "K21A12B", b.h_mag > 30 ? 15.0 : b.h_mag, 0.15, b.mean_anomaly_deg, b.perihelion_arg_deg, b.node_deg,
        b.inclination_deg, b.eccentricity, 0.2, b.semi_major_au, b.designation.c_str());
    text += line;
  }
  return text;
}

void BM_ReadMpcorb(benchmark::State& state) {
  std::string text = mpcorb_text();
  Bytes bytes(text.begin(), text.end());
  text = {};
  size_t read = 0;
  for (auto _ : state) {
    OrbitList list;
    std::string error;
    if (!parse_orbits(bytes, "MPCORB.DAT", &list, &error)) state.SkipWithError(error.c_str());
    read = list.bodies.size();
  }
  state.counters["bodies"] = static_cast<double>(read);
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_ReadMpcorb)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
