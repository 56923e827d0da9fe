// The settings file: reading by position with every damaged form falling
// back to all fifteen defaults, the Path word cut to its buffer, and writing
// through a temporary file that leaves the old file whole when it fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/dos.h"
#include "platform/frontends/headless/headless.h"
#include "tests/core/settings_files.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/settings_text.h"

namespace {

// A file with values unlike the defaults; `path` and `filter` replace the
// first two values.
std::string custom_file(const std::string& path = "C:\\IMAGES\\", const std::string& filter = "*.IMG") {
  return "Path = " + path + "\nFile_filter = " + filter +
         "\nContrast_background = 12\nContrast_range = 200\nImage = 2\nAuto_contrast = 0\n"
         "Smoothing = 0\nNegative = 1\nBlink_delay = 30\nBack1 = 5\nRange1 = 100\nBack2 = 7\n"
         "Range2 = 90\nVideo_card = 3\nMono_video = 1\n";
}

// The line ends the file services write in text mode.
std::string with_line_ends(const std::string& text, const std::string& line_end) {
  std::string out;
  for (char c : text) out += c == '\n' ? line_end : std::string(1, c);
  return out;
}

class SettingsFile : public HeadlessTest {
 protected:
  static int16_t read() {
    int16_t result = -1;
    headless_run([&] { result = read_settings(); });
    return result;
  }
  static int16_t write() {
    int16_t result = -1;
    headless_run([&] { result = write_settings(); });
    return result;
  }
};

const std::string DEFAULTS = ".\\|*.|0 255 0 1 1 0 9 0 255 0 255 0 0";
const std::string CUSTOM_NUMBERS = "12 200 2 0 0 1 30 5 100 7 90 3 1";

TEST_F(SettingsFile, ReadsByPositionOrFallsBackToAllDefaults) {
  struct Case {
    const char* name;
    std::string file;      // contents of kestrova.cfg
    int16_t result;        // read_settings
    std::string settings;  // settings_text afterwards
  };
  const std::string long_filter = "ABCDEFGHIJKLM";  // 13 characters
  const std::string path_40(40, 'P');
  const std::string path_64(64, 'Q');
  const std::string path_65(65, 'R');
  std::string swapped = custom_file();
  swapped.replace(0, swapped.find("\nContrast"), "File_filter = *.IMG\nPath = C:\\IMAGES\\");
  std::string too_few = custom_file();
  too_few.erase(too_few.find("Mono_video"));
  std::string text_for_number = custom_file();
  text_for_number.replace(text_for_number.find("Back1 = 5"), 9, "Back1 = five");
  std::string missing_equals = custom_file();
  missing_equals.replace(missing_equals.find("Image = 2"), 9, "Image 2");
  std::string packed_line = custom_file();
  packed_line.replace(packed_line.find("Negative = 1"), 12, "Negative=1");
  std::string out_of_range = custom_file();
  out_of_range.replace(out_of_range.find("Back1 = 5"), 9, "Back1 = 300");
  // Back1 replaced by `value`.
  auto with_back1 = [](const std::string& value) {
    std::string file = custom_file();
    return file.replace(file.find("Back1 = 5"), 9, "Back1 = " + value);
  };
  std::string value_on_next_line = custom_file();
  value_on_next_line.replace(value_on_next_line.find("Path = "), 7, "Path =\n  ");
  value_on_next_line.replace(value_on_next_line.find("Image = "), 8, "Image =\r\n");
  std::string vertical_tab = custom_file();
  vertical_tab.replace(vertical_tab.find("File_filter = "), 14, "File_filter =\v");
  vertical_tab.replace(vertical_tab.find("Range2 = "), 9, "Range2 =\v\f");
  const std::vector<Case> cases = {
      {"defaults as written", DEFAULT_FILE, 1, DEFAULTS},
      {"custom values", custom_file(), 1, "C:\\IMAGES\\|*.IMG|" + CUSTOM_NUMBERS},
      {"DOS line ends", with_line_ends(custom_file(), "\r\n"), 1, "C:\\IMAGES\\|*.IMG|" + CUSTOM_NUMBERS},
      {"keys never compared", swapped, 1, "*.IMG|C:\\IMAGES\\|" + CUSTOM_NUMBERS},
      {"number where text is due", custom_file("123", "7"), 1, "123|7|" + CUSTOM_NUMBERS},
      {"blank lines between", "\n\n" + with_line_ends(custom_file(), "\n\n"), 1,
       "C:\\IMAGES\\|*.IMG|" + CUSTOM_NUMBERS},
      {"value outside the form range", out_of_range, 1,
       "C:\\IMAGES\\|*.IMG|12 200 2 0 0 1 30 300 100 7 90 3 1"},
      {"Path of 40 is cut to 33", custom_file(path_40), 1,
       path_40.substr(0, 33) + "|*.IMG|" + CUSTOM_NUMBERS},
      {"Path of 64 is cut to 33", custom_file(path_64), 1,
       path_64.substr(0, 33) + "|*.IMG|" + CUSTOM_NUMBERS},
      {"Path of 65 is damaged", custom_file(path_65), 0, DEFAULTS},
      {"Path with a blank", custom_file("C:\\MY IMAGES\\"), 0, DEFAULTS},
      {"filter of 12", custom_file("A:", long_filter.substr(0, 12)), 1,
       "A:|" + long_filter.substr(0, 12) + "|" + CUSTOM_NUMBERS},
      {"filter of 13", custom_file("A:", long_filter), 0, DEFAULTS},
      {"empty filter takes the next line's key, as the format reads it", custom_file("A:", ""), 1,
       "A:|Contrast_bac|" + CUSTOM_NUMBERS},
      {"a value on the line after its equals sign", value_on_next_line, 1,
       "C:\\IMAGES\\|*.IMG|" + CUSTOM_NUMBERS},
      {"vertical tab and form feed after the equals sign", vertical_tab, 1,
       "C:\\IMAGES\\|*.IMG|" + CUSTOM_NUMBERS},
      {"lowest and highest 16-bit numbers", with_back1("-32768"), 1,
       "C:\\IMAGES\\|*.IMG|12 200 2 0 0 1 30 -32768 100 7 90 3 1"},
      {"number above 16 bits", with_back1("32768"), 0, DEFAULTS},
      {"number below 16 bits", with_back1("-32769"), 0, DEFAULTS},
      {"number of 65536 and more", with_back1("70000"), 0, DEFAULTS},
      {"number beyond any integer", with_back1("99999999999999999999999"), 0, DEFAULTS},
      {"empty Path", custom_file(""), 0, DEFAULTS},
      {"filter holding a NUL", custom_file("A:", std::string("*.\0IMG", 6)), 0, DEFAULTS},
      {"Path holding a NUL", custom_file(std::string("C:\0\\", 4)), 0, DEFAULTS},
      {"no blank after the equals sign", "Path =" + custom_file().substr(7), 1,
       "C:\\IMAGES\\|*.IMG|" + CUSTOM_NUMBERS},
      {"text where a number is due", text_for_number, 0, DEFAULTS},
      {"missing equals sign", missing_equals, 0, DEFAULTS},
      {"key and value run together", packed_line, 0, DEFAULTS},
      {"too few lines", too_few, 0, DEFAULTS},
      {"empty file", "", 0, DEFAULTS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_host_file("kestrova.cfg", c.file);
    Back1 = -1;  // anything not a default, so that a missed fallback shows
    EXPECT_EQ(read(), c.result);
    EXPECT_EQ(settings_text(), c.settings);
  }
}

TEST_F(SettingsFile, MissingFileGivesDefaults) {
  Video_card = 4;
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(settings_text(), DEFAULTS);
}

TEST_F(SettingsFile, WrittenFileReadsBackTheSameSettings) {
  write_host_file("kestrova.cfg", custom_file());
  ASSERT_EQ(read(), 1);
  std::filesystem::remove("kestrova.cfg");
  write();
  set_default_settings();
  EXPECT_EQ(read(), 1);
  EXPECT_EQ(settings_text(), "C:\\IMAGES\\|*.IMG|" + CUSTOM_NUMBERS);
  EXPECT_FALSE(host_file_exists("kestrova.tmp"));
}

TEST_F(SettingsFile, WidestValuesTheProgramHoldsReadBackUnchanged) {
  struct Case {
    const char* name;
    const char* path;    // as the Path/Filter form stores it, up to 33 characters
    const char* filter;  // up to 12 characters
    int16_t number;      // every integer setting
  };
  const std::vector<Case> cases = {
      {"longest path and filter", "C:\\ABCDEFGH\\IJKLMNOP\\QRSTUVWX\\YZ\\", "????????.???", 32767},
      {"punctuation and a byte above 127", "..\\!#$%&'()\\@^_`{}~\\=\\", "\x82*.%=", -32768},
      {"a bare drive", "C:", "*", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_default_settings();
    std::snprintf(Path, sizeof Path, "%s", c.path);
    std::snprintf(File_filter, sizeof File_filter, "%s", c.filter);
    for (int16_t* value :
         {&Contrast_background, &Contrast_range, &Image, &Auto_contrast, &Smoothing, &Negative, &Blink_delay,
          &Back1, &Range1, &Back2, &Range2, &Video_card, &Mono_video})
      *value = c.number;
    ASSERT_EQ(std::string(Path), c.path) << "the case fits the buffer";
    std::string written = settings_text();
    ASSERT_EQ(write(), 1);
    set_default_settings();
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(settings_text(), written);
  }
}

TEST_F(SettingsFile, DefaultsAreWrittenLineByLine) {
  headless_run([] {
    set_default_settings();
    write_settings();
  });
  EXPECT_EQ(host_file("kestrova.cfg"), DEFAULT_FILE);
}

TEST_F(SettingsFile, FailedWriteKeepsTheOldFile) {
  struct Case {
    const char* name;
    void (*fault)();  // what goes wrong
  };
  const std::vector<Case> cases = {
      {"disk full halfway", [] { dos_fail_writes_after(40, ENOSPC); }},
      {"write fault at once", [] { dos_fail_writes_after(0, EIO); }},
      {"write-protected disk", [] { dos_set_read_only_medium(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_host_file("kestrova.cfg", custom_file());
    c.fault();
    set_default_settings();
    EXPECT_EQ(write(), 0);
    dos_fail_writes_after(0, 0);
    dos_set_read_only_medium(false);
    EXPECT_EQ(host_file("kestrova.cfg"), custom_file());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);  // no file left over
  }
}

TEST_F(SettingsFile, UsersFilesWithTemporaryLookingNamesAreNeverTouched) {
  std::filesystem::create_directory("kestrova.tmp");
  write_host_file("KSAVE.$$$", "mine");
  write_host_file("kestrova.cfg", custom_file());
  set_default_settings();
  EXPECT_EQ(write(), 1);
  EXPECT_EQ(host_file("kestrova.cfg"), DEFAULT_FILE);
  EXPECT_TRUE(std::filesystem::is_directory("kestrova.tmp"));
  EXPECT_EQ(host_file("KSAVE.$$$"), "mine");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 3);
}

TEST_F(SettingsFile, DamagedFileIsKeptAsBakBeforeTheSettingsAreWritten) {
  struct Case {
    const char* name;
    bool exists;       // kestrova.cfg is there at the start
    std::string file;  // its contents
    bool kept;         // kestrova.bak holds them afterwards
  };
  const std::string damaged = "Path = C:\\IMAGES\\\nthe rest is lost\n" + std::string(10000, 'x');
  const std::vector<Case> cases = {
      {"damaged", true, damaged, true},
      {"out-of-range number", true,
       custom_file().replace(custom_file().find("Range1 = 100"), 12, "Range1 = 65636"), true},
      {"empty", true, "", true},
      {"whole", true, custom_file(), false},
      {"missing", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("kestrova.bak");
    std::filesystem::remove("kestrova.cfg");
    if (c.exists) write_host_file("kestrova.cfg", c.file);
    read();
    Video_card = 2;
    ASSERT_EQ(write(), 1);
    EXPECT_EQ(host_file_exists("kestrova.bak"), c.kept);
    if (c.kept) {
      EXPECT_EQ(host_file("kestrova.bak"), c.file);
    }
    set_default_settings();
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(Video_card, 2);
  }
  // Kept once: a second Quit-time write leaves kestrova.bak alone.
  write_host_file("kestrova.cfg", damaged);
  read();
  ASSERT_EQ(write(), 1);
  write_host_file("kestrova.bak", "the user's");
  ASSERT_EQ(write(), 1);
  EXPECT_EQ(host_file("kestrova.bak"), "the user's");
}

TEST_F(SettingsFile, DamagedFileThatCannotBeKeptIsNotWrittenOver) {
  const std::string damaged = "Path = C:\\IMAGES\\\nthe rest is lost\n";
  write_host_file("kestrova.cfg", damaged);
  EXPECT_EQ(read(), 0);
  dos_fail_writes_after(10, ENOSPC);
  EXPECT_EQ(write(), 0);
  dos_fail_writes_after(0, 0);
  EXPECT_EQ(host_file("kestrova.cfg"), damaged);
  EXPECT_FALSE(host_file_exists("kestrova.bak"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);  // no file left over
  // Still to be kept at the next try.
  EXPECT_EQ(write(), 1);
  EXPECT_EQ(host_file("kestrova.bak"), damaged);
}

TEST_F(SettingsFile, FailedReplaceRemovesTheTemporaryFile) {
  std::filesystem::create_directories("kestrova.cfg/inside");
  set_default_settings();
  EXPECT_EQ(write(), 0);
  EXPECT_TRUE(std::filesystem::is_directory("kestrova.cfg/inside"));
  EXPECT_FALSE(host_file_exists("kestrova.tmp"));
}

}  // namespace

namespace {

TEST_F(SettingsFile, FifoUnderTheNameIsDamagedAndNeverWritten) {
  ASSERT_EQ(mkfifo("kestrova.cfg", 0666), 0);
  Video_card = 4;
  EXPECT_EQ(read(), 0);  // does not wait for a writer
  EXPECT_EQ(settings_text(), DEFAULTS);
  EXPECT_EQ(write(), 0);
  EXPECT_EQ(dos_errno(), EACCES);
  EXPECT_TRUE(std::filesystem::is_fifo("kestrova.cfg"));
}

}  // namespace
