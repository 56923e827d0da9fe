// A frame's world coordinate system, read from the cards of its FITS header
// with wcslib (TAN, SIN, TPV, TAN with SIP distortion and the other
// projections wcslib knows), turning FITS pixels (the first pixel's centre
// is 1 1) into ICRS right ascension and declination in degrees and back.
// An FK5 frame of equinox 2000 is taken as ICRS (they differ by a few
// hundredths of an arc-second); other frames are refused. One SkyWcs serves
// one thread at a time (wcslib keeps scratch space in it).
#pragma once
#include <memory>
#include <string>

struct wcsprm;

// Frees what wcslib made for a header.
struct WcsFree {
  int count = 0;  // coordinate systems wcslib made
  void operator()(wcsprm* wcs) const;
};

// A usable celestial coordinate system.
struct SkyWcs {
  std::unique_ptr<wcsprm, WcsFree> all;  // every system wcslib read from the header
  wcsprm* wcs = nullptr;                 // the primary one among them, set up; null when none was read
  int axes = 0;                          // pixel axes it describes (2 for a plain image)
  int ra_axis = 0, dec_axis = 1;         // which world axes are right ascension and declination
  std::string projection;                // the projection's code ("TAN", "SIN", "TPV", ...) and "+SIP"
};

// Cards beyond this many are not read as a header (a header of 200 000 cards is 16 MB).
constexpr size_t MAX_WCS_HEADER_CARDS = 200000;

// Reads the primary coordinate system from `cards`, whole 80-character
// header cards (an END card may close them). False with a message for the
// reader naming `source` when there is none, when it is damaged, or when it
// is not RA/Dec in ICRS or FK5 J2000.
bool wcs_from_header(const std::string& cards, const std::string& source, SkyWcs* sky, std::string* error);
// The header cards of the primary HDU of a FITS file in memory (a solver's
// .wcs file, which has no image), up to END; false when the file ends first.
bool fits_primary_cards(const std::string& bytes, std::string* cards);

// FITS pixel -> ICRS degrees (ra_deg in 0..360); false where the projection has no sky.
bool pixel_to_sky(const SkyWcs& sky, double x_fits, double y_fits, double* ra_deg, double* dec_deg);
// ICRS degrees -> FITS pixel; false where the point is not on the projection.
bool sky_to_pixel(const SkyWcs& sky, double ra_deg, double dec_deg, double* x_fits, double* y_fits);

// The "ra<TAB>dec" columns of a table row for FITS pixel (x_fits, y_fits):
// ICRS degrees with 6 decimals, or "-<TAB>-" without a system or where it
// gives no sky.
std::string sky_columns(const SkyWcs* sky, double x_fits, double y_fits);

// The angle between two directions on the sky, in arc-seconds.
double separation_arcsec(double ra1_deg, double dec1_deg, double ra2_deg, double dec2_deg);
