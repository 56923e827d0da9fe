// Calendar work is ERFA's (eraDtf2d, eraD2dtf, eraUtctai, eraTaitt), which
// know the length of days with a leap second.
#include "tools/kestrova_tool/sky_time.h"

#include <erfa.h>

#include <cmath>
#include <cstdio>

#include "tools/kestrova_tool/fits_cards.h"

namespace {

constexpr double MJD_ZERO = 2400000.5;  // Julian Date of MJD 0

}  // namespace

bool utc_mjd_from_iso(const std::string& text, double* mjd_utc) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, used = 0;
  double second = 0;
  std::string t = text;
  if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) t.pop_back();
  if (t.size() > 40) return false;
  bool whole = std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) == 3 &&
               static_cast<size_t>(used) == t.size();
  if (!whole) {
    char sep = 0;
    used = 0;
    if (std::sscanf(t.c_str(), "%4d-%2d-%2d%c%2d:%2d:%lf%n", &year, &month, &day, &sep, &hour, &minute,
                    &second, &used) != 7 ||
        static_cast<size_t>(used) != t.size() || (sep != 'T' && sep != ' ') || !(second >= 0 && second < 61))
      return false;
  }
  double d1 = 0, d2 = 0;
  if (year < 1000 || eraDtf2d("UTC", year, month, day, hour, minute, second, &d1, &d2) != 0) return false;
  *mjd_utc = (d1 - MJD_ZERO) + d2;
  return true;
}

std::string iso_from_utc_mjd(double mjd_utc, int decimals) {
  int year = 0, month = 0, day = 0, hms[4] = {};
  if (!std::isfinite(mjd_utc) || decimals < 0 || decimals > 9 ||
      eraD2dtf("UTC", decimals, MJD_ZERO, mjd_utc, &year, &month, &day, hms) < 0 || year < 0 || year > 9999)
    return "";
  char text[48];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hms[0], hms[1],
                        hms[2]);
  if (decimals > 0) std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%0*d", decimals, hms[3]);
  return text;
}

double tt_mjd_from_utc(double mjd_utc) {
  double tai1 = 0, tai2 = 0, tt1 = 0, tt2 = 0;
  if (eraUtctai(MJD_ZERO, mjd_utc, &tai1, &tai2) < 0 || eraTaitt(tai1, tai2, &tt1, &tt2) != 0)
    return mjd_utc + 69.184 / 86400.0;
  return (tt1 - MJD_ZERO) + tt2;
}

bool frame_mid_exposure(const std::string& header_cards, FrameTime* time, std::string* error) {
  std::string scale = card_value(header_cards, "TIMESYS").value_or("UTC");
  if (scale != "UTC" && scale != "UT") {
    *error = "the header's times are in " + scale + " (TIMESYS); only UTC times are read";
    return false;
  }
  std::optional<double> exposure = card_real(header_cards, "EXPTIME");
  double half_day = exposure && *exposure > 0 ? *exposure / 2 / 86400 : 0;
  std::string plus = exposure && *exposure > 0 ? " + EXPTIME / 2" : " (no EXPTIME: the start)";
  for (const char* key : {"DATE-AVG", "DATE-OBS"}) {
    std::optional<std::string> text = card_value(header_cards, key);
    if (!text) continue;
    if (!utc_mjd_from_iso(*text, &time->mjd_utc)) {
      *error = std::string("the header's ") + key + " \"" + *text + "\" is no ISO 8601 date";
      return false;
    }
    bool mid = std::string(key) == "DATE-AVG";
    time->mjd_utc += mid ? 0 : half_day;
    time->source = mid ? key : key + plus;
    return true;
  }
  for (const char* key : {"MJD-AVG", "MJD-OBS"}) {
    std::optional<double> mjd = card_real(header_cards, key);
    if (!mjd) continue;
    bool mid = std::string(key) == "MJD-AVG";
    time->mjd_utc = *mjd + (mid ? 0 : half_day);
    time->source = mid ? key : key + plus;
    return true;
  }
  *error = "the header has no time of the exposure (DATE-OBS, DATE-AVG, MJD-OBS)";
  return false;
}
