// The image file format: trailer parsing with defaults and clamps, the
// trailer's byte layout, and frame files written safely and read back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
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
#include "tools/sample_images.h"
#include "tui/main_screen.h"
#include "tui/windows.h"

namespace {

// A trailer row of blanks with texts placed at byte offsets.
std::vector<uint8_t> trailer_with(std::initializer_list<std::pair<int, std::string>> fields) {
  std::vector<uint8_t> row(FRAME_COLUMNS, ' ');
  row[0] = TRAILER_TAG;
  for (const auto& [offset, text] : fields) std::memcpy(row.data() + offset, text.data(), text.size());
  return row;
}

// Frame files in a temporary folder, critical errors recorded.
class FrameFolder : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    install_critical_error_handler();
    critical_error_code = -1;
  }
};

std::vector<uint8_t> sample_frame(int which) {
  std::vector<uint8_t> reference(FRAME_BYTES), source(FRAME_BYTES);
  make_sample_pair(reference.data(), source.data());
  return which == 0 ? reference : source;
}

}  // namespace

TEST(ImageTrailer, FieldsParseWithDefaultsAndClamps) {
  struct Case {
    const char* what;
    std::vector<uint8_t> row;
    int32_t exposure;
    float focal_length, factor1, factor2;
  };
  const std::vector<Case> cases = {
      {"all blank: defaults", trailer_with({}), 12000, 110.0f, 75.0f, 12000.0f},
      {"in range",
       trailer_with({{79, "      6000"}, {89, "    80.000"}, {99, "    42.500"}, {109, " 15000.000"}}), 6000,
       80.0f, 42.5f, 15000.0f},
      {"zero exposure, low reals",
       trailer_with({{79, "         0"}, {89, "     0.100"}, {99, "     0.100"}, {109, "   500.000"}}), 1,
       0.5f, 0.25f, 1000.0f},
      {"negative exposure, high reals",
       trailer_with({{79, "       -25"}, {89, "  2500.000"}, {99, "300000.000"}, {109, "200000.000"}}), 1,
       2000.0f, 250000.0f, 100000.0f},
      {"exposure above the range", trailer_with({{79, "     70000"}}), 60000, 110.0f, 75.0f, 12000.0f},
      {"exposure beyond 32 bits", trailer_with({{79, "9999999999"}}), 60000, 110.0f, 75.0f, 12000.0f},
      {"no numbers",
       trailer_with({{79, "     hello"}, {89, "       abc"}, {99, "         -"}, {109, "         ."}}), 12000,
       110.0f, 75.0f, 12000.0f},
      {"numbers stop at the first stray character",
       trailer_with({{79, "  1234x567"}, {89, "  95.5abc "}, {99, "  1e2     "}, {109, "  2.5e3.1 "}}), 1234,
       95.5f, 100.0f, 2500.0f},
      {"no nan, infinity or hex", trailer_with({{89, "       nan"}, {99, "  infinity"}, {109, "    0x2000"}}),
       12000, 110.0f, 75.0f, 1000.0f},
      {"field edges: a digit in byte 89 belongs to focal length",
       trailer_with({{79, "         7"}, {89, "3         "}}), 7, 3.0f, 75.0f, 12000.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageInfo info{};
    parse_trailer(c.row.data(), &info);
    EXPECT_EQ(info.exposure, c.exposure);
    EXPECT_FLOAT_EQ(info.focal_length, c.focal_length);
    EXPECT_FLOAT_EQ(info.zero_point_factor1, c.factor1);
    EXPECT_FLOAT_EQ(info.zero_point_factor2, c.factor2);
  }
}

TEST(ImageTrailer, NoteKeepsSeventySevenCharactersWithoutTrailingBlanks) {
  const std::string full(77, 'N');
  struct Case {
    std::string bytes_1_to_78;
    std::string note;
  };
  const std::vector<Case> cases = {
      {full + "X", full},               // byte 78 is not part of the note
      {"M 67 field   ", "M 67 field"},  // trailing blanks removed
      {"  two  blanks  inside  ", "  two  blanks  inside"},
      {std::string(78, ' '), ""},
      {std::string("tab\t") + std::string(74, ' '), "tab\t"},  // only blanks are removed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    ImageInfo info{};
    parse_trailer(trailer_with({{1, c.bytes_1_to_78}}).data(), &info);
    EXPECT_STREQ(info.note, c.note.c_str());
  }
}

TEST(ImageTrailer, FormatPutsEveryFieldAtItsOffsetAndKeepsTheTail) {
  ImageInfo info{};
  std::strcpy(info.note, "NGC 2392, 1993-03-07");
  info.exposure = 4500;
  info.focal_length = 80.0f;
  info.zero_point_factor1 = 0.25f;
  info.zero_point_factor2 = 100000.0f;
  std::vector<uint8_t> row(FRAME_COLUMNS, 0xAB);
  format_trailer(row.data(), &info);

  std::string text(row.begin(), row.begin() + 119);
  EXPECT_EQ(row[0], 118);
  EXPECT_EQ(text.substr(1, 78), std::string("NGC 2392, 1993-03-07") + std::string(58, ' '));
  EXPECT_EQ(text.substr(79, 10), "      4500");
  EXPECT_EQ(text.substr(89, 10), "    80.000");
  EXPECT_EQ(text.substr(99, 10), "     0.250");
  EXPECT_EQ(text.substr(109, 10), "100000.000");
  EXPECT_EQ(row[119], 0);
  EXPECT_EQ(std::vector<uint8_t>(row.begin() + 120, row.end()), std::vector<uint8_t>(72, 0xAB));

  ImageInfo back{};
  parse_trailer(row.data(), &back);
  EXPECT_STREQ(back.note, info.note);
  EXPECT_EQ(back.exposure, info.exposure);
  EXPECT_FLOAT_EQ(back.focal_length, info.focal_length);
  EXPECT_FLOAT_EQ(back.zero_point_factor1, info.zero_point_factor1);
  EXPECT_FLOAT_EQ(back.zero_point_factor2, info.zero_point_factor2);
}

TEST(ImageTrailer, SeventySevenCharacterNoteSurvivesFormatAndParse) {
  ImageInfo info{};
  std::memset(info.note, 'Q', 77);
  info.exposure = 60000;
  info.focal_length = 2000.0f;
  info.zero_point_factor1 = 250000.0f;
  info.zero_point_factor2 = 1000.0f;
  std::vector<uint8_t> row(FRAME_COLUMNS, 0);
  format_trailer(row.data(), &info);
  EXPECT_EQ(row[78], ' ');
  EXPECT_EQ(std::string(row.begin() + 99, row.begin() + 109), "250000.000");
  ImageInfo back{};
  parse_trailer(row.data(), &back);
  EXPECT_EQ(std::string(back.note), std::string(77, 'Q'));
}

TEST_F(FrameFolder, WrittenFrameReadsBackExactly) {
  std::vector<uint8_t> frame = sample_frame(1);
  ASSERT_EQ(write_frame_file("ALIGNED.IMG", frame.data()), 1);
  EXPECT_EQ(host_names(), std::vector<std::string>{"ALIGNED.IMG"});
  std::vector<uint8_t> back(FRAME_BYTES, 0);
  ASSERT_EQ(read_frame_file("aligned.img", back.data()), 1);
  EXPECT_EQ(back, frame);
  EXPECT_EQ(critical_error_code, -1);
}

TEST_F(FrameFolder, ReadingAShortOrMissingFileFails) {
  std::ofstream(root / "SHORT", std::ios::binary) << std::string(FRAME_BYTES - 1, 'x');
  std::ofstream(root / "LONG", std::ios::binary) << std::string(FRAME_BYTES + 100, 'y');
  std::vector<uint8_t> frame(FRAME_BYTES);
  dos_set_errno(0);
  EXPECT_EQ(read_frame_file("SHORT", frame.data()), 0);
  EXPECT_EQ(dos_errno(), 0);  // running short sets no error number
  EXPECT_EQ(read_frame_file("MISSING", frame.data()), 0);
  EXPECT_EQ(dos_errno(), ENOENT);
  EXPECT_EQ(read_frame_file("LONG", frame.data()), 1);  // only the first 31872 bytes count
  EXPECT_EQ(frame[FRAME_BYTES - 1], 'y');
}

TEST_F(FrameFolder, FailedSaveLeavesTheEarlierFileAndNoPartialFile) {
  const std::string earlier(FRAME_BYTES, 'E');
  struct Case {
    const char* what;
    const char* path;
    std::function<void()> fault;
    int16_t critical;
    int program_errno;
  };
  const std::vector<Case> cases = {
      {"read-only medium", "TARGET.IMG", [] { dos_set_read_only_medium(true); }, 0, EACCES},
      {"disk full midway", "TARGET.IMG", [] { dos_fail_writes_after(10000, ENOSPC); }, -1, ENOSPC},
      {"write fault midway", "TARGET.IMG", [] { dos_fail_writes_after(192 * 80, EIO); }, 10, EIO},
      {"folder is a file", "TARGET.IMG\\NEW.IMG", [] {}, -1, ENOENT},
  };
  std::vector<uint8_t> frame = sample_frame(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(root / "TARGET.IMG", std::ios::binary) << earlier;
    critical_error_code = -1;
    dos_set_errno(0);
    c.fault();
    EXPECT_EQ(write_frame_file(c.path, frame.data()), 0);
    dos_set_read_only_medium(false);
    dos_fail_writes_after(0, 0);
    EXPECT_EQ(critical_error_code, c.critical);
    EXPECT_EQ(dos_errno(), c.program_errno);
    EXPECT_EQ(host_bytes("TARGET.IMG"), earlier);
    EXPECT_EQ(host_names(), std::vector<std::string>{"TARGET.IMG"});
  }
}

TEST_F(FrameFolder, SaveReplacesAnEarlierFileUnderItsHostName) {
  std::ofstream(root / "target.img", std::ios::binary) << "old";
  std::vector<uint8_t> frame = sample_frame(0);
  ASSERT_EQ(write_frame_file("TARGET.IMG", frame.data()), 1);
  EXPECT_EQ(host_names(), std::vector<std::string>{"target.img"});
  EXPECT_EQ(host_bytes("target.img"), std::string(frame.begin(), frame.end()));
}

TEST(SamplePair, FramesCarryTheirTrailersAndStarsWhereTheTruthSays) {
  std::vector<uint8_t> reference(FRAME_BYTES), source(FRAME_BYTES);
  SamplePair truth{};
  make_sample_pair(reference.data(), source.data(), &truth);
  ImageInfo ref_info{}, src_info{};
  parse_trailer(reference.data() + FRAME_PIXELS, &ref_info);
  parse_trailer(source.data() + FRAME_PIXELS, &src_info);
  EXPECT_EQ(std::string(ref_info.note).substr(0, 10), "M 67 field");
  EXPECT_EQ(ref_info.exposure, 6000);
  EXPECT_FLOAT_EQ(src_info.focal_length, 80.0f);

  auto pixel = [](const std::vector<uint8_t>& frame, double x, double y) {
    return frame[static_cast<int>(std::lround(y)) * FRAME_COLUMNS + static_cast<int>(std::lround(x))];
  };
  int saturated = 0;
  for (int i = 0; i < SAMPLE_STARS; ++i) {
    const SampleStar& star = truth.stars[i];
    SCOPED_TRACE(i);
    EXPECT_GT(pixel(reference, star.ref_x, star.ref_y), truth.sky_level + star.ref_peak * 0.4);
    EXPECT_GT(pixel(source, star.src_x, star.src_y), truth.sky_level + star.src_peak * 0.4);
    if (pixel(reference, star.ref_x, star.ref_y) == 255) ++saturated;
  }
  EXPECT_GE(saturated, 1);
  const SampleStar& variable = truth.stars[truth.variable_star];
  EXPECT_GT(variable.src_peak, 2 * variable.ref_peak);
  std::vector<uint8_t> again(FRAME_BYTES), again_source(FRAME_BYTES);
  make_sample_pair(again.data(), again_source.data());
  EXPECT_EQ(again, reference);  // the same every time
}

namespace {

// Loading and saving in the headless machine over a temporary folder.
class ImageIo : public FrameFolder {
 protected:
  void SetUp() override {
    FrameFolder::SetUp();
    prepare_file_work("*.");
    make_sample_pair(reference_frame, source_frame);
    log_count = 0;
  }
  std::vector<std::string> log() { return std::vector<std::string>(message_log, message_log + log_count); }
  int16_t result = -1;
};

std::string frame_bytes(const uint8_t* frame) {
  return std::string(frame, frame + FRAME_BYTES);
}

}  // namespace

TEST_F(ImageIo, LoadReadsTheChosenFileAndItsTrailer) {
  std::vector<uint8_t> file = sample_frame(0);
  make_file("REFFIELD", std::string(file.begin(), file.end()));
  std::memset(reference_frame, 0, FRAME_BYTES);
  source_unsaved = 1;
  headless_run([this] { result = load_image(0); });
  EXPECT_EQ(headless_row(20).find(" Select Reference Image "), 27u);
  headless_key(ASCII_ENTER);
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(result, 1);
  EXPECT_EQ(frame_bytes(reference_frame), std::string(file.begin(), file.end()));
  EXPECT_STREQ(reference_name, "REFFIELD");
  EXPECT_EQ(std::string(reference_info.note), "M 67 field, 1993-03-07 02:41 UT, first frame");
  EXPECT_EQ(reference_info.exposure, 6000);
  EXPECT_EQ(images_loaded, 1);
  EXPECT_EQ(source_unsaved, 0);
  EXPECT_EQ(log(), (std::vector<std::string>{"Loading file...", "Image loaded ok."}));
}

TEST_F(ImageIo, CancelledChoiceChangesNothing) {
  make_file("REFFIELD", std::string(FRAME_BYTES, 'r'));
  images_loaded = 1;
  std::snprintf(source_name, sizeof source_name, "EARLIER");
  headless_run([this] { result = load_image(1); });
  EXPECT_EQ(headless_row(20).find(" Select Source Image "), 28u);
  headless_key(ASCII_ESC);
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(images_loaded, 1);
  EXPECT_STREQ(source_name, "EARLIER");
  EXPECT_TRUE(log().empty());
}

TEST_F(ImageIo, FailedLoadShowsTheSentenceAndTheCause) {
  struct Case {
    const char* what;
    const char* file;
    size_t bytes;
    std::function<void(const std::filesystem::path&)> before_enter;  // the folder
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"file gone after the listing", "GONE", FRAME_BYTES,
       [](const std::filesystem::path& folder) { std::filesystem::remove(folder / "GONE"); },
       std::strerror(ENOENT)},
      {"read fault", "FAULTY", FRAME_BYTES, [](const std::filesystem::path&) { dos_fail_reads(EIO); },
       "Read Error"},
      {"access refused", "LOCKED", FRAME_BYTES, [](const std::filesystem::path&) { dos_fail_reads(EACCES); },
       std::strerror(EACCES)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : host_names()) std::filesystem::remove(root / name);
    make_file(c.file, std::string(c.bytes, 'p'));
    images_loaded = 1;
    std::snprintf(reference_name, sizeof reference_name, "BEFORE");
    std::strcpy(reference_info.note, "kept");
    headless_run([this] { result = load_image(0); });
    c.before_enter(root);
    headless_key(ASCII_ENTER);
    ASSERT_TRUE(headless_continue());
    EXPECT_EQ(alert_text(),
              "The file \".\\" + std::string(c.file) + "\" could not be read. Error:" + c.cause);
    headless_key(' ');
    EXPECT_FALSE(headless_continue());
    dos_fail_reads(0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(images_loaded, 0);
    EXPECT_STREQ(reference_name, "BEFORE");
    EXPECT_STREQ(reference_info.note, "kept");
  }
}

TEST_F(ImageIo, FileOfAnyOtherLengthIsNotLoaded) {
  const std::string fits_start = "SIMPLE  =                    T";
  const std::string not_image = "The file \".\\ODD\" is not an image file.";
  struct Case {
    const char* what;
    std::string contents;
    std::string alert;
  };
  const std::vector<Case> cases = {
      {"one byte short", std::string(FRAME_BYTES - 1, 'p'), not_image},
      {"empty", "", not_image},
      {"one byte long", std::string(FRAME_BYTES + 1, 'p'), not_image},
      {"FITS", fits_start + std::string(2880 - fits_start.size(), ' '),
       not_image + " Convert it with kestrova-tool import."},
      {"FITS-like but short", "SIMPLE  ", not_image},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_file("ODD", c.contents);
    std::memset(reference_frame, 7, FRAME_BYTES);
    images_loaded = 1;
    std::snprintf(reference_name, sizeof reference_name, "BEFORE");
    headless_run([this] { result = load_image(0); });
    headless_key(ASCII_ENTER);
    ASSERT_TRUE(headless_continue());
    EXPECT_EQ(alert_text(), c.alert);
    headless_key(' ');
    EXPECT_FALSE(headless_continue());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(frame_bytes(reference_frame), std::string(FRAME_BYTES, 7));
    EXPECT_EQ(images_loaded, 1);
    EXPECT_STREQ(reference_name, "BEFORE");
  }
}

TEST_F(ImageIo, SaveWritesTheSourceAndItReloadsExactly) {
  std::snprintf(source_name, sizeof source_name, "SRCFIELD");
  parse_trailer(source_frame + FRAME_PIXELS, &source_info);
  std::memset(source_frame + FRAME_PIXELS + 120, 0x5A, 72);
  source_info.exposure = 9000;  // changed since the load
  images_loaded = 1;
  source_unsaved = 1;
  headless_run([] { save_aligned_image(); });
  EXPECT_EQ(headless_row(8).substr(24, 31).find(" Save Image "), 2u);  // window from column 25 to 55
  EXPECT_EQ(headless_row(10).substr(24, 31), "\xC8" + std::string(29, '\xCD') + "\xBC");
  EXPECT_EQ(headless_row(9).find("File name: SRCFIELD"), 26u);
  headless_keys("aligned\r");
  EXPECT_FALSE(headless_continue());
  EXPECT_STREQ(source_name, "aligned");
  EXPECT_EQ(source_unsaved, 0);
  EXPECT_EQ(log(), (std::vector<std::string>{"Saving file \"aligned\"...", "Image Save completed OK."}));
  EXPECT_EQ(host_names(), std::vector<std::string>{"aligned"});

  std::vector<uint8_t> back(FRAME_BYTES);
  ASSERT_EQ(read_frame_file("ALIGNED", back.data()), 1);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + FRAME_PIXELS, source_frame));
  EXPECT_EQ(back[FRAME_PIXELS], 118);
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + FRAME_PIXELS + 120, back.end()),
            std::vector<uint8_t>(72, 0x5A));
  ImageInfo reread{};
  parse_trailer(back.data() + FRAME_PIXELS, &reread);
  EXPECT_EQ(reread.exposure, 9000);
  EXPECT_STREQ(reread.note, source_info.note);
  EXPECT_FLOAT_EQ(reread.focal_length, source_info.focal_length);
}

