// The DOS clock on the host clock: time and date read through, a date the
// program sets kept as an offset in days that follows the host past
// midnight, dates that do not exist refused.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dos.h"
#include "platform/frontend.h"
#include "platform/machine.h"
#include "tests/support/headless_fixture.h"

namespace {

// Checks the DOS date and time calls against a host clock the tests set and advance by hand, going
// through headless_run, and then the day-count conversions as plain arithmetic. A date set by the
// program lives on beside the host clock, so the tests change either one and read the combined
// date back as a Date. The last test switches to the real local time and can therefore check only
// ranges.
class Clock : public HeadlessTest {};

struct Date {
  int year, month, day;
  bool operator==(const Date&) const = default;
};

Date dos_date() {
  DosDate date{};
  headless_run([&] { getdate(&date); });
  return {date.year, date.month, date.day};
}

void set_dos_date(int year, int month, int day) {
  // DosDate takes its values as year, day, month, so day and month swap places against the
  // parameters.
  DosDate date{(int16_t)year, (int8_t)day, (int8_t)month};
  headless_run([&] { setdate(&date); });
}

TEST_F(Clock, TimeAndDateComeFromTheHostClock) {
  headless_set_clock(1994, 11, 30, 23, 59, 58);
  DosTime time{};
  headless_run([&] { gettime(&time); });
  EXPECT_EQ(time.hour, 23);
  EXPECT_EQ(time.minute, 59);
  EXPECT_EQ(time.second, 58);
  EXPECT_EQ(time.hundredths, 0);
  EXPECT_EQ(dos_date(), (Date{1994, 11, 30}));
  headless_advance_clock(3);
  headless_run([&] { gettime(&time); });
  EXPECT_EQ(time.hour, 0);
  EXPECT_EQ(time.second, 1);
  EXPECT_EQ(dos_date(), (Date{1994, 12, 1}));
}

TEST_F(Clock, ASetDateIsKeptAsAnOffsetThatFollowsTheHostPastMidnight) {
  headless_set_clock(1993, 6, 15, 23, 59, 50);
  set_dos_date(2000, 2, 28);
  EXPECT_EQ(dos_date(), (Date{2000, 2, 28}));
  // From 23:59:50, 20 seconds reach 00:00:10 on the next host day, which moves the set date on to
  // the leap day.
  headless_advance_clock(20);
  EXPECT_EQ(dos_date(), (Date{2000, 2, 29}));
  headless_advance_clock(86400);
  EXPECT_EQ(dos_date(), (Date{2000, 3, 1}));
  machine_reset(3);
  EXPECT_EQ(dos_date(), (Date{1993, 6, 17})) << "power-on forgets the offset";
}

TEST_F(Clock, DatesThatDoNotExistAreRefused) {
  const std::vector<Date> refused = {
      {1993, 2, 29}, {1993, 4, 31}, {1993, 13, 1}, {1993, 0, 10}, {1993, 5, 0}, {0, 5, 5},
  };
  for (const Date& date : refused) {
    SCOPED_TRACE(testing::Message() << date.year << "-" << date.month << "-" << date.day);
    set_dos_date(date.year, date.month, date.day);
    EXPECT_EQ(dos_date(), (Date{1993, 6, 15}));
  }
  // A real leap day still goes through, so the unchanged dates above come from refusal.
  set_dos_date(1996, 2, 29);
  EXPECT_EQ(dos_date(), (Date{1996, 2, 29}));
}

TEST(CivilDays, CountFromTheFirstOfJanuary1970AndBack) {
  struct Case {
    Date date;
    int64_t days;
  };
  // 1980 lies 10 * 365 days plus the leap days of 1972 and 1976 after the start: 3652.
  const std::vector<Case> cases = {
      {{1970, 1, 1}, 0},      {{1969, 12, 31}, -1},  {{1980, 1, 1}, 3652},
      {{2000, 2, 29}, 11016}, {{2000, 3, 1}, 11017}, {{1900, 3, 1}, -25508},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(days_from_civil(c.date.year, c.date.month, c.date.day), c.days);
    Date back{};
    civil_from_days(c.days, &back.year, &back.month, &back.day);
    EXPECT_EQ(back, c.date);
  }
}

TEST(HostClock, DefaultSourceIsTheHostsLocalTime) {
  set_host_clock(nullptr);
  // The reset drops any date offset an earlier test left behind.
  machine_reset(3);
  DosDate date{};
  DosTime time{};
  getdate(&date);
  gettime(&time);
  EXPECT_GE(date.year, 2020);
  EXPECT_GE(date.month, 1);
  EXPECT_LE(date.month, 12);
  EXPECT_LT(time.hour, 24);
  EXPECT_LT(time.hundredths, 100);
}

}  // namespace
