// Keeping the DOS date right when midnight passes while the program runs.
#pragma once
#include <cstdint>

extern int32_t last_time_seconds;
extern int32_t last_date_key;
extern int16_t MONTH_LENGTHS[12];

void start_calendar();
void update_calendar();
