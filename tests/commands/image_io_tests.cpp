// The Image I/O command through the headless front end: the Path/Filter
// form and what it stores, Save refused until both images are loaded, and
// the Load Images sequence of Reference then Source over a folder of two
// image files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/image_io.h"
#include "core/program.h"
#include "core/settings.h"
#include "images/image_files.h"
#include "platform/key_codes.h"
#include "tests/support/key_script.h"
#include "tests/support/program_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

// A test queues keys, starts the command, looks at the screen and then resumes it with
// headless_continue(). Both calls return true while the command still waits for a key, so
// ASSERT_TRUE means a form or alert is open and ASSERT_FALSE means the command has returned.
class ImageIoCommand : public TempFolder {
 protected:
  void SetUp() override {
    // GoogleTest calls only this override, so the base class set-up runs only because it is called
    // here.
    TempFolder::SetUp();
    prepare_file_work("*.*");
    clear_to_screen_colours();
  }
  // Runs the command on the queued keys; true while it waits for more.
  bool start_command() {
    return headless_run([] { image_io_command(); });
  }
  // The file holds exactly one frame of a single byte value, so looking at the first pixel of a
  // buffer is enough to tell which file was loaded into it.
  void make_image(const std::string& name, uint8_t fill) {
    make_file(name, std::string(FRAME_BYTES, static_cast<char>(fill)));
  }
};

