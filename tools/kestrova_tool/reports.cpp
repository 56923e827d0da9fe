// Both writers check the same things first (the header's fields, each
// observation's identity and numbers, three observations of each object),
// then lay out their lines. Numbers are rounded once to the precision a
// field holds, and the rounding carries (59.9996 s of RA is 60.000 s, so
// the minute goes up), so no field shows 60.
#include "tools/kestrova_tool/reports.h"

#include <erfa.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "tools/kestrova_tool/sky_time.h"

namespace {

constexpr double MJD_ZERO = 2400000.5;  // Julian Date of MJD 0
constexpr int MAX_TEXT = 200;           // longest header text

bool refuse(const std::string& reason, std::string* error) {
  *error = reason;
  return false;
}

// Text a line of a report can hold: printable, no '|'.
bool plain_text(const std::string& text) {
  if (text.size() > MAX_TEXT) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '|') return false;
  return true;
}

bool alphanumeric(const std::string& text) {
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return !text.empty();
}

// The name of an observation's object, for grouping and messages.
std::string object_of(const ReportObservation& o) {
  return !o.number.empty() ? o.number : !o.provisional.empty() ? o.provisional : o.temporary;
}

bool check_header(const ReportHeader& h, std::string* error) {
  if (h.station.size() != 3 || !alphanumeric(h.station))
    return refuse("the station code must be 3 letters or digits (--station), not \"" + h.station + "\"",
                  error);
  const std::pair<const char*, const std::string*> texts[] = {{"observer", &h.observer},
                                                              {"measurer", &h.measurer},
                                                              {"telescope", &h.telescope},
                                                              {"catalogue", &h.catalogue},
                                                              {"acknowledgement", &h.ack}};
  for (const auto& [name, text] : texts)
    if (!plain_text(*text))
      return refuse(std::string("the ") + name + " text holds a control character or '|', or is too long",
                    error);
  if (h.observer.empty() || h.measurer.empty() || h.telescope.empty())
    return refuse(
        "a report needs the observer, the measurer and the telescope (--observer, --measurer, --telescope)",
        error);
  return true;
}

bool check_observation(const ReportObservation& o, std::string* error) {
  std::string packed;
  if (!o.number.empty() && !pack_number(o.number, &packed))
    return refuse("\"" + o.number + "\" is no minor planet number", error);
  if (!o.provisional.empty() && !pack_provisional(o.provisional, &packed))
    return refuse("\"" + o.provisional + "\" is no provisional designation", error);
  if (o.number.empty() && o.provisional.empty() && (o.temporary.size() > 7 || !alphanumeric(o.temporary)))
    return refuse(
        "an object's temporary designation must be 1 to 7 letters or digits, not \"" + o.temporary + "\"",
        error);
  if (!std::isfinite(o.ra_deg) || !std::isfinite(o.dec_deg) || o.dec_deg < -90 || o.dec_deg > 90 ||
      iso_from_utc_mjd(o.mjd_utc, 3).empty())
    return refuse("an observation of " + object_of(o) + " has no valid time or position", error);
  if (!plain_text(o.band) || o.band.size() > 1 || (!o.band.empty() && !std::isalpha(o.band[0])))
    return refuse("the band of an observation of " + object_of(o) + " must be one letter", error);
  return true;
}

// The checks both forms make.
bool check_report(const ReportHeader& header, const std::vector<ReportObservation>& observations,
                  std::string* error) {
  if (!check_header(header, error)) return false;
  std::map<std::string, int> counts;
  for (const ReportObservation& o : observations) {
    if (!check_observation(o, error)) return false;
    ++counts[object_of(o)];
  }
  if (observations.empty()) return refuse("nothing to report: no observations", error);
  for (const auto& [object, count] : counts)
    if (count < MIN_REPORT_OBSERVATIONS)
      return refuse("object " + object + " has " + std::to_string(count) + " observation" +
                        (count == 1 ? "" : "s") + "; a report needs at least " +
                        std::to_string(MIN_REPORT_OBSERVATIONS) + " of each object",
                    error);
  return true;
}

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// "HH MM SS.sss" and "sDD MM SS.ss".
std::string sexagesimal_ra(double ra_deg) {
  long long ms = std::llround(std::fmod(ra_deg / 15.0 * 3600.0 * 1000.0, 86400000.0));
  if (ms < 0) ms += 86400000;
  ms %= 86400000;
  return formatted("%02lld %02lld %06.3f", ms / 3600000, ms / 60000 % 60,
                   static_cast<double>(ms % 60000) / 1000);
}

std::string sexagesimal_dec(double dec_deg) {
  long long cs = std::llround(std::fabs(dec_deg) * 3600.0 * 100.0);
  return formatted("%c%02lld %02lld %05.2f", dec_deg < 0 && cs > 0 ? '-' : '+', cs / 360000, cs / 6000 % 60,
                   static_cast<double>(cs % 6000) / 100);
}

