// The time of a frame from its header: the middle of its exposure, UTC, as
// seconds from 1970-01-01T00:00:00. DATE-AVG or MJD-AVG give the middle
// itself; DATE-OBS (with TIME-OBS when it holds only the date) or MJD-OBS
// give the start, to which half of EXPTIME is added.
#pragma once
#include <string>

#include "tools/kestrova_tool/pictures.h"

// Seconds from 1970-01-01 of an ISO 8601 date "YYYY-MM-DD[Thh:mm[:ss[.s...]]][Z]"; false when it is none.
bool parse_iso_time(const std::string& text, double* seconds);
// The time as "YYYY-MM-DDThh:mm:ss.sssZ", to the millisecond.
std::string format_iso_time(double seconds);
// The middle of the exposure; false when the header gives no time. `source` names the keywords used.
bool frame_mid_time(const HeaderValues& header, double* seconds, std::string* source);
