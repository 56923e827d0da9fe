// The directory browser over listings of 1, 41 and 100 entries: every key,
// the page indicator, the cells of a page, the file information line and the
// centred texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/program.h"
#include "images/file_listing.h"
#include "platform/console.h"
#include "platform/frontends/headless/headless.h"
#include "platform/key_codes.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/key_script.h"
#include "tests/support/program_fixture.h"
#include "tui/browser.h"
#include "tui/windows.h"

namespace {

// Entry n is named by the letter 'A' + n / 10 and the digit n % 10 ("A0",
// "A1", ..., "J9"), dated 7 March 1993, 14:05:06, n bytes long.
void fill_listing(int count) {
  DirEntry* entries = reinterpret_cast<DirEntry*>(work_buffer);
  for (int n = 0; n < count; ++n) {
    entries[n] = DirEntry{};
    std::snprintf(entries[n].name, sizeof entries[n].name, "%c%d", 'A' + n / 10, n % 10);
    entries[n].time = 14 << 11 | 5 << 5 | 3;
    entries[n].date = 13 << 9 | 3 << 5 | 7;
    entries[n].size = static_cast<uint32_t>(n);
  }
}

// Cell k of the page on the screen.
std::string cell_text(int k) {
  int left = 11 + (k % 4) * 15;
  return cells(5 + k / 4, left, left + 13);
}
bool cell_highlighted(int k) {
  return headless_attr(11 + (k % 4) * 15 + 1, 5 + k / 4) == (colors.select_bg << 4 | colors.select_fg);
}

class Browser : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    WorkBuffer = work_buffer;
    clear_to_screen_colours();
  }
  void open(int count, int32_t free_space = 1234, int16_t view_only = 0) {
    fill_listing(count);
    headless_run([=, this] {
      result = browse_directory("Select Reference Image", ".\\*.", static_cast<int16_t>(count), free_space,
                                view_only);
    });
  }
  int16_t result = -1;
};

}  // namespace