// "YYYY MM DD.ddddd" of an MJD (UTC).
std::string date_of(double mjd_utc) {
  double rounded = std::round(mjd_utc * 1e5) / 1e5, day = std::floor(rounded);
  int year = 0, month = 0, dom = 0;
  double fraction = 0;
  eraJd2cal(MJD_ZERO, day, &year, &month, &dom, &fraction);
  long long parts = std::llround((rounded - day) * 1e5);
  return formatted("%04d %02d %02d.%05lld", year, month, dom, parts);
}

// Degrees to the millionth, RA within 0..360 and no "-0".
double micro_degrees(double degrees, bool wrap) {
  double value = std::round(degrees * 1e6) / 1e6;
  if (wrap && value >= 360) value -= 360;
  return value == 0 ? 0.0 : value;
}

std::string ades_line(const ReportHeader& h, const ReportObservation& o) {
  std::string mag = std::isfinite(o.mag) ? formatted("%.1f", o.mag) : "";
  std::string band = std::isfinite(o.mag) ? o.band : "";
  return formatted("%s|%s|%s|CCD|%s|%sZ|%.6f|%.6f|%s|%s|%s\n", o.number.c_str(), o.provisional.c_str(),
                   (o.number.empty() && o.provisional.empty() ? o.temporary : "").c_str(), h.station.c_str(),
                   iso_from_utc_mjd(o.mjd_utc, 3).c_str(), micro_degrees(o.ra_deg, true),
                   micro_degrees(o.dec_deg, false), h.catalogue.c_str(), mag.c_str(), band.c_str());
}

std::string mpc80_line(const ReportHeader& h, const ReportObservation& o) {
  std::string number, designation;
  if (!o.number.empty()) pack_number(o.number, &number);
  if (o.number.empty() && !o.provisional.empty()) pack_provisional(o.provisional, &designation);
  if (o.number.empty() && o.provisional.empty()) designation = o.temporary;
  std::string mag = std::isfinite(o.mag) ? formatted("%4.1f ", o.mag) : "     ";
  std::string band = std::isfinite(o.mag) && !o.band.empty() ? o.band : " ";
  return formatted("%5s%-7s  C%s %s%s         %5.5s%1.1s      %3s\n", number.c_str(), designation.c_str(),
                   date_of(o.mjd_utc).c_str(), sexagesimal_ra(o.ra_deg).c_str(),
                   sexagesimal_dec(o.dec_deg).c_str(), mag.c_str(), band.c_str(), h.station.c_str());
}

// "! name" lines, one for each name of a list separated by commas.
std::string name_lines(const std::string& names) {
  std::string lines;
  size_t start = 0;
  while (start <= names.size()) {
    size_t comma = names.find(',', start);
    std::string name = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
    if (b != std::string::npos) lines += "! name " + name.substr(b, e - b + 1) + "\n";
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return lines;
}

// The telescope block: "! name" with the text, and where it reads as the
// 80-column TEL line's "0.41-m f/6.3 Schmidt-Cassegrain + CCD", its aperture
// (metres), f-ratio, design and detector.
std::string telescope_lines(const std::string& telescope) {
  std::string lines = "! name " + telescope + "\n";
  double aperture = 0, ratio = 0;
  int used = 0;
  if (std::sscanf(telescope.c_str(), "%lf-m f/%lf %n", &aperture, &ratio, &used) != 2 || used == 0 ||
      !(aperture > 0) || !(ratio > 0))
    return lines;
  std::string rest = telescope.substr(static_cast<size_t>(used));
  size_t plus = rest.find(" + ");
  if (plus == std::string::npos || plus == 0 || plus + 3 >= rest.size()) return lines;
  return lines + "! design " + rest.substr(0, plus) + "\n" +
         formatted("! aperture %g\n! fRatio %g\n", aperture, ratio) + "! detector " + rest.substr(plus + 3) +
         "\n";
}

// An 80-column header line, "KEY text"; false when the text does not fit.
bool header_line(const char* key, const std::string& text, std::string* out, std::string* error) {
  if (text.empty()) return true;
  if (text.size() > 76)
    return refuse(std::string("the ") + key + " line's text is longer than 76 characters", error);
  *out += std::string(key) + " " + text + "\n";
  return true;
}

char base62(int digit) {
  return static_cast<char>(digit < 10 ? '0' + digit : digit < 36 ? 'A' + digit - 10 : 'a' + digit - 36);
}

}  // namespace

