// The file listing against real temporary folders: what is listed, the
// capacity, the byte order of names, aliases, the three failure messages and
// the drive whose free space is measured.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/disk_errors.h"
#include "core/program.h"
#include "core/settings.h"
#include "images/file_listing.h"
#include "images/image_files.h"
#include "platform/dos.h"
#include "platform/frontends/headless/headless.h"
#include "platform/key_codes.h"
#include "tests/support/temp_folder.h"
#include "tui/browser.h"
#include "tui/windows.h"

namespace {

// A listing run in the headless machine over a temporary folder.
class Listing : public TempFolder {
 protected:
  // The filter "*." selects names without an extension; tests that need another one overwrite
  // File_filter before they start the listing.
  void SetUp() override {
    TempFolder::SetUp();
    prepare_file_work("*.");
  }
  // Starts list_directory(0); it waits in the browser or in an alert.
  void start_listing() {
    // The lambda may still be waiting when this returns, so `result` is set only once
    // list_directory() ends, usually during a later headless_continue().
    headless_run([this] { result = list_directory(0); });
  }
  // The names in WorkBuffer, `count` of them.
  std::vector<std::string> listed(int count) {
    // Reads the entries straight from WorkBuffer while the browser waits. Nothing checks `count`,
    // so it must not exceed the number of entries listed.
    std::vector<std::string> names;
    const DirEntry* entries = reinterpret_cast<const DirEntry*>(WorkBuffer);
    for (int i = 0; i < count; ++i) names.push_back(entries[i].name);
    return names;
  }
  // The 15 characters from column 12 of row 15, the exact length of " Page  1 of 36 ".
  std::string page_indicator() { return headless_row(15).substr(12, 15); }
  // Starts at a value that is neither 0 (nothing chosen) nor 1 (a file chosen), the two results
  // the tests expect.
  int16_t result = -1;
};

}  // namespace

TEST_F(Listing, OrdinaryFilesMatchingTheFilterAreListedSortedByBytes) {
  for (const char* name : {"BA", "B1", "B", "b2", "REF.IMG", ".hidden", "LongName"}) make_file(name);
  // The name has no extension and would match "*.", so its absence from the lists shows that
  // folders are passed over.
  std::filesystem::create_directory(root / "FOLDER");
  struct Case {
    const char* filter;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"*.", {"B", "B1", "B2", "BA", "LONGNAME"}},
      {"*.*", {"B", "B1", "B2", "BA", "LONGNAME", "REF.IMG"}},
      {"B?", {"B", "B1", "B2", "BA"}},
      {"*.img", {"REF.IMG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    std::snprintf(File_filter, sizeof File_filter, "%s", c.filter);
    start_listing();
    ASSERT_TRUE(headless_running());
    EXPECT_EQ(listed(static_cast<int>(c.names.size())), c.names);
    // The column depends on the filter's length: "*." gives (80 - 2 - 2) / 2 - 2 = 36. A missing
    // title makes find() return npos, which fails too.
    EXPECT_EQ(headless_row(4).find(std::string(" .\\") + c.filter + " "),
              (80 - 2 - std::strlen(c.filter)) / 2 - 2);
    headless_key(ASCII_ESC);
    EXPECT_FALSE(headless_continue());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::string(file_path), std::string(".\\") + c.filter);
  }
}

TEST_F(Listing, SortPutsTheFullStopBeforeDigitsAndDigitsBeforeLetters) {
  for (const char* name : {"BA.IMG", "B1.IMG", "B.IMG", "A.IMG", "B.I"}) make_file(name);
  std::snprintf(File_filter, sizeof File_filter, "*.*");
  start_listing();
  EXPECT_EQ(listed(5), (std::vector<std::string>{"A.IMG", "B.I", "B.IMG", "B1.IMG", "BA.IMG"}));
  headless_key(ASCII_ESC);
  headless_continue();
}

TEST_F(Listing, OnlyTheFirstCapacityFilesAreListed) {
  // Adding 10000 and dropping the first digit pads to four digits: 7 becomes F0007. Creating the
  // files from the highest number down keeps creation order from passing for sorted order.
  for (int i = 1499; i >= 0; --i) make_file("F" + std::to_string(10000 + i).substr(1));
  start_listing();
  ASSERT_TRUE(headless_running());
  // 36 pages of 40 names make the 1440 entries; the last 60 of the 1500 files, F1440 to F1499, are
  // left out.
  EXPECT_EQ(page_indicator(), " Page  1 of 36 ");
  std::vector<std::string> names = listed(1440);
  for (int i = 0; i < 1440; ++i)
    ASSERT_EQ(names[static_cast<size_t>(i)], "F" + std::to_string(10000 + i).substr(1));
  headless_key(ASCII_ESC);
  headless_continue();
  EXPECT_EQ(result, 0);
}

