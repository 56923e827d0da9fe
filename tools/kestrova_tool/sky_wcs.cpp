// The header cards go to wcspih, which finds every coordinate system they
// describe; the primary one (no alternate letter) is set up with wcsset and
// kept. wcslib trusts its header more than a file from outside deserves
// (crafted cards made it write past a buffer, read through a null pointer
// or ask for gigabytes), so it is given only the cards of the systems the
// tool reads, each with a value of its kind: bytes a header may not hold
// (outside printable ASCII) are read as blanks, and every other card is
// blanked, as is a count of more than 9 axes or a SIP polynomial whose
// order is missing or too small. A damaged card is so a missing keyword,
// never anything else.
#include "tools/kestrova_tool/sky_wcs.h"

#include <wcslib/dis.h>
#include <wcslib/wcs.h>
#include <wcslib/wcshdr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t CARD = 80;     // header card
constexpr double MAX_AXES = 9;  // most axes a header may claim
constexpr double PI = 3.14159265358979323846;

bool refuse(const std::string& source, const std::string& reason, std::string* error) {
  *error = source + ": " + reason;
  return false;
}

// What a keyword of the systems the tool reads holds.
enum class KeyKind {
  None,    // not such a keyword: the card is passed over
  Text,    // a quoted string
  Number,  // a number
  Count,   // a whole number of 0 to MAX_AXES (a count of axes)
  Sip,     // a SIP polynomial's card, checked with its polynomial
};

// "NAME" followed by one axis digit 1 to 9.
bool axis_key(const std::string& key, const char* name) {
  size_t n = std::strlen(name);
  return key.size() == n + 1 && key.compare(0, n, name) == 0 && key[n] >= '1' && key[n] <= '9';
}

// "NAMEi_j" with i an axis digit and j a number of one or two digits.
bool pair_key(const std::string& key, const char* name, bool axis_second) {
  size_t n = std::strlen(name);
  if (key.size() < n + 3 || key.size() > n + 4 || key.compare(0, n, name) != 0) return false;
  bool digits = key[n] >= '1' && key[n] <= '9' && key[n + 1] == '_';
  for (size_t i = n + 2; i < key.size(); ++i) digits = digits && key[i] >= '0' && key[i] <= '9';
  return digits && (!axis_second || (key.size() == n + 3 && key[n + 2] >= '1'));
}

// The primary system's keywords (no alternate letter): its axes, projection,
// matrix, projection parameters (TPV's too), frame and SIP polynomials.
KeyKind key_kind(const std::string& key) {
  if (key == "WCSAXES" || key == "NAXIS") return KeyKind::Count;
  if (axis_key(key, "CTYPE") || axis_key(key, "CUNIT") || key == "RADESYS" || key == "RADECSYS" ||
      key == "DATE-OBS")
    return KeyKind::Text;
  if (axis_key(key, "NAXIS") || axis_key(key, "CRVAL") || axis_key(key, "CRPIX") || axis_key(key, "CDELT") ||
      axis_key(key, "CROTA") || pair_key(key, "PC", true) || pair_key(key, "CD", true) ||
      pair_key(key, "PV", false))
    return KeyKind::Number;
  for (const char* number : {"LONPOLE", "LATPOLE", "EQUINOX", "EPOCH", "MJD-OBS", "MJD-AVG", "MJDREF"})
    if (key == number) return KeyKind::Number;
  for (const char* prefix : {"A_", "B_", "AP_", "BP_"})
    if (key.rfind(prefix, 0) == 0)
      return key == std::string(prefix) + "DMAX" ? KeyKind::Number : KeyKind::Sip;
  return KeyKind::None;
}

