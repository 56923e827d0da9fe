// Times of observations: UTC as a Modified Julian Date (days from
// 1858-11-17 0h), read from and written as ISO 8601 text, and turned into
// TT (the time scale of orbital elements) with ERFA's table of leap seconds.
#pragma once
#include <string>

// "2022-08-10T21:03:07.25", "2022-08-10 21:03:07" or "2022-08-10" (0h),
// an optional trailing "Z" -> MJD (UTC); false for anything else or an impossible date.
bool utc_mjd_from_iso(const std::string& text, double* mjd_utc);
// MJD (UTC) -> "2022-08-10T21:03:07.250" with `decimals` digits of the second (0..9); empty when out of
// range.
std::string iso_from_utc_mjd(double mjd_utc, int decimals);
// MJD (UTC) -> MJD (TT): 32.184 s plus the leap seconds of the day.
double tt_mjd_from_utc(double mjd_utc);