std::string band_of_filter(const std::string& filter) {
  std::string word;
  for (char c : filter)
    if (std::isalnum(static_cast<unsigned char>(c))) word.push_back(c);
  std::string lower = word;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Names that say no filter, or a clear one.
  const char* const CLEAR[] = {"c", "clear", "clr", "l", "lum", "luminance", "none", "open", "empty", "cv"};
  for (const char* name : CLEAR)
    if (lower == name) return "C";
  for (const char* prefix : {"johnson", "bessel", "bessell", "cousins", "sloan", "sdss", "ps1", "panstarrs"})
    if (lower.rfind(prefix, 0) == 0 && lower.size() > std::strlen(prefix)) {
      word = word.substr(std::strlen(prefix));
      lower = lower.substr(std::strlen(prefix));
      break;
    }
  if (lower == "rc" || lower == "ic") return std::string(1, static_cast<char>(std::toupper(lower[0])));
  if (word.size() != 1) return "";
  if (std::string("VBRIU").find(static_cast<char>(std::toupper(word[0]))) != std::string::npos &&
      std::isupper(static_cast<unsigned char>(word[0])))
    return word;
  if (std::string("grizyw").find(word[0]) != std::string::npos) return word;
  return "";
}

bool pack_number(const std::string& number, std::string* packed) {
  if (number.empty() || number.size() > 9) return false;
  for (char c : number)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  long long n = std::stoll(number);
  if (n <= 0 || n > 620000 + 62LL * 62 * 62 * 62 - 1) return false;
  if (n < 100000) {
    *packed = formatted("%05lld", n);
  } else if (n < 620000) {
    *packed = std::string(1, base62(static_cast<int>(n / 10000))) + formatted("%04lld", n % 10000);
  } else {
    long long rest = n - 620000;
    *packed = "~";
    for (long long scale = 62 * 62 * 62; scale > 0; scale /= 62)
      *packed += base62(static_cast<int>(rest / scale % 62));
  }
  return true;
}

bool pack_provisional(const std::string& provisional, std::string* packed) {
  int year = 0, cycle = 0, used = 0;
  char first = 0, second = 0;
  if (std::sscanf(provisional.c_str(), "%4d %c%c%n", &year, &first, &second, &used) != 3 || year < 1800 ||
      year > 2099 || !std::isupper(static_cast<unsigned char>(first)) || first == 'I' || first == 'Z' ||
      !std::isupper(static_cast<unsigned char>(second)) || second == 'I')
    return false;
  std::string rest = provisional.substr(static_cast<size_t>(used));
  if (!rest.empty()) {
    if (rest.size() > 3 || !alphanumeric(rest)) return false;
    for (char c : rest)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    cycle = std::stoi(rest);
    if (cycle > 619) return false;
  }
  std::string cycle_text = std::string(1, base62(cycle / 10)) + static_cast<char>('0' + cycle % 10);
  *packed = std::string(1, static_cast<char>('A' + year / 100 - 10)) + formatted("%02d", year % 100) + first +
            cycle_text + second;
  return true;
}

bool identity_from_designation(const std::string& designation, ReportObservation* o) {
  size_t b = designation.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  std::string text = designation.substr(b), packed;
  size_t close = text.find(')');
  if (text[0] == '(' && close != std::string::npos && pack_number(text.substr(1, close - 1), &packed)) {
    o->number = text.substr(1, close - 1);
    return true;
  }
  size_t space = text.find(' ');
  size_t second_end = space == std::string::npos ? std::string::npos : text.find(' ', space + 1);
  std::string two_words = text.substr(0, second_end);
  if (pack_provisional(two_words, &packed)) {
    o->provisional = two_words;
    return true;
  }
  std::string first = text.substr(0, space);
  if (!pack_number(first, &packed)) return false;
  o->number = first;
  return true;
}

bool write_ades_psv(const ReportHeader& header, const std::vector<ReportObservation>& observations,
                    std::string* text, std::string* error) {
  if (!check_report(header, observations, error)) return false;
  *text = "# version=2017\n# observatory\n! mpcCode " + header.station + "\n# observers\n" +
          name_lines(header.observer) + "# measurers\n" + name_lines(header.measurer) + "# telescope\n" +
          telescope_lines(header.telescope);
  *text += "permID|provID|trkSub|mode|stn|obsTime|ra|dec|astCat|mag|band\n";
  for (const ReportObservation& o : observations) *text += ades_line(header, o);
  return true;
}

bool write_mpc80(const ReportHeader& header, const std::vector<ReportObservation>& observations,
                 std::string* text, std::string* error) {
  if (!check_report(header, observations, error)) return false;
  text->clear();
  if (!header_line("COD", header.station, text, error) || !header_line("OBS", header.observer, text, error) ||
      !header_line("MEA", header.measurer, text, error) ||
      !header_line("TEL", header.telescope, text, error) ||
      !header_line("NET", header.catalogue, text, error) || !header_line("ACK", header.ack, text, error))
    return false;
  for (const ReportObservation& o : observations) *text += mpc80_line(header, o);
  return true;
}