TEST_F(Browser, KeysMoveTheHighlightAndPickTheEntry) {
  struct Case {
    const char* what;
    int count;
    std::string keys;
    int index;  // highlighted afterwards
  };
  const std::vector<Case> cases = {
      {"one entry: Tab stays", 1, TAB, 0},
      {"one entry: arrows stay", 1, RIGHT + LEFT + UP + DOWN + PGDN + PGUP + END, 0},
      {"Tab and Right step on", 41, TAB + RIGHT + RIGHT, 3},
      {"Shift-Tab and Left step back", 41, repeat(RIGHT, 5) + SHIFT_TAB + LEFT, 3},
      {"Left on the first wraps to the last", 41, LEFT, 40},
      {"Right on the last wraps to the first", 41, END + RIGHT, 0},
      {"Home and End", 100, END + HOME + END, 99},
      {"Down is the cell below", 41, DOWN + DOWN, 8},
      {"Down from the bottom row goes to the next page", 41, repeat(DOWN, 9) + DOWN, 40},
      {"Down without an entry below stays", 41, repeat(DOWN, 9) + RIGHT + DOWN, 37},
      {"Up from the top row of page 2 goes back", 41, END + UP, 36},
      {"Up on the top row stays", 41, RIGHT + UP, 1},
      {"PgDn from 5 goes to the last page's first", 41, repeat(RIGHT, 5) + PGDN, 40},
      {"PgDn is 40 on when that exists", 100, repeat(RIGHT, 5) + PGDN + PGDN, 85},
      {"PgDn on the last page stays", 100, END + PGDN, 99},
      {"PgDn from page 2 without 40 more", 100, repeat(RIGHT, 65) + PGDN, 80},
      {"PgUp is 40 back", 100, END + PGUP + PGUP, 19},
      {"PgUp on page 1 stays", 100, RIGHT + PGUP, 1},
      {"another scan code does nothing", 41, RIGHT + F1, 1},
      {"a letter finds the first name from it", 100, "E", 40},
      {"lower case counts as upper case", 100, "c", 20},
      {"a letter after every name gives the last", 41, "Z", 40},
      {"a character before every name gives the first", 100, END + "0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.count);
    queue_keys(c.keys);
    ASSERT_TRUE(headless_continue());
    int page = c.index / 40 + 1, pages = (c.count + 39) / 40;
    char indicator[32];
    std::snprintf(indicator, sizeof indicator, " Page %2d of %2d ", page, pages);
    EXPECT_EQ(cells(15, 13, 27), indicator);
    for (int k = 0; k < 40; ++k) EXPECT_EQ(cell_highlighted(k), k == c.index % 40) << "cell " << k;
    char details[40];
    std::snprintf(details, sizeof details, "03/07/93  14:05:06  %-8d", c.index);
    EXPECT_EQ(cells(18, 31, 58), details);
    headless_key(ASCII_ENTER);
    EXPECT_FALSE(headless_continue());
    EXPECT_EQ(result, 1);
    char name[4];
    std::snprintf(name, sizeof name, "%c%d", 'A' + c.index / 10, c.index % 10);
    EXPECT_STREQ(chosen_entry.name, name);
    EXPECT_EQ(chosen_entry.size, static_cast<uint32_t>(c.index));
  }
}

TEST_F(Browser, LayoutOfTheFirstAndTheLastPage) {
  open(41, -1);
  EXPECT_EQ(cells(3, 9, 23), "\xC9\xCD Directory \xCD\xCD");
  EXPECT_EQ(cells(20, 28, 51), " Select Reference Image ");
  EXPECT_EQ(headless_attr(29, 20), colors.screen_bg << 4 | colors.screen_fg);
  EXPECT_EQ(cells(4, 37, 42), " .\\*. ");
  EXPECT_EQ(cells(15, 48, 63), " Free Space:-1K ");  // column (80 - 14) / 2 + 15
  EXPECT_EQ(cells(17, 31, 54), "Date      Time      Size");
  EXPECT_EQ(cells(18, 20, 29), "File Info:");
  EXPECT_EQ(cell_text(0), " A0           ");
  EXPECT_EQ(cell_text(39), " D9           ");
  headless_ext(SCAN_END);  // End: the last page holds one name
  ASSERT_TRUE(headless_continue());
  EXPECT_EQ(cells(15, 13, 27), " Page  2 of  2 ");
  EXPECT_EQ(cell_text(0), " E0           ");
  for (int k = 1; k < 40; ++k) EXPECT_EQ(cell_text(k), std::string(14, ' ')) << "cell " << k;
  headless_ext(SCAN_RIGHT);  // Right: back to the first page
  ASSERT_TRUE(headless_continue());
  EXPECT_EQ(cell_text(39), " D9           ");
  headless_key(ASCII_ESC);
  headless_continue();
}

TEST_F(Browser, EmptyNameShowsDeletedAndDashes) {
  fill_listing(3);
  reinterpret_cast<DirEntry*>(work_buffer)[1].name[0] = '\0';
  headless_run([this] { result = browse_directory("Select Source Image", "C:\\DATA\\*.*", 3, 99, 0); });
  headless_ext(SCAN_RIGHT);
  ASSERT_TRUE(headless_continue());
  EXPECT_EQ(cell_text(1), " - deleted -  ");
  EXPECT_EQ(cells(18, 31, 58), "-         -         -       ");
  EXPECT_EQ(cells(20, 29, 49), " Select Source Image ");
  EXPECT_EQ(cells(4, 33, 45), " C:\\DATA\\*.* ");
  headless_ext(SCAN_END);
  headless_key('C');  // from the first entry on, the search stops at the empty name
  ASSERT_TRUE(headless_continue());
  EXPECT_TRUE(cell_highlighted(1));
  headless_key(ASCII_ESC);
  headless_continue();
}

TEST_F(Browser, EscLeavesWithoutChoiceAndRestoresTheScreen) {
  std::string before = headless_screen();
  open(41);
  headless_ext(SCAN_DOWN);
  headless_key(ASCII_ESC);
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(headless_screen(), before);
}

TEST_F(Browser, ViewOnlyIgnoresEnter) {
  open(5, 0, 1);
  headless_key(ASCII_ENTER);
  EXPECT_TRUE(headless_continue());
  headless_key(ASCII_ESC);
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(result, 0);
}

TEST_F(Browser, SizeTooWideForItsFieldStopsBeforeTheFrame) {
  struct Case {
    uint32_t size;
    const char* shown;  // columns 51 to 59, the last inside the frame
  };
  const std::vector<Case> cases = {
      {99999999, "99999999 "},
      {100000000, "99999999 "},
      {UINT32_MAX, "99999999 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    fill_listing(1);
    reinterpret_cast<DirEntry*>(work_buffer)[0].size = c.size;
    headless_run([this] { result = browse_directory("Select Reference Image", ".\\*.", 1, 1234, 0); });
    EXPECT_EQ(cells(18, 51, 59), c.shown);
    EXPECT_EQ(cells(18, 60, 60), "\xB3") << "the box frame stays";
    headless_key(ASCII_ESC);
    EXPECT_FALSE(headless_continue());
  }
}
