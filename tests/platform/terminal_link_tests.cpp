// The terminal's answers to the start-up queries, read in whatever pieces
// they arrive; the title; updates wrapped for the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontends/terminal/lib/terminal_link.h"

namespace {

// Checks the exchange with the terminal at start-up and the bytes later sent around titles and
// updates. answers_start begins the wait, and answers_feed gathers reads until the device
// attributes answer arrives, returning true for that read alone. That answer closes the wait
// because its query goes out last, after the optional ones for cell size and synchronized updates.
// The remaining tests cover the window title and the wrapping of an update.
TEST(TerminalLink, AnswersAreFoundInWhateverPiecesTheyArrive) {
  struct Case {
    const char* name;                // the terminal
    std::vector<std::string> reads;  // what arrived, in order
    bool sixel;                      // expected
    int cell_width, cell_height;     // expected
    int synchronized;                // expected
  };
  // The cell size answer gives height before width, so 6;20;10 is 10 wide and 20 high. Sixel
  // support is a whole parameter 4 in the final answer. Mode states 1 and 2 count as synchronized;
  // 0, 4 or no answer at all give 0. Impossible sizes leave both dimensions at 0.
  const std::vector<Case> cases = {
      {"sixel terminal with everything", {"\033[6;20;10t\033[?2026;2$y\033[?62;4;22c"}, true, 10, 20, 1},
      {"cut in the middle of each answer",
       {"\033[6;2", "0;10t\033[?20", "26;1$y\033[?6", "2;4;22c"},
       true,
       10,
       20,
       1},
      {"no sixels, mode 2026 unknown to it", {"\033[?2026;0$y\033[?62;22c"}, false, 0, 0, 0},
      {"permanently reset", {"\033[?2026;4$y\033[?1;2c"}, false, 0, 0, 0},
      {"no answer to DECRQM at all", {"\033[?64;1;4c"}, true, 0, 0, 0},
      {"a key typed in between", {"x", "\033[?2026;2$y", "\033[A", "\033[?62;4c"}, true, 0, 0, 1},
      {"four inside another number is no sixel", {"\033[?62;44;22c"}, false, 0, 0, 0},
      {"a cell size that cannot be", {"\033[6;99999999999999999999;10t\033[?62;4c"}, true, 0, 0, 0},
      {"a cell of no pixels", {"\033[6;0;0t\033[?62c"}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TerminalAnswers answers;
    answers_start(answers);
    bool done = false;
    for (size_t i = 0; i < c.reads.size(); i++) {
      done = answers_feed(answers, c.reads[i]);
      // Only the last read of each case completes the final answer, so an earlier true would mean
      // stopping with answers still to come.
      EXPECT_EQ(done, i + 1 == c.reads.size()) << c.name << ", read " << i;
    }
    EXPECT_FALSE(answers.awaiting) << c.name;
    EXPECT_EQ(answers.sixel, c.sixel) << c.name;
    EXPECT_EQ(answers.cell_width, c.cell_width) << c.name;
    EXPECT_EQ(answers.cell_height, c.cell_height) << c.name;
    EXPECT_EQ(answers.synchronized, c.synchronized) << c.name;
    EXPECT_FALSE(answers_feed(answers, "\033[?62;4c")) << c.name;  // once is enough
  }
}

TEST(TerminalLink, SilentTerminalLeavesEverythingUnknownAndKeepsLittle) {
  TerminalAnswers answers;
  answers_start(answers);
  for (int i = 0; i < 100; i++) EXPECT_FALSE(answers_feed(answers, "typing away "));
  EXPECT_TRUE(answers.awaiting);
  // 1200 bytes were fed without an answer, so older ones must have been discarded to stay within
  // the limit.
  EXPECT_LE(answers.seen.size(), ANSWER_BYTES);
  // -1 means not yet known, unlike the 0 recorded once the final answer came without a usable mode
  // state.
  EXPECT_EQ(answers.synchronized, -1);
  // The flags add the cell size and mode queries; the attributes query is sent in every case and
  // stays last.
  EXPECT_EQ(answer_queries(true, true), "\033[16t\033[?2026$p\033[c");
  EXPECT_EQ(answer_queries(false, true), "\033[?2026$p\033[c");
  EXPECT_EQ(answer_queries(false, false), "\033[c");
}

TEST(TerminalLink, TitleNamesTheFrameOrTheProgram) {
  EXPECT_EQ(title_bytes("KESTROVA - Reference"), "\033]2;KESTROVA - Reference\033\\");
  EXPECT_EQ(title_bytes(""), "\033]2;KESTROVA\033\\");
  EXPECT_EQ(title_bytes(nullptr), "\033]2;KESTROVA\033\\");
  // Esc, BEL and DEL are dropped and the printable rest stays as text. A BEL left in would end the
  // title early.
  EXPECT_EQ(title_bytes("A\033]2;evil\a\x7f"), "\033]2;A]2;evil\033\\");  // no way out of the title
}

TEST(TerminalLink, UpdatesAreWrapped) {
  struct Case {
    bool synchronized, shown_before, shown_after;  // the terminal and the cursor
    std::string wrapped;                           // "x" as it goes out
  };
  // The synchronized pair goes outermost, so hiding and showing the cursor fall inside the update.
  // The cursor is shown again only if it was visible before and should be after.
  const Case cases[] = {
      {false, false, false, "x"},
      {true, false, false, "\033[?2026hx\033[?2026l"},
      {false, true, true, "\033[?25lx\033[?25h"},
      {true, true, true, "\033[?2026h\033[?25lx\033[?25h\033[?2026l"},
      {false, true, false, "\033[?25lx"},
      {true, false, true, "\033[?2026hx\033[?2026l"},  // the update shows it itself
  };
  for (const Case& c : cases) {
    std::string update = "x";
    wrap_update(update, c.synchronized, c.shown_before, c.shown_after);
    EXPECT_EQ(update, c.wrapped) << c.synchronized << c.shown_before << c.shown_after;
  }
  std::string nothing;
  // An empty update stays empty even with every flag set, so no bare wrapping goes out.
  wrap_update(nothing, true, true, true);
  EXPECT_EQ(nothing, "");
}

}  // namespace
