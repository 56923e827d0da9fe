// Times of observations: UTC as a Modified Julian Date (days from
// 1858-11-17 0h), read from and written as ISO 8601 text, and turned into
// TT (the time scale of orbital elements) with ERFA's table of leap seconds;
// a frame's mid-exposure from its header.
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

// A frame's mid-exposure.
struct FrameTime {
  double mjd_utc = 0;  // MJD (UTC)
  std::string source;  // the keywords it came from ("DATE-OBS + EXPTIME / 2")
};

// The mid-exposure from raw header cards: DATE-AVG, else MJD-AVG, else
// DATE-OBS or MJD-OBS (the start) plus half of EXPTIME (the start itself
// without EXPTIME). False with the reason when there is none, it is no
// date, or TIMESYS names a scale other than UTC.
bool frame_mid_exposure(const std::string& header_cards, FrameTime* time, std::string* error);