// Whether a card is one wcspih may read: END, or a keyword of the primary
// system with "= " and a value of its kind (a closed quoted string, a
// number, a whole count of axes). wcspih copies a string left open past its
// buffer, reads loose syntax its own way and trusts what it reads, so other
// cards are blanked before it sees them.
bool sound_card(const char* card) {
  std::string key(card, 8);
  key.erase(key.find_last_not_of(' ') + 1);
  if (key == "END") return true;
  if (card[8] != '=' || card[9] != ' ' || key.find(' ') != std::string::npos) return false;
  KeyKind kind = key_kind(key);
  if (kind == KeyKind::None) return false;
  if (kind == KeyKind::Sip) return true;  // checked with its polynomial
  size_t i = 10;
  while (i < CARD && card[i] == ' ') ++i;
  if (i < CARD && card[i] == '\'') {
    if (kind != KeyKind::Text) return false;
    for (++i; i < CARD; ++i) {
      if (card[i] != '\'') continue;
      if (i + 1 < CARD && card[i + 1] == '\'') {
        ++i;
        continue;
      }
      return true;
    }
    return false;
  }
  if (kind == KeyKind::Text) return false;
  size_t end = i;
  while (end < CARD && card[end] != '/') ++end;
  std::string value(card + i, end - i);
  value.erase(value.find_last_not_of(' ') + 1);
  for (char& c : value)
    if (c == 'D' || c == 'd') c = 'E';
  char* stop = nullptr;
  double number = std::strtod(value.c_str(), &stop);
  if (value.empty() || stop == value.c_str() || *stop != '\0' || !std::isfinite(number)) return false;
  bool whole = value.find_first_not_of("+0123456789") == std::string::npos;
  return kind != KeyKind::Count || (whole && number >= 0 && number <= MAX_AXES);
}

// The keyword of a card without its trailing blanks.
std::string keyword_of(const char* card) {
  std::string key(card, 8);
  key.erase(key.find_last_not_of(' ') + 1);
  return key;
}

// A card's value field up to its comment, without the blanks around it.
std::string value_text(const char* card) {
  std::string field(card + 10, CARD - 10);
  if (field.find_first_not_of(' ') != std::string::npos && field[field.find_first_not_of(' ')] != '\'')
    field = field.substr(0, field.find('/'));
  size_t b = field.find_first_not_of(' '), e = field.find_last_not_of(' ');
  return b == std::string::npos ? "" : field.substr(b, e - b + 1);
}

// SIP coefficients (A_p_q, B_p_q, AP_p_q, BP_p_q) need their polynomial's
// order (A_ORDER ...), a whole number of 0 to 9, numbers for values and
// p + q within the order, or wcspih reads through a null pointer: where
// they do not, all that polynomial's cards are blanked.
void blank_unordered_sip(std::vector<char>* text, size_t count) {
  for (const char* prefix : {"A_", "B_", "AP_", "BP_"}) {
    std::string order_key = std::string(prefix) + "ORDER";
    long order = -1;
    std::vector<size_t> cards;
    bool sound = true;
    for (size_t n = 0; n < count; ++n) {
      const char* card = text->data() + n * CARD;
      std::string key = keyword_of(card);
      if (key.rfind(prefix, 0) != 0 || key == std::string(prefix) + "DMAX") continue;
      cards.push_back(n);
      int p = -1, q = -1, used = 0;
      std::string value = value_text(card);
      if (value.empty() || value[0] == '\'') {
        sound = false;  // orders and coefficients are numbers
      } else if (key == order_key) {
        bool whole = value.find_first_not_of("+0123456789") == std::string::npos;
        long number = whole ? std::strtol(value.c_str(), nullptr, 10) : -1;
        sound = sound && order < 0 && number >= 0 && number <= 9;
        order = number;
      } else if (std::sscanf(key.c_str() + std::strlen(prefix), "%d_%d%n", &p, &q, &used) != 2 ||
                 static_cast<size_t>(used) != key.size() - std::strlen(prefix) || p < 0 || q < 0 ||
                 p + q > 9) {
        sound = false;
      }
    }
    for (size_t n : cards) {
      const char* card = text->data() + n * CARD;
      int p = -1, q = -1;
      std::string key = keyword_of(card);
      if (key != order_key && std::sscanf(key.c_str() + std::strlen(prefix), "%d_%d", &p, &q) == 2)
        sound = sound && order >= 0 && p + q <= order;
    }
    if (!cards.empty() && (!sound || order < 0))
      for (size_t n : cards) std::memset(text->data() + n * CARD, ' ', CARD);
  }
}

