// Placeholder definitions, replaced as the parts are built.
#include "core/calendar.h"
#include <cstdlib>

int32_t last_time_seconds{};
int32_t last_date_key{};
int16_t MONTH_LENGTHS[12]{};
void start_calendar() {}
void update_calendar() {}
