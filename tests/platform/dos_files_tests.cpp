// DOS file services against real temporary host folders: short names and
// aliases, wildcard searches, path resolution, files, errors and free space.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::vector<int> critical_codes;
void record_critical(int code) {
  critical_codes.push_back(code);
}

// A temporary folder with the critical errors recorded.
class DosFolder : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    critical_codes.clear();
    set_critical_error_handler(record_critical);
    dos_fail_writes_after(0, 0);  // no fault left over from a test before
  }
  std::string read_host(const std::string& relative) { return host_bytes(relative); }
};

// Every name a search reports, in order.
std::vector<std::string> search(const std::string& pattern, int attribute = 0) {
  std::vector<std::string> names;
  FindData found{};
  for (int result = findfirst(pattern.c_str(), &found, attribute); result == 0; result = findnext(&found))
    names.push_back(found.name);
  return names;
}

std::set<std::string> search_set(const std::string& pattern, int attribute = 0) {
  auto names = search(pattern, attribute);
  return {names.begin(), names.end()};
}

std::string read_dos(const std::string& path) {
  DosFile* file = dos_fopen(path.c_str(), "rb");
  if (!file) return "<no open>";
  char buffer[256] = {};
  size_t got = dos_fread(buffer, 1, sizeof buffer, file);
  dos_fclose(file);
  return std::string(buffer, got);
}

}  // namespace

TEST_F(DosFolder, HostNamesGetShortNamesAndOpenThroughThem) {
  struct Case {
    const char* host_name;
    const char* short_name;
  };
  const std::vector<Case> cases = {
      {"longfilename.txt", "LONGFI~1.TXT"},   // base over 8
      {"longfilename2.txt", "LONGFI~2.TXT"},  // the same six characters: the next number
      {"my file.img", "MYFILE~1.IMG"},        // blanks removed, still an alias
      {"readme.txt", "README.TXT"},           // valid 8.3 in lower case: upper-cased only
      {"MixedCase.Image", "MIXEDC~1.IMA"},    // extension cut to three
      {"archive.tar.gz", "ARCHIV~1.GZ"},      // the last dot starts the extension
      {"REF.IMG", "REF.IMG"},                 // sorts first on the host, keeps its name
      {"ref.img", "REF~1.IMG"},               // clashes with REF.IMG
      {"a+b;c.dat", "A_B_C~1.DAT"},           // characters DOS refuses become "_"
      {".hidden", "HIDDEN~1"},                // a dotfile: leading dots dropped
  };
  for (const Case& c : cases) make_file(c.host_name, c.host_name);

  std::set<std::string> listed = search_set("*.*", 0x02);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_name);
    EXPECT_EQ(listed.count(c.short_name), 1u);
    EXPECT_EQ(read_dos(c.short_name), c.host_name);
  }
  EXPECT_EQ(listed.size(), cases.size());
}

TEST_F(DosFolder, AliasesStayWhileTheFolderChanges) {
  make_file("longfilename.txt");
  make_file("longfilename2.txt");
  ASSERT_EQ(search("*.TXT"), (std::vector<std::string>{"LONGFI~1.TXT", "LONGFI~2.TXT"}));

  make_file("longfilename0.txt");  // sorts before both on the host
  fs::remove(root / "longfilename2.txt");
  EXPECT_EQ(search_set("*.TXT"), (std::set<std::string>{"LONGFI~1.TXT", "LONGFI~3.TXT"}));

  make_file("longfilename2.txt");  // back again: its old alias
  EXPECT_EQ(search_set("*.TXT"), (std::set<std::string>{"LONGFI~1.TXT", "LONGFI~2.TXT", "LONGFI~3.TXT"}));
}