// The distortion wcslib applies on the RA axis ("SIP", "TPV"), empty when none.
std::string distortion_of(const disprm* dis, int axis) {
  if (dis == nullptr || dis->dtype == nullptr) return "";
  std::string name(dis->dtype[axis]);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

// The projection's name as headers write it: "TAN", "SIN", "TAN-SIP", "TPV".
std::string projection_of(const wcsprm& wcs) {
  std::string code(wcs.cel.prj.code);
  std::string before = distortion_of(wcs.lin.dispre, wcs.lng), after = distortion_of(wcs.lin.disseq, wcs.lng);
  if (after == "TPV") return after;
  return before.empty() ? code : code + "-" + before;
}

// The celestial frame is ICRS, or FK5 of equinox 2000 (or unstated, as a header without RADESYS means).
bool icrs_frame(const wcsprm& wcs) {
  std::string frame(wcs.radesys);
  frame.erase(frame.find_last_not_of(' ') + 1);
  bool equinox_2000 = std::isnan(wcs.equinox) || std::fabs(wcs.equinox - 2000.0) < 1e-6;
  return frame == "ICRS" || frame == "GCRS" || ((frame.empty() || frame == "FK5") && equinox_2000);
}

// Checks the chosen system is set up and has RA and Dec axes.
bool check_celestial(wcsprm* wcs, const std::string& source, std::string* error) {
  int status = wcsset(wcs);
  if (status != 0)
    return refuse(source, std::string("damaged world coordinate system: ") + wcs_errmsg[status], error);
  if (wcs->lng < 0 || wcs->lat < 0)
    return refuse(source, "no world coordinate system in the header (no RA and Dec axes)", error);
  if (std::strncmp(wcs->ctype[wcs->lng], "RA", 2) != 0 || std::strncmp(wcs->ctype[wcs->lat], "DEC", 3) != 0)
    return refuse(source,
                  std::string("the header's sky axes are ") + wcs->ctype[wcs->lng] + " and " +
                      wcs->ctype[wcs->lat] + ", not RA and Dec",
                  error);
  if (!icrs_frame(*wcs))
    return refuse(
        source, std::string("the header's sky frame is ") + wcs->radesys + ", not ICRS or FK5 J2000", error);
  return true;
}

// The first `count` cards as wcspih may read them, with a closing NUL.
std::vector<char> cards_for_wcslib(const std::string& cards, size_t count) {
  std::vector<char> text(cards.begin(), cards.begin() + static_cast<std::ptrdiff_t>(count * CARD));
  for (char& c : text)
    if (c < 0x20 || c > 0x7e) c = ' ';
  for (size_t n = 0; n < count; ++n)
    if (!sound_card(text.data() + n * CARD)) std::memset(text.data() + n * CARD, ' ', CARD);
  blank_unordered_sip(&text, count);
  text.push_back('\0');
  return text;
}

}  // namespace

void WcsFree::operator()(wcsprm* wcs) const {
  int n = count;
  wcsvfree(&n, &wcs);
}

bool wcs_from_header(const std::string& cards, const std::string& source, SkyWcs* sky, std::string* error) {
  *sky = SkyWcs{};
  size_t count = cards.size() / CARD;
  if (count == 0) return refuse(source, "no world coordinate system in the header (it is empty)", error);
  if (count > MAX_WCS_HEADER_CARDS)
    return refuse(source, "the header has more than " + std::to_string(MAX_WCS_HEADER_CARDS) + " cards",
                  error);
  std::vector<char> text = cards_for_wcslib(cards, count);
  int rejected = 0, found = 0;
  wcsprm* all = nullptr;
  int status = wcspih(text.data(), static_cast<int>(count), WCSHDR_all, 0, &rejected, &found, &all);
  if (status != 0) return refuse(source, std::string("cannot read the header: ") + wcs_errmsg[status], error);
  sky->all = std::unique_ptr<wcsprm, WcsFree>(all, WcsFree{found});
  int primary = -1;
  for (int i = 0; i < found && primary < 0; ++i)
    if (all[i].alt[0] == ' ' || all[i].alt[0] == '\0') primary = i;
  if (primary < 0) return refuse(source, "no world coordinate system in the header", error);
  wcsprm* wcs = &all[primary];
  if (!check_celestial(wcs, source, error)) {
    sky->all.reset();
    return false;
  }
  sky->wcs = wcs;
  sky->axes = wcs->naxis;
  sky->ra_axis = wcs->lng;
  sky->dec_axis = wcs->lat;
  sky->projection = projection_of(*wcs);
  return true;
}

