// The DOS clock and calendar. Time and date come from a host clock source
// (the host's local time unless a front end sets another). The host clock
// is never set: a date the program sets is kept as an offset in days from
// the host's date, so the emulated date follows the host's day changes at
// midnight, shifted by that offset.
#include <chrono>
#include <ctime>

#include "platform/dos.h"
#include "platform/frontend.h"
#include "platform/machine.h"

// Years the emulated calendar takes (wider than DOS's 1980..2099, so that
// calendar rules of any century can be tried).
constexpr int FIRST_YEAR = 1, LAST_YEAR = 9999;

// The emulated clock.
struct DosClock {
  void (*read_now)(HostDateTime* now);  // host clock source; null: local time
  int64_t day_offset;                   // days added to the host's date
};
static DosClock dos_clock = {nullptr, 0};

// Civil dates and day numbers in the proleptic Gregorian calendar, counted
// in eras of 400 years (146097 days).
int64_t days_from_civil(int year, int month, int day) {
  int64_t y = month <= 2 ? year - 1 : year;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t year_of_era = y - era * 400;
  int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

void civil_from_days(int64_t days, int* year, int* month, int* day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t day_of_era = days - era * 146097;
  int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t shifted_month = (5 * day_of_year + 2) / 153;
  *day = (int)(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  *month = (int)(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  *year = (int)(year_of_era + era * 400 + (*month <= 2 ? 1 : 0));
}

static void host_local_time(HostDateTime* now) {
  using namespace std::chrono;
  system_clock::time_point point = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(point);
  std::tm local{};
  localtime_r(&seconds, &local);
  int64_t millis = duration_cast<milliseconds>(point.time_since_epoch()).count() % 1000;
  *now = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,     local.tm_hour,
          local.tm_min,         local.tm_sec,     (int)(millis / 10)};
}

static HostDateTime host_now() {
  HostDateTime now{};
  (dos_clock.read_now ? dos_clock.read_now : host_local_time)(&now);
  return now;
}

void set_host_clock(void (*read_now)(HostDateTime* now)) {
  dos_clock.read_now = read_now;
}

void clock_reset() {
  dos_clock.day_offset = 0;
}

void gettime(DosTime* time) {
  HostDateTime now = host_now();
  time->hour = (uint8_t)now.hour;
  time->minute = (uint8_t)now.minute;
  time->second = (uint8_t)now.second;
  time->hundredths = (uint8_t)now.hundredths;
}

void getdate(DosDate* date) {
  HostDateTime now = host_now();
  int year, month, day;
  civil_from_days(days_from_civil(now.year, now.month, now.day) + dos_clock.day_offset, &year, &month, &day);
  date->year = (int16_t)year;
  date->month = (int8_t)month;
  date->day = (int8_t)day;
}

static bool valid_dos_date(const DosDate* date) {
  if (date->year < FIRST_YEAR || date->year > LAST_YEAR) return false;
  if (date->month < 1 || date->month > 12 || date->day < 1) return false;
  int next_year = date->month == 12 ? date->year + 1 : date->year;
  int next_month = date->month == 12 ? 1 : date->month + 1;
  int64_t month_length =
      days_from_civil(next_year, next_month, 1) - days_from_civil(date->year, date->month, 1);
  return date->day <= month_length;
}

// A date that does not exist leaves the calendar as it is.
void setdate(const DosDate* date) {
  if (!valid_dos_date(date)) return;
  HostDateTime now = host_now();
  dos_clock.day_offset =
      days_from_civil(date->year, date->month, date->day) - days_from_civil(now.year, now.month, now.day);
}