TEST_F(ImageIo, ExistingFileIsReplacedOnlyAfterYes) {
  struct Case {
    const char* what;
    std::string keys;  // in the Warning form
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"Yes", "\r", true},
      {"No", "n\r", false},
      {"Esc", std::string(1, static_cast<char>(ASCII_ESC)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_file("old.img", "earlier");
    std::snprintf(source_name, sizeof source_name, "SRCFIELD");
    source_unsaved = 1;
    log_count = 0;
    int beeps = headless_beeps();
    headless_run([] { save_aligned_image(); });
    headless_keys("OLD.IMG\r");
    ASSERT_TRUE(headless_continue());
    EXPECT_NE(headless_row(7).find(" Warning "), std::string::npos);
    EXPECT_EQ(headless_row(8).find("A file with the name \"OLD.IMG\" exists."), 18u);
    EXPECT_EQ(headless_row(10).find("Replace It: Yes   No"), 26u);
    EXPECT_EQ(headless_beeps(), beeps + 1);
    headless_keys(c.keys);
    EXPECT_FALSE(headless_continue());
    EXPECT_EQ(host_names(), std::vector<std::string>{"old.img"});
    EXPECT_EQ(host_bytes("old.img") == frame_bytes(source_frame), c.replaced);
    EXPECT_STREQ(source_name, c.replaced ? "OLD.IMG" : "SRCFIELD");
    EXPECT_EQ(source_unsaved, c.replaced ? 0 : 1);
    EXPECT_EQ(log_count, c.replaced ? 2 : 0);
  }
}

TEST_F(ImageIo, FailedSaveReportsAndKeepsTheEarlierFile) {
  struct Case {
    const char* what;
    std::function<void()> fault;
    std::string keys;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"read-only medium, new file", [] { dos_set_read_only_medium(true); }, "NEW.IMG\r", "Write Protected"},
      {"disk full midway, existing file", [] { dos_fail_writes_after(20000, ENOSPC); }, "OLD.IMG\r\r",
       std::strerror(ENOSPC)},
      {"write fault midway", [] { dos_fail_writes_after(5000, EIO); }, "OLD.IMG\r\r", "Write Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_file("OLD.IMG", "earlier");
    std::snprintf(source_name, sizeof source_name, "SRCFIELD");
    source_unsaved = 1;
    c.fault();
    headless_run([] { save_aligned_image(); });
    headless_keys(c.keys);
    ASSERT_TRUE(headless_continue());
    std::string typed = c.keys.substr(0, c.keys.find('\r'));
    EXPECT_EQ(alert_text(), "An Error occurred while Saving \".\\" + typed + "\". Error:" + c.cause);
    headless_key(' ');
    EXPECT_FALSE(headless_continue());
    dos_set_read_only_medium(false);
    dos_fail_writes_after(0, 0);
    EXPECT_EQ(host_names(), std::vector<std::string>{"OLD.IMG"});
    EXPECT_EQ(host_bytes("OLD.IMG"), "earlier");
    EXPECT_STREQ(source_name, "SRCFIELD");  // the name of the file really saved
    EXPECT_EQ(source_unsaved, 1);
  }
}

TEST_F(ImageIo, NameThatExistsIsAskedAboutEvenWhenItCannotBeRead) {
  ASSERT_EQ(mkfifo((root / "PIPE").c_str(), 0666), 0);
  make_file("REF1.IMG", "earlier");
  struct Case {
    const char* typed;
    const char* existing;  // the name the question shows
    std::string cause;     // of the failed write after Yes; empty: it succeeds
  };
  const std::vector<Case> cases = {
      {"PIPE", "PIPE", std::strerror(EACCES)},  // a FIFO: never opened for reading, never blocks
      {"REF1.IMG.", "REF1.IMG.", ""},           // DOS reads these as REF1.IMG
      {"REF1.IMGX", "REF1.IMGX", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    headless_run([] { save_aligned_image(); });
    headless_keys(std::string(c.typed) + "\r");
    ASSERT_TRUE(headless_continue());
    EXPECT_EQ(headless_row(8).find("A file with the name \"" + std::string(c.existing) + "\" exists."), 18u);
    headless_keys("\r");
    if (!c.cause.empty()) {
      ASSERT_TRUE(headless_continue());
      EXPECT_EQ(alert_text(),
                "An Error occurred while Saving \".\\" + std::string(c.typed) + "\". Error:" + c.cause);
      headless_key(' ');
    }
    EXPECT_FALSE(headless_continue());
  }
  EXPECT_EQ(host_bytes("REF1.IMG"), frame_bytes(source_frame));
  EXPECT_EQ(host_names(), (std::vector<std::string>{"PIPE", "REF1.IMG"}));
}

// No question about replacing comes first: the name is refused at once.
TEST_F(ImageIo, InvalidNameIsRefusedWithAnAlert) {
  std::filesystem::create_directory(root / "DATA");
  struct Case {
    const char* typed;  // "" clears the field with Del
    const char* alert;
  };
  const std::vector<Case> cases = {
      {"REF1.IMG.X", "The name \"REF1.IMG.X\" is not a valid file name."},
      {"", "The name \"\" is not a valid file name."},
      {"DATA", "The name \"DATA\" is not a valid file name."},
      {"data", "The name \"data\" is not a valid file name."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::snprintf(source_name, sizeof source_name, "SRCFIELD");
    log_count = 0;
    headless_run([] { save_aligned_image(); });
    if (!*c.typed) headless_ext(SCAN_DEL);
    headless_keys(std::string(c.typed) + "\r");
    ASSERT_TRUE(headless_continue());
    EXPECT_EQ(alert_text(), c.alert);
    headless_key(' ');
    EXPECT_FALSE(headless_continue());
    EXPECT_STREQ(source_name, "SRCFIELD");
    EXPECT_EQ(host_names(), std::vector<std::string>{"DATA"});
    EXPECT_TRUE(log().empty());
  }
}