TEST_F(DosFolder, WildcardsMatchTheEightThreeNameAndOrdinaryFilesOnly) {
  for (const char* name : {"A.IMG", "AB.IMG", "ABC", "B1.IMG", "noext", "X.TXT", ".dotfile"}) make_file(name);
  fs::create_directory(root / "SUBDIR");
  fs::create_directory(root / "FOLDER.D");
  struct Case {
    const char* pattern;
    int attribute;
    std::set<std::string> names;
  };
  const std::vector<Case> cases = {
      {"*.", 0, {"ABC", "NOEXT"}},
      {"*.*", 0, {"A.IMG", "AB.IMG", "ABC", "B1.IMG", "NOEXT", "X.TXT"}},
      {"*.img", 0, {"A.IMG", "AB.IMG", "B1.IMG"}},
      {"A?.IMG", 0, {"A.IMG", "AB.IMG"}},  // "?" also matches the blank padding
      {"?.*", 0, {"A.IMG", "X.TXT"}},
      {"A*Z.IMG", 0, {"A.IMG", "AB.IMG"}},  // text after "*" in a part is ignored
      {"No*", 0, {"NOEXT"}},
      {"b1.img", 0, {"B1.IMG"}},
      {"*.*", 0x10, {"A.IMG", "AB.IMG", "ABC", "B1.IMG", "NOEXT", "X.TXT", "SUBDIR", "FOLDER.D"}},
      {"*.*", 0x02, {"A.IMG", "AB.IMG", "ABC", "B1.IMG", "NOEXT", "X.TXT", "DOTFIL~1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " attribute " + std::to_string(c.attribute));
    EXPECT_EQ(search_set(c.pattern, c.attribute), c.names);
  }
}

TEST_F(DosFolder, SearchFailuresGiveTheDosErrorCodes) {
  make_file("DATA/ONE.IMG");
  make_file("PLAIN");
  struct Case {
    const char* pattern;
    int dos_error;
    std::vector<int> critical;
  };
  const std::vector<Case> cases = {
      {"*.XYZ", 18, {}},        // no match
      {"NOWHERE\\*.*", 3, {}},  // missing folder
      {"PLAIN\\*.*", 3, {}},    // a file is no folder
      {"DATA\\", 3, {}},        // no name to search for
      {"A:*.*", 15, {1}},       // no such drive: Unknown Drive
      {"q:\\DATA\\*.*", 15, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    critical_codes.clear();
    dos_error_code = 0;
    FindData found{};
    EXPECT_EQ(findfirst(c.pattern, &found, 0), -1);
    EXPECT_EQ(dos_error_code, c.dos_error);
    EXPECT_EQ(critical_codes, c.critical);
    EXPECT_NE(dos_errno(), 0);
  }
}

TEST_F(DosFolder, PathsResolveCaseInsensitivelyFromCwdOrRoot) {
  make_file("Data/Sub/m51.img", "galaxy");
  make_file("longfoldername/x.img", "long");
  std::string absolute = "C:" + root.string() + "/DATA/SUB/M51.IMG";
  for (char& c : absolute)
    c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string path;
    std::string contents;
  };
  const std::vector<Case> cases = {
      {"DATA\\SUB\\M51.IMG", "galaxy"},
      {"data/sub/m51.img", "galaxy"},
      {".\\DATA\\.\\SUB\\..\\SUB\\M51.IMG", "galaxy"},
      {"c:DATA\\SUB\\M51.IMG", "galaxy"},  // C: without a separator: the current folder
      {absolute, "galaxy"},
      {"LONGFO~1\\X.IMG", "long"},        // a folder through its alias
      {"LongFolderName\\X.IMG", "long"},  // and through its host name
      {"DATA\\M51.IMG", "<no open>"},
      {"\\..\\..\\nonexistent_kestrova\\M51.IMG", "<no open>"},  // ".." stops at the root
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(read_dos(c.path), c.contents);
  }
}

TEST_F(DosFolder, NewFilesAreCreatedUnderTheirEightThreeName) {
  make_file("readme.txt", "old");
  struct Case {
    const char* dos_path;
    const char* host_name;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"newfile.dat", "newfile.dat"},  // the program's spelling is kept
      {"NEW2.DAT", "NEW2.DAT"},
      {"toolongname.datx", "toolongn.dat"},  // DOS cuts both parts
      {"README.TXT", "readme.txt"},          // an existing file keeps its host name
      {"two.dots.txt", ""},
      {"a b.txt", ""},
      {"what?.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos_path);
    DosFile* file = dos_fopen(c.dos_path, "wb");
    if (!*c.host_name) {
      EXPECT_EQ(file, nullptr);
      EXPECT_EQ(dos_errno(), ENOENT);
      continue;
    }
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos_fwrite("new", 1, 3, file), 3u);
    EXPECT_EQ(dos_fclose(file), 0);
    EXPECT_EQ(read_host(c.host_name), "new");
  }
}

TEST_F(DosFolder, TextModeReadsCrLfAndStopsAtCtrlZ) {
  make_file("SETTINGS.CFG", "Path = .\\\r\nBlink_delay = 9\r\n\x1Atrailing junk");
  DosFile* file = dos_fopen("settings.cfg", "r");
  ASSERT_NE(file, nullptr);
  char path[65] = {};
  int delay = 0;
  EXPECT_EQ(dos_fscanf(file, "%*s = %64s\n", path), 1);
  EXPECT_EQ(dos_fscanf(file, "%*s = %d\n", &delay), 1);
  char rest[32] = {};
  EXPECT_EQ(dos_fread(rest, 1, sizeof rest, file), 0u);
  dos_fclose(file);
  EXPECT_STREQ(path, ".\\");
  EXPECT_EQ(delay, 9);

  file = dos_fopen("OUT.CFG", "w");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(dos_fprintf(file, "Image = %d\n", 2), 10);
  dos_fclose(file);
  EXPECT_EQ(read_host("OUT.CFG"), "Image = 2\n");
}

TEST_F(DosFolder, HostFaultsBecomeCriticalErrorsOrErrno) {
  make_file("IN.DAT", "data");
  struct Case {
    const char* what;
    std::function<bool()> operation;  // true when the call failed
    std::vector<int> critical;
    int program_errno;
  };
  auto open_write = [] {
    DosFile* file = dos_fopen("OUT.DAT", "wb");
    if (file) dos_fclose(file);
    return file == nullptr;
  };
  auto write_block = [] {
    DosFile* file = dos_fopen("OUT.DAT", "wb");
    size_t written = dos_fwrite("0123456789", 1, 10, file);
    dos_fclose(file);
    return written != 10;
  };
  auto read_block = [] {
    DosFile* file = dos_fopen("IN.DAT", "rb");
    char buffer[4];
    size_t got = dos_fread(buffer, 1, 4, file);
    dos_fclose(file);
    return got != 4;
  };
  const std::vector<Case> cases = {
      {"read-only medium",
       [&] {
         dos_set_read_only_medium(true);
         return open_write();
       },
       {0},
       EACCES},
      {"rename on it",
       [] {
         dos_set_read_only_medium(true);
         return dos_rename("IN.DAT", "X.DAT") != 0;
       },
       {0},
       EACCES},
      {"write fault",
       [&] {
         dos_fail_writes_after(4, EIO);
         return write_block();
       },
       {10},
       EIO},
      {"disk full",
       [&] {
         dos_fail_writes_after(4, ENOSPC);
         return write_block();
       },
       {},
       ENOSPC},
      {"read fault",
       [&] {
         dos_fail_reads(EIO);
         return read_block();
       },
       {11},
       EIO},
      {"unknown drive", [] { return dos_fopen("B:\\IN.DAT", "rb") == nullptr; }, {1}, ENODEV},
      {"missing file", [] { return dos_fopen("NONE.DAT", "rb") == nullptr; }, {}, ENOENT},
      {"missing folder", [] { return dos_fopen("NONE\\IN.DAT", "wb") == nullptr; }, {}, ENOENT},
      {"a folder", [] { return dos_fopen(".", "rb") == nullptr; }, {}, EACCES},
      {"a path under a file", [] { return dos_fopen("IN.DAT\\X", "wb") == nullptr; }, {}, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    critical_codes.clear();
    dos_set_errno(0);
    EXPECT_TRUE(c.operation());
    EXPECT_EQ(critical_codes, c.critical);
    EXPECT_EQ(dos_errno(), c.program_errno);
    EXPECT_STRNE(dos_strerror(dos_errno()), "");
    dos_set_read_only_medium(false);
    dos_fail_writes_after(0, 0);
    dos_fail_reads(0);
  }
}

TEST_F(DosFolder, WriteBudgetLetsThePartBeforeTheFaultThrough) {
  dos_fail_writes_after(6, ENOSPC);
  DosFile* file = dos_fopen("PART.DAT", "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(dos_fwrite("0123", 1, 4, file), 4u);
  EXPECT_EQ(dos_fwrite("4567", 2, 2, file), 1u);  // two bytes left: one whole record
  dos_fclose(file);
  EXPECT_EQ(read_host("PART.DAT"), "012345");
}

TEST_F(DosFolder, RenameReplacesTheTargetAndRemoveDeletes) {
  make_file("NEW.TMP", "new");
  make_file("target.img", "old");
  EXPECT_EQ(dos_rename("NEW.TMP", "TARGET.IMG"), 0);
  EXPECT_EQ(read_host("target.img"), "new");
  EXPECT_FALSE(fs::exists(root / "NEW.TMP"));
  EXPECT_EQ(dos_rename("TARGET.IMG", "MOVED.IMG"), 0);
  EXPECT_EQ(read_host("MOVED.IMG"), "new");
  EXPECT_EQ(dos_remove("moved.img"), 0);
  EXPECT_FALSE(fs::exists(root / "MOVED.IMG"));
  EXPECT_EQ(dos_remove("moved.img"), -1);
  EXPECT_EQ(dos_errno(), ENOENT);
}

TEST_F(DosFolder, FoundRecordCarriesPackedTimeDateAndSize) {
  struct Case {
    int year, month, day, hour, minute, second;
    uint16_t time, date;
  };
  const std::vector<Case> cases = {
      {1993, 3, 7, 14, 5, 6, 14 << 11 | 5 << 5 | 3, 13 << 9 | 3 << 5 | 7},
      {2024, 12, 31, 23, 59, 59, 23 << 11 | 59 << 5 | 29, 44 << 9 | 12 << 5 | 31},
      {1975, 6, 1, 12, 0, 0, 0, 0 << 9 | 1 << 5 | 1},  // before 1980: the first DOS date
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    make_file("STAMPED.IMG", std::string(31872, 'p'));
    tm local{};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    local.tm_isdst = -1;
    utimbuf times{mktime(&local), mktime(&local)};
    ASSERT_EQ(utime((root / "STAMPED.IMG").c_str(), &times), 0);
    FindData found{};
    ASSERT_EQ(findfirst("STAMPED.IMG", &found, 0), 0);
    EXPECT_EQ(found.time, c.time);
    EXPECT_EQ(found.date, c.date);
    EXPECT_EQ(found.size, 31872u);
    EXPECT_EQ(found.attribute, 0x20);
  }
}

TEST(DosDisk, CurrentDriveIsCAndFreeSpaceFitsSixteenBitFigures) {
  EXPECT_EQ(getdisk(), 2);
  for (uint8_t drive : {0, 3}) {
    DiskFree space{};
    getdfree(drive, &space);
    EXPECT_EQ(space.bytes_per_sector, 512);
    EXPECT_GE(space.sectors_per_cluster, 1);
    EXPECT_LE(space.sectors_per_cluster, 64);
    EXPECT_LE(space.avail_clusters, space.total_clusters);
    uint64_t free_bytes = uint64_t{space.avail_clusters} * space.bytes_per_sector * space.sectors_per_cluster;
    EXPECT_LT(free_bytes, uint64_t{1} << 31);  // what a signed 32-bit product can hold
  }
  for (uint8_t drive : {1, 2, 4, 26}) {
    DiskFree space{};
    getdfree(drive, &space);
    EXPECT_EQ(space.sectors_per_cluster, 0xFFFF);
  }
}

namespace {

// Writes `text` to `path` through a replacing write; 0 when it took the file's place.
int replace_with(const char* path, const std::string& text) {
  DosFile* file = dos_fopen_replace(path);
  if (!file) return -1;
  dos_fwrite(text.data(), 1, text.size(), file);
  return dos_fclose(file);
}

mode_t host_mode(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

}  // namespace

TEST_F(DosFolder, NamesDosReadsAsAnExistingFileResolveToIt) {
  for (const char* name : {"REF1.IMG", "SRC1XXXX", "readme.txt", "longfilename.txt"}) make_file(name, name);
  struct Case {
    const char* dos_name;
    const char* host_name;  // the file it names; empty: none
    int access_errno;       // of dos_access when it names none
  };
  const std::vector<Case> cases = {
      {"REF1.IMG", "REF1.IMG", 0},
      {"ref1.img", "REF1.IMG", 0},
      {"REF1.IMG.", "REF1.IMG", 0},             // a trailing dot is dropped
      {"REF1.IMGX", "REF1.IMG", 0},             // the extension is cut to three
      {"SRC1XXXXX", "SRC1XXXX", 0},             // the base is cut to eight
      {"SRC1XXXXX.", "SRC1XXXX", 0},            // both rules at once
      {"README.TXT", "readme.txt", 0},          // the host's spelling, any case
      {"LONGFI~1.TXT", "longfilename.txt", 0},  // the alias
      {"longfilename.txt", "longfilename.txt", 0},
      {"REF1", "", ENOENT},
      {"NEW.IMG", "", ENOENT},
      {"REF1.IMG.X", "", EINVAL},  // two dots: no DOS name
      {"A B.IMG", "", EINVAL},
      {"WHAT?.IMG", "", EINVAL},
      {"...", "", EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos_name);
    dos_set_errno(0);
    int exists = dos_access(c.dos_name, 0);
    EXPECT_EQ(exists, *c.host_name ? 0 : -1);
    EXPECT_EQ(dos_errno(), c.access_errno);
    EXPECT_EQ(read_dos(c.dos_name), *c.host_name ? c.host_name : "<no open>");
  }
  // A write under such a name replaces the file the existence test found.
  ASSERT_EQ(replace_with("REF1.IMGX", "new"), 0);
  EXPECT_EQ(read_host("REF1.IMG"), "new");
  EXPECT_EQ(host_names(),
            (std::vector<std::string>{"REF1.IMG", "SRC1XXXX", "longfilename.txt", "readme.txt"}));
}

TEST_F(DosFolder, ReplacingWriteKeepsModeAndLeavesNoTemporaryFile) {
  make_file("OLD.IMG", "old");
  fs::permissions(root / "OLD.IMG", fs::perms(0640));
  make_file("KSAVE.$$$", "mine");
  make_file("kestrova.tmp", "mine too");
  ASSERT_EQ(replace_with("OLD.IMG", "new"), 0);
  ASSERT_EQ(replace_with("NEW.IMG", "made"), 0);
  EXPECT_EQ(read_host("OLD.IMG"), "new");
  EXPECT_EQ(host_mode(root / "OLD.IMG"), 0640u);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(host_mode(root / "NEW.IMG"), 0666u & ~mask);
  EXPECT_EQ(read_host("KSAVE.$$$"), "mine");
  EXPECT_EQ(read_host("kestrova.tmp"), "mine too");
  EXPECT_EQ(host_names(), (std::vector<std::string>{"KSAVE.$$$", "NEW.IMG", "OLD.IMG", "kestrova.tmp"}));
}

TEST_F(DosFolder, TemporaryFilesAreNeverListedOrNamed) {
  make_file(".kestrova+AbC123", "left by a crash");
  make_file("A.IMG");
  EXPECT_EQ(search("*.*", 0x02 | 0x10), std::vector<std::string>{"A.IMG"});
  EXPECT_EQ(read_dos("KESTRO~1"), "<no open>");
}

TEST_F(DosFolder, TemporariesOlderThanADayAreRemovedAndOthersKept) {
  const time_t now = time(nullptr);
  struct Case {
    const char* name;  // host name
    long age_s;        // how long ago it was last written
    bool removed;      // what the clean-up does with it
  };
  const std::vector<Case> cases = {
      {".kestrova+Old123", 2 * 86400, true},       // cut off two days ago
      {".kestrova+New123", 3600, false},           // perhaps another program's save under way
      {".kestrova+LongerName", 2 * 86400, false},  // no name mkstemp makes
      {"OLD.IMG", 2 * 86400, false},               // the user's own file
      {".kestrova", 2 * 86400, false},             // nor a name without the six characters
  };
  for (const Case& c : cases) {
    make_file(c.name, "left");
    struct utimbuf times = {now - c.age_s, now - c.age_s};
    ASSERT_EQ(utime((root / c.name).c_str(), &times), 0);
  }
  fs::create_directory(root / ".kestrova+Dir123");
  dos_remove_stale_temporaries();
  for (const Case& c : cases) EXPECT_EQ(fs::exists(root / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(root / ".kestrova+Dir123"));
}

TEST_F(DosFolder, SymlinkIsWrittenThroughToItsTarget) {
  fs::create_directory(root / "real");
  make_file("real/settings.cfg", "old");
  fs::create_symlink("real/settings.cfg", root / "kestrova.cfg");
  fs::create_symlink("real/later.cfg", root / "LATER.CFG");  // dangling until written
  ASSERT_EQ(replace_with("KESTROVA.CFG", "new"), 0);
  ASSERT_EQ(replace_with("LATER.CFG", "made"), 0);
  EXPECT_TRUE(fs::is_symlink(root / "kestrova.cfg"));
  EXPECT_EQ(read_host("real/settings.cfg"), "new");
  EXPECT_TRUE(fs::is_symlink(root / "LATER.CFG"));
  EXPECT_EQ(read_host("real/later.cfg"), "made");
}

TEST_F(DosFolder, FifoOrDeviceIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo((root / "PIPE").c_str(), 0666), 0);
  struct Case {
    const char* what;
    std::function<bool()> operation;  // true when the call failed
  };
  const std::vector<Case> cases = {
      {"FIFO read", [] { return dos_fopen("PIPE", "rb") == nullptr; }},
      {"FIFO text read", [] { return dos_fopen("PIPE", "r") == nullptr; }},
      {"FIFO write", [] { return dos_fopen("PIPE", "wb") == nullptr; }},
      {"FIFO replace", [] { return dos_fopen_replace("PIPE") == nullptr; }},
      {"device read", [] { return dos_fopen("C:\\DEV\\NULL", "rb") == nullptr; }},
      {"device replace", [] { return dos_fopen_replace("C:\\DEV\\NULL") == nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dos_set_errno(0);
    EXPECT_TRUE(c.operation());
    EXPECT_EQ(dos_errno(), EACCES);
  }
  EXPECT_TRUE(fs::is_fifo(root / "PIPE"));
}

TEST_F(DosFolder, VanishedWorkingFolderNeverMeansTheRoot) {
  fs::create_directory(root / "gone");
  ASSERT_EQ(chdir((root / "gone").c_str()), 0);
  fs::remove(root / "gone");
  ASSERT_FALSE(fs::exists("/VANISH.TST"));
  dos_set_errno(0);
  EXPECT_EQ(replace_with("VANISH.TST", "x"), -1);
  EXPECT_EQ(dos_errno(), ENOENT);
  EXPECT_EQ(dos_fopen("VANISH.TST", "wb"), nullptr);
  EXPECT_EQ(dos_access(".\\VANISH.TST", 0), -1);
  FindData found{};
  EXPECT_EQ(findfirst("*.*", &found, 0), -1);
  EXPECT_FALSE(fs::exists("/VANISH.TST"));
  ASSERT_EQ(chdir(root.c_str()), 0);
}