bool fits_primary_cards(const std::string& bytes, std::string* cards) {
  for (size_t n = 0; (n + 1) * CARD <= bytes.size() && n < MAX_WCS_HEADER_CARDS; ++n) {
    if (bytes.compare(n * CARD, 8, "END     ") == 0) {
      *cards = bytes.substr(0, (n + 1) * CARD);
      return true;
    }
  }
  return false;
}

bool pixel_to_sky(const SkyWcs& sky, double x_fits, double y_fits, double* ra_deg, double* dec_deg) {
  if (!sky.wcs || !std::isfinite(x_fits) || !std::isfinite(y_fits)) return false;
  size_t n = static_cast<size_t>(sky.axes);
  std::vector<double> pixel(n, 1.0), image(n), world(n);
  pixel[0] = x_fits;
  if (n > 1) pixel[1] = y_fits;
  double phi = 0, theta = 0;
  int status = 0;
  if (wcsp2s(sky.wcs, 1, sky.axes, pixel.data(), image.data(), &phi, &theta, world.data(), &status) != 0)
    return false;
  double ra = world[static_cast<size_t>(sky.ra_axis)], dec = world[static_cast<size_t>(sky.dec_axis)];
  if (!std::isfinite(ra) || !std::isfinite(dec)) return false;
  ra = std::fmod(ra, 360.0);
  *ra_deg = ra < 0 ? ra + 360.0 : ra;
  *dec_deg = dec;
  return true;
}

bool sky_to_pixel(const SkyWcs& sky, double ra_deg, double dec_deg, double* x_fits, double* y_fits) {
  if (!sky.wcs || !std::isfinite(ra_deg) || !std::isfinite(dec_deg)) return false;
  size_t n = static_cast<size_t>(sky.axes);
  std::vector<double> world(n, 0.0), image(n), pixel(n);
  for (size_t i = 0; i < n; ++i) world[i] = sky.wcs->crval[i];
  world[static_cast<size_t>(sky.ra_axis)] = ra_deg;
  world[static_cast<size_t>(sky.dec_axis)] = dec_deg;
  double phi = 0, theta = 0;
  int status = 0;
  if (wcss2p(sky.wcs, 1, sky.axes, world.data(), &phi, &theta, image.data(), pixel.data(), &status) != 0)
    return false;
  if (!std::isfinite(pixel[0]) || (n > 1 && !std::isfinite(pixel[1]))) return false;
  *x_fits = pixel[0];
  *y_fits = n > 1 ? pixel[1] : 1.0;
  return true;
}

std::string sky_columns(const SkyWcs* sky, double x_fits, double y_fits) {
  double ra = 0, dec = 0;
  if (sky == nullptr || !pixel_to_sky(*sky, x_fits, y_fits, &ra, &dec)) return "-\t-";
  char text[64];
  std::snprintf(text, sizeof text, "%.6f\t%.6f", ra, dec);
  return text;
}

double separation_arcsec(double ra1_deg, double dec1_deg, double ra2_deg, double dec2_deg) {
  double to_rad = PI / 180.0;
  double d1 = dec1_deg * to_rad, d2 = dec2_deg * to_rad, dra = (ra2_deg - ra1_deg) * to_rad;
  double x = std::cos(d1) * std::sin(d2) - std::sin(d1) * std::cos(d2) * std::cos(dra);
  double y = std::cos(d2) * std::sin(dra);
  double z = std::sin(d1) * std::sin(d2) + std::cos(d1) * std::cos(d2) * std::cos(dra);
  return std::atan2(std::hypot(x, y), z) / to_rad * 3600.0;
}