// A name of 12 letters does not fit the eight of a DOS name and becomes six letters plus ~1; Mixed
// fits and is only put in capitals. The size of 4 is the length of the text "long".
TEST_F(Listing, ChoosingAnAliasedFileGivesItsDosPath) {
  make_file("longfilename", "long");
  make_file("Mixed", "mixed");
  start_listing();
  EXPECT_EQ(listed(2), (std::vector<std::string>{"LONGFI~1", "MIXED"}));
  headless_key(ASCII_ENTER);
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(file_path, ".\\LONGFI~1");
  EXPECT_STREQ(chosen_entry.name, "LONGFI~1");
  EXPECT_EQ(chosen_entry.size, 4u);
}

TEST_F(Listing, FailedSearchesShowOneOfThreeMessages) {
  // Keeps the folder from being empty, so the "no files found" cases fail because of their filters
  // alone.
  make_file("ONE.IMG");
  struct Case {
    const char* path;
    const char* filter;
    std::string alert;
  };
  const std::vector<Case> cases = {
      {"NOWHERE\\", "*.*",
       "An unknown error occurred while trying to read the disk directory (3). Error:No such file or "
       "directory"},
      {".\\", "*.XYZ",
       "There were no files found matching \"*.XYZ\" in the path \".\\\". Try changing the File filter or "
       "Path. "
       "Error:No such file or directory"},
      {".\\", "*.",
       "There were no files found matching \"*.\" in the path \".\\\". Try changing the File filter or Path. "
       "Error:No such file or directory"},
      {"A:\\", "*.*", "The path \"A:\\\" could not be found. Error:Unknown Drive"},
      {"q:", "*.*", "The path \"q:\" could not be found. Error:Unknown Drive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + std::string(c.filter));
    std::snprintf(Path, sizeof Path, "%s", c.path);
    std::snprintf(File_filter, sizeof File_filter, "%s", c.filter);
    start_listing();
    ASSERT_TRUE(headless_running());
    EXPECT_EQ(alert_text(), c.alert);
    headless_key(' ');
    EXPECT_FALSE(headless_continue());
    EXPECT_EQ(result, 0);
  }
}

TEST_F(Listing, FreeSpaceIsMeasuredOnTheDriveOfThePath) {
  DiskFree space{};
  // Drive 3 is C, counting from A as 1. Clusters times bytes per sector times sectors per cluster
  // gives bytes: 1000 clusters of 8 sectors of 512 bytes would be 4000K.
  getdfree(3, &space);
  const int32_t drive_c = static_cast<int32_t>(uint32_t{space.avail_clusters} * space.bytes_per_sector *
                                               space.sectors_per_cluster) /
                          1024;
  struct Case {
    const char* path;
    int32_t free_k;
  };
  // A path without a drive letter is measured on C, in either letter case; a drive that is not
  // there gives -1.
  const std::vector<Case> cases = {
      {"C:\\TMP\\", drive_c}, {"c:\\", drive_c}, {".\\", drive_c}, {"DATA\\", drive_c}, {"A:", -1},
      {"a:\\", -1},           {"B:\\", -1},      {"Z:", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::snprintf(Path, sizeof Path, "%s", c.path);
    EXPECT_EQ(measure_free_space(), c.free_k);
  }
  make_file("ONE");
  // The loop left "Z:" in Path. The file made above matches "*.", so the browser opens instead of
  // an alert.
  std::snprintf(Path, sizeof Path, ".\\");
  start_listing();
  EXPECT_EQ(free_space_k, drive_c);
  std::string free_text = " Free Space:" + std::to_string(drive_c) + "K ";
  // With a six-digit figure the text has 20 characters and is expected at column (80 - 20 + 2) / 2
  // + 15 - 1 = 45.
  EXPECT_EQ(headless_row(15).find(free_text), (80 - free_text.size() + 2) / 2 + 15 - 1);
  headless_key(ASCII_ESC);
  headless_continue();
}
