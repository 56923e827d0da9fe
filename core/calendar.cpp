// Calendar upkeep. Reading the tick counter swallows the BIOS flag that tells
// DOS midnight has passed, so DOS would keep the old date while the program
// runs across midnight. Each look at the clock compares the time of day and
// the date with the previous look: when the time went backwards and the date
// stayed the same, the day changed unnoticed and the DOS date is set one day
// on. The date stored is always the one read, so one midnight advances the
// date once, and a date DOS moved on itself is left alone.
#include "core/calendar.h"

#include "platform/dos.h"

int32_t last_time_seconds;  // time of day at the last look, seconds since midnight
int32_t last_date_key;      // (year * 12 + month) * 31 + day at the last look
// Days in months 1 to 12; February is rewritten before each use.
int16_t MONTH_LENGTHS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

static int32_t time_seconds(const DosTime& time) {
  return (time.hour * 60 + time.minute) * 60 + time.second;
}

static int32_t date_key(const DosDate& date) {
  return ((int32_t)date.year * 12 + date.month) * 31 + date.day;
}

static bool is_leap_year(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The day after `date`.
static DosDate next_day(DosDate date) {
  int day = date.day + 1;
  int month = date.month;
  int year = date.year;
  MONTH_LENGTHS[1] = is_leap_year(year) ? 29 : 28;
  if (month >= 1 && month <= 12 && day > MONTH_LENGTHS[month - 1]) {
    day = 1;
    month++;
    if (month > 12) {
      month = 1;
      year++;
    }
  }
  date.day = (int8_t)day;
  date.month = (int8_t)month;
  date.year = (int16_t)year;
  return date;
}

void start_calendar() {
  DosTime time;
  DosDate date;
  gettime(&time);
  getdate(&date);
  last_time_seconds = time_seconds(time);
  last_date_key = date_key(date);
}

void update_calendar() {
  DosTime time;
  DosDate date;
  gettime(&time);
  getdate(&date);
  int32_t seconds = time_seconds(time);
  int32_t key = date_key(date);
  if (seconds < last_time_seconds && key == last_date_key) {
    DosDate next = next_day(date);
    setdate(&next);
  }
  last_time_seconds = seconds;
  last_date_key = key;
}
