// Forms driven key by key through the headless front end: each editor over a
// table of key sequences with the text shown and the value stored, the
// drawing of every field type with its prompt and colours, moving between
// fields, and the screen under the form put back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"
#include "tests/support/key_script.h"
#include "tests/support/program_fixture.h"
#include "tui/forms.h"
#include "tui/windows.h"

namespace {

// Alt-letter scan codes.
constexpr uint8_t ALT_A = 30, ALT_B = 48, ALT_C = 46, ALT_G = 34, ALT_H = 35, ALT_N = 49;

// Colour-scheme attributes: dialog text, input field, hotkey letter.
constexpr uint8_t DIALOG = 0x70, SELECT = 0x0F, HOTKEY = 0x74;

// Every test form is the window (10, 5)-(60, 10) with its fields from
// column 2, so field k is drawn from column 12 of row 6 + k.
constexpr int FIELD_X = 12, FIELD_Y = 6;

// Fixture for the form tests. A test fills the shared form, queues keys and calls start_form; when
// the keys run out with the form still open, the screen can be examined before more_keys sends the
// key that ends it.
class Forms : public HeadlessTest {
 protected:
  // This override hides the base version from the test runner, so the base set-up has to be called
  // by hand before the screen is cleared.
  void SetUp() override {
    HeadlessTest::SetUp();
    clear_text_screen();
  }

  // Runs the shared form on the queued keys; true while it waits for more.
  bool start_form() {
    // run_form gives 1 for Enter and 0 for Esc in these tests, so -1 marks a form that has not
    // returned, and the result of an earlier case cannot pass for this one.
    result = -1;
    // The assignment happens only when run_form returns, which is usually during a later more_keys
    // call, after start_form itself has returned. The result therefore lives in the fixture and
    // not in a local variable.
    return headless_run([this] { result = run_form(&shared_form); });
  }
  // The beep counter is compared with a reading taken just before the keys are queued, so each
  // table row counts only its own beeps.
  int beeps_since(int before) const { return headless_beeps() - before; }

