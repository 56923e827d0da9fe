// Reports of astrometry to send to the Minor Planet Center, from plain
// structures: the pipe-separated form of the Astrometry Data Exchange
// Standard (ADES PSV) and the older 80-column form with its header lines
// (COD, OBS, MEA, TEL, NET, ACK). Times are mid-exposure UTC, positions
// ICRS degrees as measured. Every object needs at least
// MIN_REPORT_OBSERVATIONS observations; text fields may not hold what
// would change a report's layout (control characters, '|').
#pragma once
#include <cmath>
#include <string>
#include <vector>

// Observations of one object a report needs at least.
constexpr int MIN_REPORT_OBSERVATIONS = 3;

// Who observed, where, with what.
struct ReportHeader {
  std::string station;    // the observatory code, 3 letters or digits ("J95")
  std::string observer;   // observers' names ("J. Smith, A. Jones")
  std::string measurer;   // who measured the frames
  std::string telescope;  // as the TEL line has it ("0.41-m f/6.3 Schmidt-Cassegrain + CCD")
  std::string
      catalogue;    // the reference catalogue of the astrometry (ADES astCat and the NET line), may be empty
  std::string ack;  // the subject acknowledged (ACK line), may be empty
};

// One measured position of an object.
struct ReportObservation {
  std::string number;              // a numbered body's number ("433"), empty when none
  std::string provisional;         // its provisional designation ("2021 AB12"), empty when none
  std::string temporary;           // the observer's name for a new object: letters and digits, at most 7
  double mjd_utc = 0;              // mid-exposure
  double ra_deg = 0, dec_deg = 0;  // ICRS
  double mag = NAN;                // magnitude, NaN when not measured
  std::string band;                // its band ("V", "R", "G"), empty when unknown
};

// The identity of a known body from its name in an orbits file: "1 Ceres (A801 AA)" and
// "(1) Ceres" are numbered, "2021 AB12" is provisional; false when it is neither.
bool identity_from_designation(const std::string& designation, ReportObservation* observation);
// The band letter of a report for a FITS FILTER value: V, B, R, I, U (also
// "Rc", "Ic", "Johnson V"); g, r, i, z, y, w of the Sloan and Pan-STARRS
// systems ("r'", "sloan_r", "SDSS r"); C for clear, luminance or none;
// empty for a filter it does not know (the magnitude is then reported without a band).
std::string band_of_filter(const std::string& filter);
// ADES PSV text; false with the reason (an object with too few observations, a bad field).
bool write_ades_psv(const ReportHeader& header, const std::vector<ReportObservation>& observations,
                    std::string* text, std::string* error);
// The 80-column text with its header lines; false with the reason.
bool write_mpc80(const ReportHeader& header, const std::vector<ReportObservation>& observations,
                 std::string* text, std::string* error);
// The packed forms of the 80-column columns 1-5 and 6-12; false when the input is no number or designation.
bool pack_number(const std::string& number, std::string* packed);
bool pack_provisional(const std::string& provisional, std::string* packed);
