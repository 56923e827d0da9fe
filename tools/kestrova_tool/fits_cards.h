// Values of a FITS header's raw cards (80 characters each, as the FITS
// reader keeps them) by keyword, for the keywords the sky stages need
// beyond those the import reads: XPIXSZ, DATE-AVG, MJD-OBS, TIMESYS.
#pragma once
#include <optional>
#include <string>

// The value of the first card of `key`: a quoted string unquoted ('' is a
// quote, trailing blanks dropped), anything else up to its comment, blanks
// around it dropped; nothing when there is no such card with a value.
std::optional<std::string> card_value(const std::string& cards, const std::string& key);
// The value as a finite real (D allowed for the exponent); nothing otherwise.
std::optional<double> card_real(const std::string& cards, const std::string& key);