TEST_F(ImageIoCommand, PathFilterFormStoresItsTextsInUpperCase) {
  // One character more than the 32 the form shows, so accepting it untouched proves that the whole
  // text is stored and not just the visible part.
  const std::string long_path = "C:\\" + std::string(29, 'A') + "\\";  // 33 characters
  struct Case {
    const char* name;
    std::string path, filter;  // before
    std::string keys;          // in the form
    std::string new_path, new_filter;
  };
  // Typing replaces the old value: "c:\data" over ".\" leaves nothing of the old text, and DEL as
  // the first key empties the field. A bare drive is one letter and a colon, so "a:" becomes "A:"
  // while "ab:" is taken as a directory and becomes "AB:\".
  const std::vector<Case> cases = {
      {"a directory gets its backslash", ".\\", "*.", "c:\\data\r", "C:\\DATA\\", "*."},
      {"a bare drive stays bare", ".\\", "*.", "a:\r", "A:", "*."},
      {"a colon after more characters is no drive", ".\\", "*.", "ab:\r", "AB:\\", "*."},
      {"a final backslash stays alone", ".\\", "*.", "C:\\DATA\\\r", "C:\\DATA\\", "*."},
      {"an empty path is the current directory", "C:\\DATA\\", "*.", DEL + "\r", ".\\", "*."},
      {"a lower-case filter", ".\\", "*.", "\t*.fit\r", ".\\", "*.FIT"},
      {"an empty filter matches every name", ".\\", "*.", "\t" + DEL + "\r", ".\\", "*.*"},
      {"Alt-F goes to the filter", ".\\", "*.", ext(SCAN_ALT_F) + "img\r", ".\\", "IMG"},
      {"Esc keeps both", "C:\\OLD\\", "*.IMG", "c:\\new\tx*.*" + ESC, "C:\\OLD\\", "*.IMG"},
      {"a path of 33 characters comes back unchanged", long_path, "*.", "\r", long_path, "*."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::snprintf(Path, sizeof Path, "%s", c.path.c_str());
    std::snprintf(File_filter, sizeof File_filter, "%s", c.filter.c_str());
    // The editing keys are held back until the form has been checked, so the two lines below must
    // still show the values set above.
    queue_keys("p");
    ASSERT_TRUE(start_command());
    // C9 and CD are the double-line corner and horizontal line of code page 437; this is the top
    // left of the frame with its title.
    EXPECT_EQ(cells(5, 18, 33), "\xC9\xCD Path/Filter \xCD");
    // Both values start in column 28.
    EXPECT_EQ(cells(6, 22, 60), padded("Path: " + c.path.substr(0, 32), 39));
    // Columns 20 to 40 are 21 cells. The label takes 8 of them, which puts the value in column 28,
    // and the padding requires blanks behind it.
    EXPECT_EQ(cells(7, 20, 40), padded("Filter: " + c.filter, 21));
    queue_keys(c.keys);
    // The form has to be closed here, or it would take the keys of the next case.
    ASSERT_FALSE(headless_continue());
    EXPECT_EQ(std::string(Path), c.new_path);
    EXPECT_EQ(std::string(File_filter), c.new_filter);
  }
}

TEST_F(ImageIoCommand, SaveNeedsBothImages) {
  images_loaded = 0;
  queue_keys("s");
  ASSERT_TRUE(start_command());
  EXPECT_EQ(alert_text(),
            "That command could not be completed since it requires the presence of image data.");
  // One key closes the alert and ends the command as well; it does not go back to its menu.
  queue_keys(" ");
  ASSERT_FALSE(headless_continue());

  // No file is loaded in this test: setting the flag is enough to get past the refusal and reach
  // the Save Image form.
  images_loaded = 1;
  queue_keys("s");
  ASSERT_TRUE(start_command());
  EXPECT_EQ(alert_text(), "");
  EXPECT_EQ(cells(8, 27, 38), " Save Image ");
  queue_keys(ESC);
  ASSERT_FALSE(headless_continue());
}

TEST_F(ImageIoCommand, LoadImagesAsksForTheSourceOnlyAfterTheReference) {
  make_image("A.IMG", 10);
  make_image("B.IMG", 20);
  struct Case {
    const char* name;
    std::string keys;  // after "l": in the Reference browser, then the Source browser
    int16_t loaded_before, loaded_after;
    std::string reference, source;  // names afterwards
    std::string reference_line;     // Data Buffers, row 23 from column 3
  };
  // The browser opens on A.IMG and RIGHT moves to B.IMG. Cancelling the Source clears
  // images_loaded although it was 1 before, because the new Reference has already replaced the old
  // one. The Data Buffers line then says "No data present" even though reference_name is A.IMG, so
  // it follows the flag and not the name.
  const std::vector<Case> cases = {
      {"both loaded", "\r" + RIGHT + "\r", 0, 1, "A.IMG", "B.IMG", "Reference Image:A.IMG"},
      {"Reference cancelled: no Source asked, nothing changes", ESC, 1, 1, "", "", "Reference Image:"},
      {"Source cancelled: no images", "\r" + ESC, 1, 0, "A.IMG", "", "Reference Image:No data present"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    images_loaded = c.loaded_before;
    // Emptied so that a name left by the previous case cannot pass for one stored by this case.
    reference_name[0] = source_name[0] = '\0';
    queue_keys("l" + c.keys);
    // All the keys are queued beforehand, so the command goes through both browsers and returns
    // without a resume.
    ASSERT_FALSE(start_command());
    EXPECT_EQ(images_loaded, c.loaded_after);
    EXPECT_EQ(std::string(reference_name), c.reference);
    EXPECT_EQ(std::string(source_name), c.source);
    // The last column is 3 plus the length minus 1: the 16 characters of the bare label cover
    // columns 3 to 18.
    EXPECT_EQ(cells(23, 3, 2 + (int)c.reference_line.size()), c.reference_line);
    // In the cancelled Reference case nothing is loaded, so the 10 and 20 are still those of the
    // first case. That case must therefore stay ahead of it.
    if (c.loaded_after == 1) {
      EXPECT_EQ(reference_pixels[0], 10);
      EXPECT_EQ(source_pixels[0], 20);
    }
  }
  // A Reference alone is not enough to save.
  queue_keys("s");
  // The last case left images_loaded at 0 and reference_name at A.IMG, so this check depends on
  // the order of the cases above.
  ASSERT_TRUE(start_command());
  EXPECT_EQ(alert_text(),
            "That command could not be completed since it requires the presence of image data.");
  queue_keys(" ");
  EXPECT_FALSE(headless_continue());
}

}  // namespace

TEST_F(ImageIoCommand, PathOrFilterWithABlankIsRefusedWithABeep) {
  struct Case {
    const char* name;
    std::string keys;  // up to the Enter that is refused
    std::string fix;   // keys after the refusal, ending the form
    std::string new_path, new_filter;
  };
  // The blank is accepted while typing and refused only at Enter. In the last case DEL empties the
  // refused text before the new path is typed, so nothing of "my data" is left in the result.
  const std::vector<Case> cases = {
      {"blank in the path, then Esc", "my data\r", ESC, ".\\", "*."},
      {"blank in the filter, then Esc", "\t*. img\r", ESC, ".\\", "*."},
      {"blank in the path, then mended", "c:\\my data\r", DEL + "c:\\data\r", "C:\\DATA\\", "*."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::snprintf(Path, sizeof Path, ".\\");
    std::snprintf(File_filter, sizeof File_filter, "*.");
    // The count runs on across cases, so only the difference is compared.
    int beeps = headless_beeps();
    queue_keys("p" + c.keys);
    ASSERT_TRUE(start_command());
    EXPECT_EQ(headless_beeps(), beeps + 1);
    EXPECT_EQ(cells(5, 18, 33), "\xC9\xCD Path/Filter \xCD") << "the form stays";
    // Nothing is stored until the form is accepted, so a refused Enter leaves the old path in
    // place.
    EXPECT_EQ(std::string(Path), ".\\");
    queue_keys(c.fix);
    ASSERT_FALSE(headless_continue());
    EXPECT_EQ(std::string(Path), c.new_path);
    EXPECT_EQ(std::string(File_filter), c.new_filter);
  }
}

TEST_F(ImageIoCommand, LoadAsksFirstWhileTheSourceIsUnsaved) {
  make_image("A.IMG", 10);
  make_image("B.IMG", 20);
  struct Case {
    const char* name;
    int16_t unsaved;
    std::string answer;  // in the Warning form
    bool loads;
  };
  // The Warning form starts on No, so Enter alone declines and LEFT is needed to reach Yes.
  const std::vector<Case> cases = {
      {"No is the first choice", 1, "\r", false},
      {"Esc", 1, ESC, false},
      {"Yes", 1, LEFT + "\r", true},
      {"saved: no question", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    images_loaded = 1;
    source_unsaved = c.unsaved;
    // The name OLD and the pixel value 1 match neither file, so they show whether the old
    // Reference was left alone.
    std::snprintf(reference_name, sizeof reference_name, "OLD");
    std::memset(reference_pixels, 1, FRAME_BYTES);
    int beeps = headless_beeps();
    queue_keys("l");
    // True in every case: the command waits either in the Warning form or, with nothing unsaved,
    // already in the Reference browser.
    ASSERT_TRUE(start_command());
    if (c.unsaved) {
      EXPECT_NE(row_text(7).find(" Warning "), std::string::npos);
      // find() counts from 0 and screen columns from 1, so 18 means column 19.
      EXPECT_EQ(row_text(8).find("The aligned Source Image has not been saved."), 18u);
      EXPECT_EQ(row_text(10).find("Load Anyway: Yes   No"), 26u);
      EXPECT_EQ(headless_beeps(), beeps + 1);
      queue_keys(c.answer);
    }
    // After Yes this resume takes the command from the Warning to the browser. In the saved case
    // no key is queued, so it just goes on waiting there.
    if (c.loads) {
      ASSERT_TRUE(headless_continue());
      EXPECT_NE(row_text(20).find("Select Reference Image"), std::string::npos);
      queue_keys("\r" + RIGHT + "\r");
    }
    ASSERT_FALSE(headless_continue());
    EXPECT_EQ(std::string(reference_name), c.loads ? "A.IMG" : "OLD");
    EXPECT_EQ(reference_pixels[0], c.loads ? 10 : 1);
    // A completed load clears the unsaved mark; declining keeps it, so the question would come
    // again.
    EXPECT_EQ(source_unsaved, c.loads ? 0 : 1);
  }
}
