// The text console over text memory: where the cells live in each mode,
// console output with its attribute and wrapping, standard output keeping
// the attributes, rectangles saved and restored, and the video BIOS text
// services with the shared cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/pc.h"
#include "tests/support/headless_fixture.h"

namespace {

// Drives the text console and the video BIOS services inside headless_run, then reads the result
// from outside as raw memory, single cells or rows of text. Both interfaces write the same text
// memory and move the same cursor, so a test may write through one and check through the other.
// Console calls and the headless readers count rows and columns from 1, while the BIOS calls and
// CursorState count from 0. Results are copied into locals captured by reference and checked after
// the run.
class Console : public HeadlessTest {};

// Fills every cell with `character` in `attribute`.
void fill_screen(uint8_t character, uint8_t attribute) {
  // 2000 cells are 80 * 25. The BIOS run neither moves the cursor nor scrolls, so it can fill the
  // last cell, which console output cannot do without scrolling.
  bios_set_cursor_position(0, 0);
  bios_write_char_attr(character, attribute, 2000);
}

TEST_F(Console, TextMemoryLiesAtB800OrB000InMonochrome) {
  struct Case {
    int mode;
    uint16_t segment, other_segment;  // where the text lies, and where it does not
    uint8_t width;                    // gettextinfo's screen width
  };
  const std::vector<Case> cases = {
      {BW40, 0xB800, 0xB000, 40}, {C40, 0xB800, 0xB000, 40},  {BW80, 0xB800, 0xB000, 80},
      {C80, 0xB800, 0xB000, 80},  {MONO, 0xB000, 0xB800, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    headless_start(c.mode);
    TextInfo info{};
    headless_run([&] {
      gettextinfo(&info);
      gotoxy(3, 2);
      textattr(0x1E);
      cputs("A");
    });
    EXPECT_EQ(info.currmode, c.mode);
    EXPECT_EQ(info.screenwidth, c.width);
    EXPECT_EQ(info.screenheight, 25);
    EXPECT_EQ(info.attribute, 0x07);
    // Column 3 of row 2 is cell 82, so its character is at byte 164 and its attribute at 165. Rows
    // lie 80 cells apart in the 40-column modes too.
    const uint16_t offset = (1 * 80 + 2) * 2;
    EXPECT_EQ(peekb(c.segment, offset), 'A');
    EXPECT_EQ(peekb(c.segment, offset + 1), 0x1E);
    EXPECT_EQ(peekb(c.other_segment, offset), 0);
    // The word holds the character, 20h, in its low byte and the attribute in its high byte.
    EXPECT_EQ(peek(c.segment, 0), 0x0720) << "a mode set leaves blanks in attribute 07h";
    EXPECT_EQ(text_memory()[offset], 'A');
    EXPECT_EQ(headless_char(3, 2), 'A');
  }
}

TEST_F(Console, ConsoleOutputUsesTheAttributeWrapsAndScrolls) {
  int written = 0;
  headless_run([&] {
    // Foreground 14 and background 1 combine to 1 << 4 | 14 = 1Eh.
    textcolor(14);
    textbackground(1);
    gotoxy(78, 3);
    // The five characters start at column 78: "abc" fills the row and "42" goes on at column 1 of
    // row 4.
    written = cprintf("%s%d", "abc", 42);
  });
  EXPECT_EQ(written, 5);
  EXPECT_EQ(rect_text(78, 3, 80, 3), "abc");
  EXPECT_EQ(rect_text(1, 4, 3, 4), "42 ");
  EXPECT_EQ(headless_attr(80, 3), 0x1E);
  EXPECT_EQ(headless_attr(2, 4), 0x1E);
  EXPECT_EQ(headless_attr(3, 4), 0x07);
  int x = 0, y = 0;
  headless_run([&] {
    x = wherex();
    y = wherey();
  });
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);

  // "\n" goes straight down, "\r" back to column 1.
  headless_run([] {
    gotoxy(10, 6);
    cputs("ab\ncd\rX");
  });
  EXPECT_EQ(row_text(6), "         ab");
  EXPECT_EQ(row_text(7), "X          cd");

  // The last cell of the screen scrolls everything up one row.
  headless_run([] {
    textattr(0x2F);
    gotoxy(1, 2);
    cputs("second");
    gotoxy(80, 25);
    // "y" fills the last cell and scrolls at once, so it ends up on row 24 and "z" starts the new
    // row.
    cputs("yz");
  });
  EXPECT_EQ(row_text(1), "second");
  EXPECT_EQ(headless_char(80, 24), 'y');
  EXPECT_EQ(row_text(25), "z");
  EXPECT_EQ(headless_attr(40, 25), 0x2F) << "the new row is blank in the current attribute";
}

TEST_F(Console, ClrscrBlanksInTheCurrentAttributeAndHomesTheCursor) {
  headless_run([] {
    fill_screen('x', 0x07);
    // The attribute changes after the fill, so 4Eh in a cell can come only from clrscr.
    textattr(0x4E);
    gotoxy(20, 20);
    clrscr();
  });
  for (int row = 1; row <= 25; row++) {
    EXPECT_EQ(row_text(row), "");
    EXPECT_EQ(headless_attr(1, row), 0x4E);
    EXPECT_EQ(headless_attr(80, row), 0x4E);
  }
  CursorState cursor = console_cursor();
  EXPECT_EQ(cursor.row, 0);
  EXPECT_EQ(cursor.column, 0);
}

TEST_F(Console, StandardOutputKeepsAttributesAndBacksUp) {
  headless_run([] {
    fill_screen(' ', 0x4F);
    gotoxy(1, 5);
    // X overwrites "a" and leaves the cursor in column 2; of the next two backspaces the first
    // reaches column 1 and the second stays there, so Q overwrites X. Here "\n" also returns to
    // column 1, unlike in cputs.
    std_printf("ab\b\bX");
    std_printf("%c%s", '\b', "\b");  // not past column 1
    std_printf("%s", "Q\nnext\rN\a");
  });
  EXPECT_EQ(row_text(5), "Qb");
  EXPECT_EQ(row_text(6), "Next");
  EXPECT_EQ(headless_attr(1, 5), 0x4F);
  EXPECT_EQ(headless_attr(2, 6), 0x4F);
  EXPECT_EQ(headless_beeps(), 1);
  EXPECT_EQ(headless_stdout(), "ab\b\bX\b\bQ\nnext\rN\a");
  // The text since the last clear leaves out the bell, which headless_stdout keeps.
  EXPECT_EQ(stdout_since_clear(), "ab\b\bX\b\bQ\nnext\rN");

  headless_run([] {
    clrscr();
    std_printf("Bye\n");
  });
  EXPECT_EQ(stdout_since_clear(), "Bye\n");
  // A mode set empties the text since the last clear just as clrscr does, while headless_stdout
  // runs on through both.
  headless_run([] { textmode(C80); });
  EXPECT_EQ(stdout_since_clear(), "");
  EXPECT_EQ(headless_stdout(), "ab\b\bX\b\bQ\nnext\rN\aBye\n");
}

TEST_F(Console, StandardOutputScrollsAtTheBottom) {
  headless_run([] {
    gotoxy(1, 1);
    std_printf("top");
    gotoxy(1, 2);
    std_printf("kept");
    gotoxy(1, 25);
    std_printf("last\nnew");
  });
  EXPECT_EQ(row_text(1), "kept");
  EXPECT_EQ(row_text(24), "last");
  EXPECT_EQ(row_text(25), "new");
}

TEST_F(Console, GettextAndPuttextRestoreARectangleExactly) {
  headless_run([] {
    for (int row = 1; row <= 25; row++) {
      gotoxy(1, row);
      // Giving each row its own number as attribute shows later which row a cell came from.
      textattr(row);
      int last = row == 25 ? 79 : 80;  // the last cell of the screen would scroll it
      for (int column = 1; column <= last; column++) putch('A' + (row + column) % 26);
    }
  });
  std::vector<uint8_t> whole(4000), part(3 * 2 * 2);
  int whole_result = 0, part_result = 0, bad_result = 1, bad_put = 1;
  std::string before = headless_screen();
  headless_run([&] {
    whole_result = gettext(1, 1, 80, 25, whole.data());
    part_result = gettext(5, 10, 7, 11, part.data());
    // Column 81 and, below, column 0 lie outside the 1-based screen, so both calls must return 0.
    bad_result = gettext(5, 10, 81, 11, part.data());
    bad_put = puttext(0, 1, 3, 1, part.data());
  });
  EXPECT_EQ(whole_result, 1);
  EXPECT_EQ(part_result, 1);
  EXPECT_EQ(bad_result, 0);
  EXPECT_EQ(bad_put, 0);
  EXPECT_EQ(std::vector<uint8_t>(text_memory(), text_memory() + 4000), whole);
  EXPECT_EQ(part[0], headless_char(5, 10));
  EXPECT_EQ(part[1], 10);
  // Byte 6 begins the second row: three cells of two bytes come before it.
  EXPECT_EQ(part[6], headless_char(5, 11));

  headless_run([&] {
    clrscr();
    puttext(40, 20, 42, 21, part.data());
  });
  // Each row of headless_screen takes 80 characters and a line end, so column 5 of row 10 is at 9
  // * 81 + 4.
  EXPECT_EQ(rect_text(40, 20, 42, 21), before.substr(9 * 81 + 4, 3) + "\n" + before.substr(10 * 81 + 4, 3));
  EXPECT_EQ(headless_attr(41, 21), 11);
  headless_run([&] { puttext(1, 1, 80, 25, whole.data()); });
  EXPECT_EQ(headless_screen(), before);
}

TEST_F(Console, BiosWriteRunsLeaveTheCursorAndBlankRectangles) {
  uint16_t read_back = 0;
  uint8_t row = 9, column = 9, start = 0, end = 0;
  headless_run([&] {
    fill_screen('.', 0x17);
    bios_set_cursor_position(2, 77);
    bios_write_char_attr('=', 0x70, 5);  // runs on into the next row
    // A count of 0 blanks the whole rectangle: 0-based rows 5 to 6 and columns 10 to 12, seen
    // below as rows 6 to 7 and columns 11 to 13.
    bios_scroll_up(0, 0x1F, 5, 10, 6, 12);
    bios_set_cursor_position(2, 78);
    read_back = bios_read_char_attr();
    bios_read_cursor(&row, &column, &start, &end);
  });
  EXPECT_EQ(rect_text(77, 3, 80, 3), ".===");
  EXPECT_EQ(rect_text(1, 4, 3, 4), "==.");
  EXPECT_EQ(headless_attr(80, 3), 0x70);
  EXPECT_EQ(read_back, 0x7000 | '=');
  EXPECT_EQ(row, 2);
  EXPECT_EQ(column, 78);
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 7);
  EXPECT_EQ(rect_text(10, 6, 14, 8), ".   .\n.   .\n.....");
  EXPECT_EQ(headless_attr(11, 6), 0x1F);
  EXPECT_EQ(headless_attr(10, 6), 0x17);