  int16_t result = -1;  // what run_form returned
};

// A numeric field 0 followed by a string field "Name" (Alt-N) to move to.
char name_text[6];
// Lays out both fields but gives field 0 no range or value. The caller must follow with
// set_int_field or set_real_field to match the type it passed, before the form is started.
void numeric_form(int16_t type, const char* label, uint8_t width) {
  // The corners go in as left, top, bottom, right. The last two arguments are the number of fields
  // and the index of the field that is edited first.
  set_form(10, 5, 10, 60, "Test", 2, 0);
  set_field_layout(0, 2, 1, type, label, ALT_C, 0, width);
  set_field_layout(1, 2, 2, FIELD_STRING, "Name", ALT_N, 0, 5);
  std::strcpy(name_text, "abc");
  // The form edits the caller's buffer in place, so the text must outlive this function; that is
  // why name_text is at namespace scope. Its 6 bytes hold the width of 5 and the terminating zero.
  set_string_field(1, name_text);
}

// Each row runs in two steps: the typed keys leave the form waiting, so text, cursor and beeps are
// checked on screen, then the leaving key ends it and the buffer is checked.
TEST_F(Forms, StringEditorTakesKeysUpToItsWidth) {
  struct Case {
    const char* name;
    std::string keys;  // typed into "Name", holding "abc", width 5
    std::string shown;
    int beeps;
    std::string leave;  // the key that ends the form
    int16_t result;
  };
  // The first key of a visit decides whether the old text survives: a character or Del drops it,
  // Backspace keeps it for editing. With width 5, "abcdefg" stores "abcde" and beeps for f and for
  // g, while refused codes are silent. The literal with \xC8 is split because the b after it would
  // otherwise be read as another hex digit.
  const std::vector<Case> cases = {
      {"first character replaces the text", "x", "x", 0, "\r", 1},
      {"Backspace first edits from the end", "\bd", "abd", 0, "\r", 1},
      {"two Backspaces then typing", "\b\bxy", "axy", 0, "\r", 1},
      {"past the width each key beeps", "abcdefg", "abcde", 2, "\r", 1},
      {"Del blanks the field", DEL + "zz", "zz", 0, "\r", 1},
      {"Del after typing", "q" + DEL, "", 0, "\r", 1},
      {"arrows change nothing", LEFT + RIGHT, "abc", 0, "\r", 1},
      {"an unknown extended key beeps", F1, "abc", 1, "\r", 1},
      {"a refused first key still blanks", "\x01", "", 0, "\r", 1},
      {"a code above 126 is refused",
       "a\xC8"
       "b",
       "ab", 0, "\r", 1},
      {"Backspace on an empty text is silent", "\b\b\b\b\b", "", 0, "\r", 1},
      {"Esc keeps the edited text", "xy", "xy", 0, ESC, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh buffer for each row, since the form writes into it: five characters and the
    // terminating zero.
    char buffer[6] = "abc";
    set_form(10, 5, 10, 60, "Test", 1, 0);
    set_field_layout(0, 2, 1, FIELD_STRING, "Name", ALT_N, 0, 5);
    set_string_field(0, buffer);
    int beeps = headless_beeps();
    queue_keys(c.keys);
    // No leaving key has been queued yet, so the form must still be waiting here.
    ASSERT_TRUE(start_form());
    // "Name: " puts the value at column 18, in 6 cells.
    EXPECT_EQ(cells(FIELD_Y, 18, 23), padded(c.shown, 6));
    EXPECT_EQ(beeps_since(beeps), c.beeps);
    CursorState cursor = console_cursor();
    EXPECT_TRUE(cursor.visible);
    // console_cursor counts from 0 and the screen helpers from 1, hence the + 1. A full text
    // "abcde" puts the cursor at 18 + 5 = 23, the sixth cell, which is why the value area is one
    // cell wider than the field.
    EXPECT_EQ(cursor.column + 1, 18 + (int)c.shown.size());
    EXPECT_EQ(cursor.row + 1, FIELD_Y);
    ASSERT_FALSE(more_keys(c.leave));
    EXPECT_EQ(result, c.result);
    // The same comparison holds for Enter and Esc: Esc changes the result to 0 but does not bring
    // back the old text.
    EXPECT_EQ(std::string(buffer), c.shown);
  }
}

// A number differs from a string in that typing changes only the edit text. The stored value
// changes when the field is left by Tab, Up, Down or Enter, and then only if the text can be read
// as a number.
TEST_F(Forms, IntegerEditorReadsTheTextAndHoldsItToTheRange) {
  struct Case {
    const char* name;
    std::string keys;   // typed into "Count", 0 to 255, holding 100, width 3
    std::string shown;  // field 0 afterwards
    int beeps;
    int32_t value;  // stored after Alt-N and Enter
  };
  // Backspace turns 100 into "10" and the 5 makes it "105". A number outside the range is moved to
  // the nearer limit and redrawn, so 999 shows 255. Text with no digits keeps the cursor in the
  // field with a beep, and the stored 100 stays.
  const std::vector<Case> cases = {
      {"a digit replaces the value", "7\t", "7", 0, 7},
      {"Backspace first edits the value", "\b5\t", "105", 0, 105},
      {"above the maximum", "999\t", "255", 0, 255},
      {"below the minimum", "-5\t", "0", 0, 0},
      {"a point is ignored", "1.5\t", "15", 0, 15},
      {"a minus after the first character is ignored", "5-\t", "5", 0, 5},
      {"the fourth digit beeps", "1234\t", "123", 1, 123},
      {"Down leaves like Tab", "42" + DOWN, "42", 0, 42},
      {"Up leaves like Tab", "43" + UP, "43", 0, 43},
      {"leaving unchanged rereads the value", "\t", "100", 0, 100},
      {"a lone minus beeps on Tab and stays", "-\t", "-", 1, 100},
      {"a lone minus beeps on Enter and stays", "-\r", "-", 1, 100},
      {"an empty field beeps on Tab", DEL + "\t", "", 1, 100},
      {"a jump leaves without taking the text", "7" + ext(ALT_N), "7", 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    numeric_form(FIELD_INTEGER, "Count", 3);
    // The arguments after the index are minimum, maximum and value.
    set_int_field(0, 0, 255, 100);
    int beeps = headless_beeps();
    queue_keys(c.keys);
    ASSERT_TRUE(start_form());
    // "Count (0-255): " puts the value at column 27, in 4 cells.
    EXPECT_EQ(cells(FIELD_Y, 12, 26), "Count (0-255): ");
    EXPECT_EQ(cells(FIELD_Y, 27, 30), padded(c.shown, 4));
    EXPECT_EQ(beeps_since(beeps), c.beeps);
    // Alt-N works from either state the keys may have left. If the field was left, it only starts
    // a new visit to "Name"; if a lone minus still holds the cursor, the jump drops that text, and
    // Enter then ends the form without reading it.
    ASSERT_FALSE(more_keys(ext(ALT_N) + "\r"));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(get_int_field(0), c.value);
  }
}

// Same scheme as the integer test, with a decimal point accepted. It also tells the stored number
// apart from the shown one, which is cut to the field's decimals.
TEST_F(Forms, RealEditorReadsTheTextAndHoldsItToTheRange) {
  struct Case {
    const char* name;
    std::string keys;   // typed into "Focal", 0.5 to 2000 with 1 decimal, holding 110, width 6
    std::string shown;  // field 0 afterwards
    int beeps;
    float value;
  };
  // "12.34" is shown as 12.3 but stored as 12.34. The edit text of 110 is "110.0", so one
  // Backspace leaves "110." and the value is still 110; were the decimal not part of it, the
  // result would be 11. "1234567" loses its 7 to the width of 6, and 123456 is then held to 2000.
  const std::vector<Case> cases = {
      {"the value as read, shown with its decimals", "12.34\t", "12.3", 0, 12.34f},
      {"above the maximum", "3000\t", "2000.0", 0, 2000.0f},
      {"below the minimum", "0\t", "0.5", 0, 0.5f},
      {"negative", "-1\t", "0.5", 0, 0.5f},
      {"a minus after the first character is ignored", "1-2\t", "12.0", 0, 12.0f},
      {"Backspace first edits the edit text", "\b\t", "110.0", 0, 110.0f},
      {"the seventh character beeps", "1234567\t", "2000.0", 1, 2000.0f},
      {"a lone point beeps and stays", ".\t", ".", 1, 110.0f},
      {"a jump leaves without taking the text", "7.25" + ext(ALT_N), "7.25", 0, 110.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    numeric_form(FIELD_REAL, "Focal", 6);
    // The second argument is the number of decimals, followed by minimum, maximum and value.
    set_real_field(0, 1, 0.5f, 2000.0f, 110.0f);
    int beeps = headless_beeps();
    queue_keys(c.keys);
    ASSERT_TRUE(start_form());
    // "Focal (0.5-2000): " puts the value at column 30, in 7 cells.
    EXPECT_EQ(cells(FIELD_Y, 30, 36), padded(c.shown, 7));
    EXPECT_EQ(beeps_since(beeps), c.beeps);
    ASSERT_FALSE(more_keys(ext(ALT_N) + "\r"));
    // The shown text may be rounded, so the stored value is compared on its own; it is the number
    // as typed, after the range has been applied.
    EXPECT_FLOAT_EQ(get_real_field(0), c.value);
  }
}

TEST_F(Forms, RealPromptShowsTheRangeWithTheDecimals) {
  struct Case {
    int16_t decimals;
    float minimum, maximum, value;
    std::string shown;  // prompt and value from column 12
  };
  // In these rows a maximum of 1000 or more loses its point and decimals while 999 is shown as
  // 999.0. With 0 decimals the smaller numbers keep a bare point, as in "5.". The last two rows
  // start outside the range, and the value is already held to it when first drawn: 500 becomes
  // 165.00 and -3 becomes 1.00.
  const std::vector<Case> cases = {
      {1, 0.5f, 2000.0f, 110.0f, "Focal (0.5-2000): 110.0"},
      {1, 0.5f, 1000.0f, 110.0f, "Focal (0.5-1000): 110.0"},
      {1, 0.5f, 999.0f, 110.0f, "Focal (0.5-999.0): 110.0"},
      {2, 1.0f, 192.0f, 97.0f, "Focal (1.00-192.00): 97.00"},
      {3, -1.5f, 1.5f, -0.25f, "Focal (-1.500-1.500): -0.250"},
      {0, 0.0f, 10.0f, 5.0f, "Focal (0.-10.): 5."},
      {0, 0.0f, 5000.0f, 5.0f, "Focal (0.-5000): 5."},
      {2, 1.0f, 165.0f, 500.0f, "Focal (1.00-165.00): 165.00"},
      {2, 1.0f, 165.0f, -3.0f, "Focal (1.00-165.00): 1.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    numeric_form(FIELD_REAL, "Focal", 8);
    set_real_field(0, c.decimals, c.minimum, c.maximum, c.value);
    ASSERT_TRUE(start_form());
    // Last column of the expected text: "Focal (0.-10.): 5." has 18 characters, so it ends at 12 +
    // 18 - 1 = 29.
    int end = FIELD_X + (int)c.shown.size() - 1;
    EXPECT_EQ(cells(FIELD_Y, FIELD_X, end), c.shown);
    // A blank in the next cell shows that the value has no further digits, which the comparison of
    // the exact length would miss.
    EXPECT_EQ(headless_char(end + 1, FIELD_Y), ' ');
    ASSERT_FALSE(more_keys(ESC));
  }
}

// The highlight is the value here: the choice drawn in the select colours while the form waits
// must be the index read back after Enter.
TEST_F(Forms, ChoiceEditorMovesTheHighlight) {
  static const char* const IMAGES[] = {"Reference", "Source", "Blink"};
  static const char* const YES_NO[] = {"Yes", "No"};
  struct Case {
    const char* name;
    const char* const* choices;
    int16_t count, initial;
    std::string keys;
    int16_t index;
    int beeps;
  };
  // Movement stops at both ends and does not wrap, so three Rights from index 0 end at 2. An
  // initial index outside the choices, 7 of 3 or -1 of 2, is replaced by 0 when drawn, and Enter
  // then gives back that 0.
  const std::vector<Case> cases = {
      {"a letter picks its choice", IMAGES, 3, 0, "s", 1, 0},
      {"an upper-case letter too", IMAGES, 3, 0, "B", 2, 0},
      {"a letter of no choice changes nothing", IMAGES, 3, 1, "x", 1, 0},
      {"Right moves on", IMAGES, 3, 0, RIGHT, 1, 0},
      {"Right stops at the last", IMAGES, 3, 0, RIGHT + RIGHT + RIGHT, 2, 0},
      {"Left stops at the first", IMAGES, 3, 1, LEFT + LEFT, 0, 0},
      {"Del does nothing", IMAGES, 3, 2, DEL, 2, 0},
      {"an unknown extended key beeps", IMAGES, 3, 2, F1, 2, 1},
      {"n selects No", YES_NO, 2, 0, "n", 1, 0},
      {"Right on No stays on No", YES_NO, 2, 1, RIGHT, 1, 0},
      {"an index past the choices is the first", IMAGES, 3, 7, "", 0, 0},
      {"a negative index is the first", YES_NO, 2, -1, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_form(10, 5, 10, 60, "Test", 1, 0);
    set_field_layout(0, 2, 1, FIELD_CHOICE, "Image", ALT_C, 0, 0);
    set_choice_field(0, c.choices, c.count, c.initial);
    int beeps = headless_beeps();
    queue_keys(c.keys);
    ASSERT_TRUE(start_form());
    // "Image: " puts the choices from column 19, three blanks apart.
    int column = 19;
    // Walks the choices as they are laid out: "Reference" is at 19, "Source" at 19 + 9 + 3 = 31
    // and "Blink" at 31 + 6 + 3 = 40. Every letter's colour is checked, so a highlight of the
    // wrong length fails too.
    for (int k = 0; k < c.count; k++) {
      std::string text = c.choices[k];
      EXPECT_EQ(cells(FIELD_Y, column, column + (int)text.size() - 1), text);
      uint8_t expected = k == c.index ? SELECT : DIALOG;
      for (size_t i = 0; i < text.size(); i++) EXPECT_EQ(headless_attr(column + (int)i, FIELD_Y), expected);
      if (k == c.index) {
        // The cursor stands on the first letter of the highlighted choice.
        EXPECT_EQ(console_cursor().column + 1, column);
      }
      column += (int)text.size() + 3;
    }
    EXPECT_EQ(beeps_since(beeps), c.beeps);
    ASSERT_FALSE(more_keys("\r"));
    EXPECT_EQ(get_choice_field(0), c.index);
  }
}

// A text field is one string folded into lines for display. The width of 10 and line width of 4
// give lines of 4, 4 and 2 characters.
TEST_F(Forms, TextEditorWrapsOverItsLines) {
  struct Case {
    const char* name;
    const char* initial;
    std::string keys;
    std::vector<std::string> lines;  // the three lines of 4 cells
    int cursor_column, cursor_row;
    int beeps;
  };
  // After "abcdefgh" the cursor is already at the start of the third line, so Backspace has to go
  // back a line: it erases the h and stops at column 18 + 3 = 21 of row 7. The eleventh character
  // of "abcdefghijk" is beyond the width of 10 and beeps.
  const std::vector<Case> cases = {
      {"typing fills line after line", "", "abcdefghij", {"abcd", "efgh", "ij"}, 20, 8, 0},
      {"a full line puts the cursor on the next", "", "abcd", {"abcd", "", ""}, 18, 7, 0},
      {"past the width beeps", "", "abcdefghijk", {"abcd", "efgh", "ij"}, 20, 8, 1},
      {"Backspace at a line start erases the line above", "abcdefgh", "\b", {"abcd", "efg", ""}, 21, 7, 0},
      {"Backspace inside a line", "abcdef", "\bx", {"abcd", "ex", ""}, 20, 7, 0},
      {"the first key blanks every line", "abcdefgh", "x", {"x", "", ""}, 19, 6, 0},
      {"Del blanks every line", "abcdefgh", DEL + "yz", {"yz", "", ""}, 20, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[11];
    std::strcpy(buffer, c.initial);
    set_form(10, 5, 10, 60, "Test", 1, 0);
    set_field_layout(0, 2, 1, FIELD_TEXT, "Note", ALT_N, 0, 10);
    set_string_field(0, buffer);
    // set_field_layout has no argument for the line width, so it is written to the field directly,
    // and this must be done before the form runs.
    form_fields[0].line_width = 4;
    int beeps = headless_beeps();
    queue_keys(c.keys);
    ASSERT_TRUE(start_form());
    // "Note: " puts the lines at column 18.
    for (int k = 0; k < 3; k++) EXPECT_EQ(cells(FIELD_Y + k, 18, 21), padded(c.lines[k], 4)) << "line " << k;
    // The coloured area is a full block of 4 by 3 cells, including the end of the last line where
    // the width leaves no room for text. Unlike a string field it has no extra cell on the right,
    // as the next check shows.
    EXPECT_EQ(headless_attr(21, FIELD_Y + 2), SELECT);
    EXPECT_EQ(headless_attr(22, FIELD_Y), DIALOG);
    EXPECT_EQ(console_cursor().column + 1, c.cursor_column);
    EXPECT_EQ(console_cursor().row + 1, c.cursor_row);
    EXPECT_EQ(beeps_since(beeps), c.beeps);
    ASSERT_FALSE(more_keys("\r"));
    // The lines are joined without separators: the folding exists on the screen only, and the
    // buffer gets no line breaks.
    EXPECT_EQ(std::string(buffer), c.lines[0] + c.lines[1] + c.lines[2]);
  }
}

TEST_F(Forms, DrawsEveryTypeWithItsPromptAndColours) {
  static const char* const YES_NO[] = {"Yes", "No"};
  char text[6] = "abc";
  // Editing starts at field 1, because field 0 is a label and takes no keys. The bottom is row 12
  // to make room for five fields.
  set_form(10, 5, 12, 60, "Sample", 5, 1);
  set_field_layout(0, 2, 1, FIELD_LABEL, "--- Heading ---", 0, 0, 0);
  set_field_layout(1, 2, 2, FIELD_STRING, "Name", ALT_N, 0, 5);
  // The 2 is the position of the coloured letter within the prompt, so the u at column 12 + 2 = 14
  // is coloured although the key is Alt-C. The colour does not depend on the key.
  set_field_layout(2, 2, 3, FIELD_INTEGER, "Count", ALT_C, 2, 3);
  set_field_layout(3, 2, 4, FIELD_REAL, "Focal", ALT_A, 0, 6);
  set_field_layout(4, 2, 5, FIELD_CHOICE, "Blink", ALT_B, 0, 0);
  set_string_field(1, text);
  // The values 300 here and 0.1 in the next field lie outside their ranges on purpose, to see both
  // drawn and returned at the nearer limit.
  set_int_field(2, 0, 255, 300);
  set_real_field(3, 1, 0.5f, 2000.0f, 0.1f);
  set_choice_field(4, YES_NO, 2, 1);
  ASSERT_TRUE(start_form());
  EXPECT_EQ(cells(5, 10, 21), "\xC9\xCD Sample \xCD\xCD");
  EXPECT_EQ(cells(6, 12, 26), "--- Heading ---");
  EXPECT_EQ(cells(7, 12, 24), "Name: abc    ");
  EXPECT_EQ(cells(8, 12, 30), "Count (0-255): 255 ");
  EXPECT_EQ(cells(9, 12, 36), "Focal (0.5-2000): 0.5    ");
  EXPECT_EQ(cells(10, 12, 26), "Blink: Yes   No");
  // Prompts in the dialog colours, each hotkey letter in its own colour.
  EXPECT_EQ(headless_attr(12, 6), DIALOG);
  EXPECT_EQ(headless_attr(12, 7), HOTKEY);
  EXPECT_EQ(headless_attr(13, 7), DIALOG);
  EXPECT_EQ(headless_attr(14, 8), HOTKEY);
  EXPECT_EQ(headless_attr(12, 8), DIALOG);
  EXPECT_EQ(headless_attr(12, 10), HOTKEY);
  // Value areas of width + 1 cells in the select colours.
  for (int column = 18; column <= 23; column++) EXPECT_EQ(headless_attr(column, 7), SELECT);
  EXPECT_EQ(headless_attr(24, 7), DIALOG);
  for (int column = 27; column <= 30; column++) EXPECT_EQ(headless_attr(column, 8), SELECT);
  EXPECT_EQ(headless_attr(19, 10), DIALOG);
  // Choice 1 is highlighted: "Blink: " takes columns 12 to 18, "Yes" 19 to 21, and after three
  // blanks "No" starts at 25.
  EXPECT_EQ(headless_attr(25, 10), SELECT);
  // Accepted without visiting them, the numbers come back inside their range.
  ASSERT_FALSE(more_keys("\r"));
  EXPECT_EQ(get_int_field(2), 255);
  EXPECT_FLOAT_EQ(get_real_field(3), 0.5f);
  EXPECT_EQ(get_choice_field(4), 1);
}

// Values can be longer than their field before any key is typed. They must be cut at the width and
// must not run over the cells to the right.
TEST_F(Forms, ValuesLongerThanTheWidthStayInsideTheirArea) {
  char text[9] = "abcdefgh";
  set_form(10, 5, 10, 60, "Test", 2, 0);
  set_field_layout(0, 2, 1, FIELD_STRING, "Name", ALT_N, 0, 5);
  set_field_layout(1, 2, 2, FIELD_REAL, "Focal", ALT_C, 0, 4);
  set_string_field(0, text);
  set_real_field(1, 1, 0.0f, 99999.0f, 12345.6f);
  ASSERT_TRUE(start_form());
  EXPECT_EQ(cells(6, 12, 24), "Name: abcde  ");
  EXPECT_EQ(headless_attr(24, 6), DIALOG);
  // The prompt takes 19 cells, so the value area is columns 31 to 35. Of "12345.6" only the first
  // four characters fit, with a blank cell after them.
  EXPECT_EQ(cells(7, 12, 36), "Focal (0.0-99999): 1234  ");
  EXPECT_EQ(headless_attr(36, 7), DIALOG);
  EXPECT_EQ(console_cursor().column + 1, 23);
  // Backspace removes the e, the last character shown. The result "abcd" shows that editing starts
  // from the cut text and not from the eight characters first stored.
  ASSERT_FALSE(more_keys("\b\r"));
  EXPECT_EQ(std::string(text), "abcd");
}

TEST_F(Forms, MovesBetweenFieldsSkippingLabels) {
  struct Case {
    const char* name;
    std::string keys;  // the whole visit, ending with Enter or Esc
    std::string alpha, beta;
    int32_t gamma;
    int beeps;
    int16_t result;
  };
  // Each arrival at a field starts a new visit, so its first character replaces the text: after
  // going round, x replaces the a typed earlier, and Alt-A within "Alpha" makes c replace "ab".
  // Enter stores the number being typed, but Esc and a hotkey jump drop it. Labels are stepped
  // over, and the hotkey given to one only beeps.
  const std::vector<Case> cases = {
      {"Tab goes down the fields", "a\tb\t5\r", "a", "b", 5, 0, 1},
      {"Down on the last goes to the first field", "a" + DOWN + "b" + DOWN + "5" + DOWN + "x\r", "x", "b", 5,
       0, 1},
      {"Up on the first goes to the last", UP + "7\r", "one", "two", 7, 0, 1},
      {"Shift-Tab goes up", SHIFT_TAB + "8" + SHIFT_TAB + "q\r", "one", "q", 8, 0, 1},
      {"a hotkey jumps to its field", ext(ALT_B) + "z" + ext(ALT_A) + "y\r", "y", "z", 50, 0, 1},
      {"a hotkey leaves a number untaken", ext(ALT_G) + "9" + ext(ALT_A) + "\r", "one", "two", 50, 0, 1},
      {"a label's hotkey is no hotkey", ext(ALT_H) + "k\r", "k", "two", 50, 1, 1},
      {"a jump to the same field starts a new visit", "ab" + ext(ALT_A) + "c\r", "c", "two", 50, 0, 1},
      {"Esc keeps edited strings, not the number", "a\tb\t5" + ESC, "a", "b", 50, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char alpha[6] = "one", beta[6] = "two";
    set_form(10, 5, 12, 60, "Test", 5, 1);
    set_field_layout(0, 2, 1, FIELD_LABEL, "--- Head ---", ALT_H, 0, 0);
    set_field_layout(1, 2, 2, FIELD_STRING, "Alpha", ALT_A, 0, 5);
    set_field_layout(2, 2, 3, FIELD_LABEL, "--- Body ---", 0, 0, 0);
    set_field_layout(3, 2, 4, FIELD_STRING, "Beta", ALT_B, 0, 5);
    set_field_layout(4, 2, 5, FIELD_INTEGER, "Gamma", ALT_G, 0, 2);
    set_string_field(1, alpha);
    set_string_field(3, beta);
    set_int_field(4, 0, 99, 50);
    int beeps = headless_beeps();
    queue_keys(c.keys);
    // The keys contain their own Enter or Esc, so the form must be finished when this call
    // returns.
    ASSERT_FALSE(start_form());
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::string(alpha), c.alpha);
    EXPECT_EQ(std::string(beta), c.beta);
    EXPECT_EQ(get_int_field(4), c.gamma);
    EXPECT_EQ(beeps_since(beeps), c.beeps);
  }
}

// The form covers part of the screen while it is open. After it ends, every character and
// attribute must be as before, and so must the current text colours.
TEST_F(Forms, PutsBackTheScreenUnderItCellForCell) {
  headless_run([] {
    // Letters and attributes change from cell to cell, so a block put back one row or column off
    // would not match. The mask keeps the attribute within its lower seven bits.
    for (int row = 1; row <= 25; row++)
      for (int column = 1; column <= 80; column++)
        put_char_run((uint8_t)column, (uint8_t)row, (uint8_t)('A' + (row + column) % 26),
                     (uint8_t)((row * 7 + column) & 0x7F), 1);
    // Drawing the pattern used other colours. The screen colours are set again because they are
    // the ones expected after the form closes.
    set_colors(colors.screen_fg, colors.screen_bg);
  });
  // 80 columns by 25 rows with a character and an attribute byte each make 4000 bytes.
  std::vector<uint8_t> before(text_memory(), text_memory() + 4000);
  // The second pass starts from the screen the first one put back, so it is compared with the same
  // copy. The string around "\r" gives both list elements one type.
  for (const std::string& leave : {std::string("\r"), ESC}) {
    SCOPED_TRACE(leave == ESC ? "Esc" : "Enter");
    char buffer[6] = "abc";
    set_form(10, 5, 10, 60, "Test", 1, 0);
    set_field_layout(0, 2, 1, FIELD_STRING, "Name", ALT_N, 0, 5);
    set_string_field(0, buffer);
    queue_keys("xyz");
    ASSERT_TRUE(start_form());
    // The title and the lower right corner prove that the window was really drawn; without them
    // the comparison would also pass for a form that drew nothing.
    EXPECT_EQ(cells(5, 10, 19), "\xC9\xCD Test \xCD\xCD");
    EXPECT_EQ(headless_char(60, 10), '\xBC');
    ASSERT_FALSE(more_keys(leave));
    std::vector<uint8_t> after(text_memory(), text_memory() + 4000);
    EXPECT_EQ(after, before);
    CursorState cursor = console_cursor();
    EXPECT_FALSE(cursor.visible);
    // Counted from 0, row 25 is one below the last screen row.
    EXPECT_EQ(cursor.row, 25);
    TextInfo info{};
    headless_run([&] { gettextinfo(&info); });
    // The attribute holds the background in its high four bits and the foreground in its low four.
    EXPECT_EQ(info.attribute, colors.screen_bg * 16 + colors.screen_fg);
  }
}

}  // namespace
