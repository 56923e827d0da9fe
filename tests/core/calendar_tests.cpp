// Calendar upkeep on the emulated clock: a time of day that went backwards
// on an unchanged date moves the DOS date one day on, across month, year and
// leap-year ends; a date DOS moved itself, or a time going forwards, is left
// alone.
#include <gtest/gtest.h>

#include <vector>

#include "core/calendar.h"
#include "platform/dos.h"
#include "platform/frontends/headless/headless.h"
#include "tests/support/headless_fixture.h"

namespace {

struct Moment {
  int year, month, day, hour, minute, second;  // the emulated clock
};

struct Day {
  int year, month, day;  // a DOS date
  bool operator==(const Day&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Day& d) {
  return out << d.year << "-" << d.month << "-" << d.day;
}

void set_clock(const Moment& m) {
  headless_set_clock(m.year, m.month, m.day, m.hour, m.minute, m.second);
}

Day dos_date() {
  DosDate date{};
  headless_run([&] { getdate(&date); });
  return {date.year, date.month, date.day};
}

// On a fresh machine, looks at the clock once at `first`, once more at
// `second`; the DOS date after.
Day date_after_looks(const Moment& first, const Moment& second) {
  headless_start(3);
  set_clock(first);
  headless_run([] { start_calendar(); });
  set_clock(second);
  headless_run([] { update_calendar(); });
  return dos_date();
}

using Calendar = HeadlessTest;

TEST_F(Calendar, SecondLookDecidesTheDate) {
  struct Case {
    const char* name;
    Moment first, second;  // the clock at the two looks
    Day expected;          // the DOS date afterwards
  };
  const std::vector<Case> cases = {
      {"new year", {1993, 12, 31, 23, 59, 58}, {1993, 12, 31, 0, 0, 3}, {1994, 1, 1}},
      {"leap year", {1992, 2, 28, 23, 59, 0}, {1992, 2, 28, 0, 1, 0}, {1992, 2, 29}},
      {"leap day ends", {1992, 2, 29, 23, 59, 0}, {1992, 2, 29, 0, 1, 0}, {1992, 3, 1}},
      {"century not a leap year", {1900, 2, 28, 23, 59, 0}, {1900, 2, 28, 0, 1, 0}, {1900, 3, 1}},
      {"fourth century is one", {2000, 2, 28, 23, 59, 0}, {2000, 2, 28, 0, 1, 0}, {2000, 2, 29}},
      {"ordinary February", {1993, 2, 28, 23, 59, 0}, {1993, 2, 28, 0, 1, 0}, {1993, 3, 1}},
      {"30-day month", {1993, 4, 30, 23, 0, 0}, {1993, 4, 30, 1, 0, 0}, {1993, 5, 1}},
      {"31-day month", {1993, 1, 31, 23, 0, 0}, {1993, 1, 31, 1, 0, 0}, {1993, 2, 1}},
      {"mid-month", {1993, 6, 14, 12, 0, 0}, {1993, 6, 14, 11, 59, 59}, {1993, 6, 15}},
      {"DOS moved the date itself", {1993, 5, 10, 23, 59, 0}, {1993, 5, 11, 0, 1, 0}, {1993, 5, 11}},
      {"time going forwards", {1993, 5, 10, 0, 0, 1}, {1993, 5, 10, 23, 59, 59}, {1993, 5, 10}},
      {"same second", {1993, 5, 10, 8, 0, 0}, {1993, 5, 10, 8, 0, 0}, {1993, 5, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(date_after_looks(c.first, c.second), c.expected);
  }
}

TEST_F(Calendar, OneMidnightAdvancesTheDateOnce) {
  EXPECT_EQ(date_after_looks({1993, 12, 31, 23, 59, 58}, {1993, 12, 31, 0, 0, 3}), (Day{1994, 1, 1}));
  headless_advance_clock(60);
  headless_run([] { update_calendar(); });
  EXPECT_EQ(dos_date(), (Day{1994, 1, 1}));
}

}  // namespace
