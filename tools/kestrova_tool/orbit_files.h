// Orbital elements of minor planets from the two files observers have: the
// Minor Planet Center's MPCORB format (fixed columns, one body a line, also
// gzip'ed) and the JSON list of the Small-Body Database that a planetarium's
// data ships (one object: "fields" names the columns, "data" holds a row of
// strings per body). Elements are heliocentric, on the ecliptic and equinox
// of J2000. A line or row that cannot be a body is skipped and counted;
// every size the file claims or holds is bounded before it is used.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "tools/kestrova_tool/host_files.h"

// One body's osculating elements.
struct OrbitElements {
  std::string designation;        // the file's readable name ("1 Ceres (A801 AA)", "2021 AB12")
  double epoch_mjd_tt = 0;        // when the elements hold, MJD in TT
  double mean_anomaly_deg = 0;    // at the epoch (for e >= 1: n (t - T), n from |a|)
  double perihelion_arg_deg = 0;  // argument of perihelion
  double node_deg = 0;            // longitude of the ascending node
  double inclination_deg = 0;     // to the ecliptic
  double eccentricity = 0;        // 0 <= e
  double semi_major_au = 0;       // a; negative for a hyperbolic orbit
  double perihelion_au = 0;       // q = a (1 - e)
  double h_mag = 99;              // absolute magnitude H (99 when the file has none)
  double g_slope = 0.15;          // slope parameter G
};

// The bodies of a file and what was skipped.
struct OrbitList {
  std::vector<OrbitElements> bodies;  // in the file's order
  size_t damaged = 0;                 // lines (or JSON rows) skipped as no body
  size_t first_damaged = 0;           // line (or row) number of the first, counted from 1; 0 when none
  bool json = false;                  // rows of the JSON list rather than lines
};

// Largest orbits file read, after decompression, in bytes.
constexpr size_t MAX_ORBITS_BYTES = size_t{1} << 30;
// Most bodies read from one file.
constexpr size_t MAX_ORBIT_BODIES = 5000000;

// Reads bodies from a file's bytes: gzip'ed or not, MPCORB or the JSON
// list, told apart by their first bytes. False with "PATH: reason" when the
// file holds no bodies at all or cannot be read as either form.
bool parse_orbits(const Bytes& bytes, const std::string& path, OrbitList* list, std::string* error);
// The same for a file on the host.
bool read_orbits_file(const std::string& path, OrbitList* list, std::string* error);
// "PATH: 7099 bodies" and, when lines were skipped, "; 3 damaged lines skipped (the first is line 12)".
std::string orbits_summary(const std::string& path, const OrbitList& list);

// The MJD (UTC or TT alike) of a packed MPC epoch such as "K2232"; false when it is none.
bool unpack_epoch(const std::string& packed, double* mjd);
