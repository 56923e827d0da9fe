// Disk errors: the handler records the DOS code, and the report appends the
// cause by the two tables, the error number or the code in decimal.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/disk_errors.h"
#include "platform/dos.h"
#include "platform/frontends/headless/headless.h"
#include "tests/support/temp_folder.h"
#include "tui/windows.h"

TEST(CriticalError, StartsAtZeroAndTheInstalledHandlerRecordsTheCode) {
  // The value a new process starts with, looked at in a process of its own
  // (the tests before this one in this process may have set it).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(critical_error_code == 0 ? 0 : 1), testing::ExitedWithCode(0), "");
  install_critical_error_handler();
  critical_error_code = -1;
  EXPECT_EQ(dos_fopen("B:\\IMAGE.IMG", "rb"), nullptr);  // no drive B:
  EXPECT_EQ(critical_error_code, 1);
  critical_error_handler(12);
  EXPECT_EQ(critical_error_code, 12);
}

// The lookup has two steps: the code selects an index, and the index selects the text. That lets
// several codes share one text, as 3, 5, 7, 9 and 12 share "General Error".
TEST(CriticalError, EveryCodeHasItsText) {
  const std::vector<std::string> texts = {"Write Protected",        "Unknown Drive", "Drive not Ready",
                                          "General Error",          "Data Error",    "General Error",
                                          "Track/Sector not Found", "General Error", "Track/Sector not Found",
                                          "General Error",          "Write Error",   "Read Error",
                                          "General Error"};
  for (int code = 0; code <= 12; ++code)
    EXPECT_EQ(DISK_ERROR_TEXTS[DISK_ERROR_INDEX[code]], texts[code]) << code;
}

namespace {

class DiskErrorReport : public HeadlessTest {
 protected:
  // The report puts up an alert, so the colour scheme is set before any test draws one.
  void SetUp() override {
    HeadlessTest::SetUp();
    headless_run([] { set_color_scheme(); });
  }
  // Reports `sentence` with the given state; returns the finished message
  // and leaves the alert's text in `shown`.
  std::string report(const char* sentence, int16_t code, int error, const char* fallback = nullptr) {
    std::snprintf(message, sizeof message, "%s", sentence);
    // Both sources of a cause are set on each call, so nothing carries over from an earlier
    // report.
    critical_error_code = code;
    dos_set_errno(error);
    headless_run([&] { fallback ? report_disk_error(message, fallback) : report_disk_error(message); });
    // Must be read before the key below, which closes the alert.
    shown = alert_text();
    headless_key('x');
    EXPECT_FALSE(headless_continue());
    return message;
  }
  char message[256];
  std::string shown;
};

}  // namespace

TEST_F(DiskErrorReport, CauseFollowsTheSentence) {
  struct Case {
    int16_t code;
    int error;
    const char* fallback;
    std::string cause;
  };
  // Codes 0 to 12 go through the tables, and 0 is a real cause, not the absence of one. -1 hands
  // over to errno, and if that is 0 too, to the fallback or "Unknown error". Any other code, such
  // as 13 or -2, is printed as a number.
  const std::vector<Case> cases = {
      {2, 0, nullptr, "Drive not Ready"},
      {8, 0, nullptr, "Track/Sector not Found"},
      {12, 0, nullptr, "General Error"},
      {3, ENOENT, nullptr, "General Error"},  // a critical error wins over errno
      {0, 0, nullptr, "Write Protected"},
      {13, 0, nullptr, "13"},
      {-2, 0, nullptr, "-2"},
      {-1, ENOENT, nullptr, std::strerror(ENOENT)},
      {-1, EACCES, nullptr, std::strerror(EACCES)},
      {-1, 0, "Unexpected end of file", "Unexpected end of file"},  // never the text for errno 0
      {-1, 0, nullptr, "Unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    std::string expected = "The file \"A.IMG\" could not be read. Error:" + c.cause;
    EXPECT_EQ(report("The file \"A.IMG\" could not be read.", c.code, c.error, c.fallback), expected);
    EXPECT_EQ(shown, expected);
  }
}

// The second report has -1 as its code, so the drive error of the first must not show up again in
// place of the errno text.
TEST_F(DiskErrorReport, TwoFailuresInARowShowOnlyTheirOwnCause) {
  EXPECT_EQ(report("First.", 2, 0), "First. Error:Drive not Ready");
  EXPECT_EQ(report("Second.", -1, ENOSPC), std::string("Second. Error:") + std::strerror(ENOSPC));
}

TEST_F(DiskErrorReport, LongSentenceStaysInsideTheBuffer) {
  std::string sentence(250, 's');
  std::string finished = report(sentence.c_str(), 6, 0);
  // The buffer has 256 bytes, one of them for the terminator. After 250 characters of sentence
  // there is room for 5 more, so the addition is cut to " Erro".
  EXPECT_EQ(finished.size(), 255u);
  EXPECT_EQ(finished.substr(250), " Erro");
}