  // One line of scroll moves the rectangle's rows up and blanks the last.
  headless_run([] {
    clrscr();
    gotoxy(1, 10);
    cputs("row ten");
    gotoxy(1, 11);
    cputs("row eleven");
    bios_scroll_up(1, 0x07, 9, 0, 10, 79);
  });
  EXPECT_EQ(row_text(10), "row eleven");
  EXPECT_EQ(row_text(11), "");

  // Far below the screen the services reach no memory past the text pages.
  uint16_t far_read = 1;
  std::string screen = headless_screen();
  headless_run([&] {
    bios_set_cursor_position(255, 255);
    bios_write_char_attr('!', 0x70, 300);
    far_read = bios_read_char_attr();
  });
  EXPECT_EQ(far_read, 0);
  EXPECT_EQ(headless_screen(), screen);
}

TEST_F(Console, CursorIsHiddenByBitFiveOrByParkingBelowTheScreen) {
  struct Case {
    const char* name;
    uint8_t start_line, row;  // shape start line and 0-based row
    bool visible;
  };
  const std::vector<Case> cases = {
      {"normal", 6, 3, true},
      {"bit 5 hides", 0x26, 3, false},
      {"parked on row 26", 6, 25, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    headless_run([&] {
      bios_set_cursor_shape(c.start_line, 7);
      bios_set_cursor_position(c.row, 4);
    });
    CursorState cursor = console_cursor();
    EXPECT_EQ(cursor.visible, c.visible);
    EXPECT_EQ(cursor.row, c.row);
    EXPECT_EQ(cursor.column, 4);
  }
  // The console and the BIOS move one cursor.
  uint8_t row = 0, column = 0, start = 0, end = 0;
  headless_run([&] {
    gotoxy(30, 12);
    bios_read_cursor(&row, &column, &start, &end);
  });
  EXPECT_EQ(row, 11);
  EXPECT_EQ(column, 29);
}

TEST_F(Console, ModeSetsClearTheTextAndTellGraphicsApart) {
  uint8_t in_graphics = 0, after = 0;
  headless_run([&] {
    fill_screen('x', 0x1E);
    gotoxy(10, 10);
    bios_set_video_mode(0x12);
    in_graphics = bios_get_video_mode();
  });
  EXPECT_EQ(in_graphics, 0x12);
  EXPECT_FALSE(console_cursor().visible);
  headless_run([&] {
    // Set before textmode so the check at the end shows the attribute being replaced, not merely
    // left at 07h.
    textattr(0x4E);
    textmode(C80);
    after = bios_get_video_mode();
  });
  EXPECT_EQ(after, C80);
  EXPECT_EQ(row_text(1), "");
  EXPECT_EQ(headless_attr(1, 1), 0x07);
  CursorState cursor = console_cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.row, 0);
  TextInfo info{};
  headless_run([&] { gettextinfo(&info); });
  EXPECT_EQ(info.attribute, 0x07) << "textmode brings back the attribute of start-up";
}

}  // namespace
