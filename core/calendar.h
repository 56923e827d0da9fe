// Keeping the DOS date right when midnight passes while the program runs.
#pragma once
#include <cstdint>

extern int32_t last_time_seconds;  // start_calendar, update_calendar: time of day at the last look, seconds
extern int32_t last_date_key;      // the same: (year * 12 + month) * 31 + day at the last look
extern int16_t MONTH_LENGTHS[12];  // days of each month; update_calendar sets February's by the year

void start_calendar();
void update_calendar();
