#include "tools/kestrova_tool/frame_times.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double SECONDS_PER_DAY = 86400.0;
constexpr double MJD_OF_1970 = 40587.0;  // Modified Julian Date of 1970-01-01T00:00:00

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar.
long long days_from_civil(long long y, int m, int d) {
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(long long z, long long* y, int* m, int* d) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

// `count` digits at `at` as a number; false when they are not all digits.
bool digits(const std::string& text, size_t at, int count, int* value) {
  if (at + count > text.size()) return false;
  *value = 0;
  for (int i = 0; i < count; ++i) {
    char c = text[at + i];
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + (c - '0');
  }
  return true;
}

// "hh:mm[:ss[.s...]]" from `at` to the end (a final Z allowed) as seconds of the day.
bool parse_clock(const std::string& text, size_t at, double* seconds) {
  int hh, mm, ss = 0;
  if (!digits(text, at, 2, &hh) || at + 2 >= text.size() || text[at + 2] != ':' ||
      !digits(text, at + 3, 2, &mm) || hh > 23 || mm > 59)
    return false;
  size_t end = at + 5;
  double fraction = 0;
  if (end < text.size() && text[end] == ':') {
    if (!digits(text, end + 1, 2, &ss) || ss > 60) return false;
    end += 3;
    if (end < text.size() && text[end] == '.') {
      double unit = 0.1;
      for (++end; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end, unit /= 10)
        fraction += (text[end] - '0') * unit;
    }
  }
  if (end < text.size() && text[end] == 'Z') ++end;
  if (end != text.size()) return false;
  *seconds = hh * 3600.0 + mm * 60.0 + ss + fraction;
  return true;
}

bool header_number(const HeaderValues& header, const char* key, double* value) {
  auto found = header.find(key);
  if (found == header.end()) return false;
  const char* text = found->second.c_str();
  char* end = nullptr;
  *value = std::strtod(text, &end);
  while (end && *end == ' ') ++end;
  return end != text && *end == '\0' && std::isfinite(*value);
}

bool header_iso(const HeaderValues& header, const char* key, double* seconds) {
  auto found = header.find(key);
  return found != header.end() && parse_iso_time(found->second, seconds);
}

}  // namespace

bool parse_iso_time(const std::string& text, double* seconds) {
  int year, month, day;
  if (text.size() < 10 || !digits(text, 0, 4, &year) || text[4] != '-' || !digits(text, 5, 2, &month) ||
      text[7] != '-' || !digits(text, 8, 2, &day) || month < 1 || month > 12 || day < 1 || day > 31)
    return false;
  double clock = 0;
  if (text.size() > 10 && (text[10] != 'T' || !parse_clock(text, 11, &clock))) return false;
  *seconds = static_cast<double>(days_from_civil(year, month, day)) * SECONDS_PER_DAY + clock;
  return true;
}

std::string format_iso_time(double seconds) {
  long long ms = std::llround(seconds * 1000.0);
  long long day = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  long long of_day = ms - day * 86400000;
  long long y;
  int m, d;
  civil_from_days(day, &y, &m, &d);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02lld:%02lld:%02lld.%03lldZ", y, m, d, of_day / 3600000,
                of_day / 60000 % 60, of_day / 1000 % 60, of_day % 1000);
  return text;
}

bool frame_mid_time(const HeaderValues& header, double* seconds, std::string* source) {
  double value = 0, exposure = 0;
  if (!header_number(header, "EXPTIME", &exposure) || exposure < 0) exposure = 0;
  const double half = exposure / 2;
  const std::string plus = exposure > 0 ? " + EXPTIME/2" : "";
  if (header_iso(header, "DATE-AVG", &value)) {
    *source = "DATE-AVG";
  } else if (header_number(header, "MJD-AVG", &value)) {
    value = (value - MJD_OF_1970) * SECONDS_PER_DAY;
    *source = "MJD-AVG";
  } else if (header_iso(header, "DATE-OBS", &value)) {
    auto date = header.find("DATE-OBS");
    double clock = 0;
    auto time = header.find("TIME-OBS");
    if (date->second.size() == 10 && time != header.end() && parse_clock(time->second, 0, &clock)) {
      value += clock;
      *source = "DATE-OBS, TIME-OBS" + plus;
    } else {
      *source = "DATE-OBS" + plus;
    }
    value += half;
  } else if (header_number(header, "MJD-OBS", &value)) {
    value = (value - MJD_OF_1970) * SECONDS_PER_DAY + half;
    *source = "MJD-OBS" + plus;
  } else {
    return false;
  }
  if (!std::isfinite(value)) return false;
  *seconds = value;
  return true;
}
