// The keyboard as DOS key codes and the headless runner that feeds it: keys
// and tick advances used in order, the program idle when the queue is used
// up, program_exit and headless_stop unwinding the program thread, and
// Ctrl-Break running the program's handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/key_codes.h"
#include "platform/pc.h"
#include "tests/support/headless_fixture.h"

namespace {

class Keyboard : public HeadlessTest {};

// Blocks in getch until that many codes are in. It counts codes, not keys, so an extended key uses
// up two of them.
std::vector<int> read_keys(int count) {
  std::vector<int> codes;
  for (int i = 0; i < count; i++) codes.push_back(getch());
  return codes;
}

TEST_F(Keyboard, ExtendedKeysArriveAsZeroThenTheScanCode) {
  std::vector<int> codes;
  headless_keys("a\r");
  headless_ext(SCAN_UP);
  headless_key(ASCII_ESC);
  headless_ext(SCAN_SHIFT_TAB);
  // The seven codes are two for the text, one for Esc and two for each of the two extended keys.
  // Asking for one more would leave the program waiting, and the run would return true.
  EXPECT_FALSE(headless_run([&] { codes = read_keys(7); }));
  EXPECT_EQ(codes, (std::vector<int>{'a', ASCII_ENTER, EXTENDED_KEY, SCAN_UP, ASCII_ESC, EXTENDED_KEY,
                                     SCAN_SHIFT_TAB}));
}

TEST_F(Keyboard, KbhitReportsAWaitingKeyWithoutTakingIt) {
  std::vector<int> seen;
  headless_key('k');
  // Only getch takes the key: both looks before it see the key, and the look after it finds the
  // queue empty. Ending with a look instead of another getch lets the body return, so the run
  // reports false.
  EXPECT_FALSE(headless_run([&] {
    seen.push_back(kbhit() != 0);
    seen.push_back(key_waiting());
    seen.push_back(getch());
    seen.push_back(key_waiting());
  }));
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 'k', 0}));
}

// A true result from headless_run or headless_continue means that the program still waits for
// input, a false one that it has ended. The body keeps its place between the calls, so typed grows
// from "ab" to "abc" and the q ends the loop without being stored.
TEST_F(Keyboard, RunnerIdlesWhenTheQueueIsUsedUpAndGoesOnWhenGivenMore) {
  std::string typed;
  auto body = [&] {
    for (;;) {
      int code = getch();
      if (code == 'q') return;
      typed.push_back((char)code);
    }
  };
  headless_keys("ab");
  EXPECT_TRUE(headless_run(body));
  EXPECT_TRUE(headless_running());
  EXPECT_EQ(typed, "ab");
  EXPECT_TRUE(headless_continue()) << "nothing queued: still waiting";
  headless_keys("cq");
  EXPECT_FALSE(headless_continue());
  EXPECT_FALSE(headless_running());
  EXPECT_EQ(typed, "abc");
  EXPECT_EQ(headless_exit_status(), 0);
  EXPECT_FALSE(headless_continue());
}

TEST_F(Keyboard, TicksAdvanceOnlyWhenQueuedAndInTheirPlace) {
  std::vector<uint32_t> seen;  // the tick count at every key and every change
  auto body = [&] {
    uint32_t last = bios_ticks();
    seen.push_back(last);
    for (;;) {
      if (kbhit()) {
        int code = getch();
        // Keys are stored 1000 higher to tell them from tick counts in the same list: 'a' becomes
        // 1097, far above the 8 ticks this test reaches.
        seen.push_back(1000 + code);
        if (code == 'q') return;
      }
      uint32_t now = bios_ticks();
      if (now != last) seen.push_back(now);
      last = now;
    }
  };
  headless_key('a');
  headless_ticks(5);
  headless_key('b');
  headless_ticks(3);
  EXPECT_TRUE(headless_run(body));
  // The 5 stands between the two keys because the advance was queued between them: 'a' is read at
  // tick 0, 'b' at tick 5, and the last 3 ticks bring the count to 8.
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1000 + 'a', 5, 1000 + 'b', 8}));
  EXPECT_EQ(headless_now_ticks(), 8u);
  EXPECT_TRUE(headless_continue());
  EXPECT_EQ(headless_now_ticks(), 8u) << "no ticks pass while the program idles";
  headless_key('q');
  EXPECT_FALSE(headless_continue());
}

TEST_F(Keyboard, AFlushDropsKeysTypedBeforeItButNotLaterOnes) {
  std::string read;
  auto body = [&] {
    cputs("drawn first");
    // The inner getch takes the scan code that follows an extended key's zero, so the pair is
    // dropped whole.
    while (kbhit())
      if (getch() == EXTENDED_KEY) getch();
    cputs(", then asked");
    read.push_back((char)getch());
  };
  headless_keys("xyz");
  headless_ext(SCAN_DOWN);
  EXPECT_TRUE(headless_run(body));
  EXPECT_EQ(row_text(1), "drawn first, then asked") << "idle only once the program waits";
  EXPECT_EQ(read, "");
  headless_key('k');
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(read, "k");
}

// The body never blocks in getch without a key, and each pass changes the screen, so neither a
// blocked read nor an unchanged screen can mark it as idle. The run must still return while it
// loops.
TEST_F(Keyboard, AProgramThatDrawsAtEveryLookStillGivesTheTestItsTurn) {
  int passes = 0;
  EXPECT_TRUE(headless_run([&] {
    for (;;) {
      putch(passes % 2 ? 'x' : 'o');
      passes++;
      if (kbhit() && getch() == 'q') return;
    }
  }));
  EXPECT_GT(passes, 1);
  headless_key('q');
  EXPECT_FALSE(headless_continue());
}

TEST_F(Keyboard, AQueueLongerThanTheKeyBufferIsReadWhole) {
  std::string queued, read;
  for (int i = 0; i < 150; i++) queued.push_back((char)('A' + i % 26));
  headless_keys(queued);
  // The loop has no way out, so the run returns true once all 150 keys are read and the next getch
  // waits.
  EXPECT_TRUE(headless_run([&] {
    for (;;) read.push_back((char)getch());
  }));
  EXPECT_EQ(read, queued);
}

// Records that the program's frames were unwound.
struct UnwindMark {
  // Points at a flag of the test, which outlives the program's frames and can be read after they
  // are gone.
  bool* unwound;
  ~UnwindMark() { *unwound = true; }
};

TEST_F(Keyboard, ProgramExitAndStopUnwindTheProgramThread) {
  bool unwound = false, went_on = false;
  EXPECT_FALSE(headless_run([&] {
    UnwindMark mark{&unwound};
    program_exit(3);
    went_on = true;
  }));
  EXPECT_TRUE(unwound);
  EXPECT_FALSE(went_on);
  EXPECT_EQ(headless_exit_status(), 3);

  // The second run reuses the flags. Here the program is blocked in getch when headless_stop ends
  // it, and the status is -1 because it never gave one of its own.
  unwound = false;
  EXPECT_TRUE(headless_run([&] {
    UnwindMark mark{&unwound};
    getch();
    went_on = true;
  }));
  headless_stop();
  EXPECT_FALSE(headless_running());
  EXPECT_TRUE(unwound);
  EXPECT_FALSE(went_on);
  EXPECT_EQ(headless_exit_status(), -1);
}

TEST_F(Keyboard, OnTheTestThreadTheQueueFeedsKbhitAndGetchAtOnce) {
  headless_key('t');
  EXPECT_EQ(kbhit(), 1);
  EXPECT_EQ(getch(), 't');
  EXPECT_EQ(kbhit(), 0);
  // On this thread a getch without a key throws instead of blocking, since the test that would
  // queue the next key is the caller itself.
  EXPECT_THROW(getch(), std::logic_error);
}

// These are globals because the handler takes no arguments: a test sets the result here beforehand
// and reads the count afterwards.
int handler_calls = 0;
int handler_result = 0;
int counting_handler() {
  handler_calls++;
  std_printf("handled\n");
  return handler_result;
}

TEST_F(Keyboard, CtrlBreakRunsTheHandlerAndEndsWhenItReturnsZero) {
  struct Case {
    const char* name;
    bool install;  // ctrlbrk(counting_handler) first
    int result;    // what the handler returns
    bool ends;     // the program ends
    int calls;     // handler calls
  };
  const std::vector<Case> cases = {
      {"handler returns 0", true, 0, true, 1},
      {"handler returns 1", true, 1, false, 1},
      {"no handler", false, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts afresh. The last one expects no handler calls and no output, although the
    // cases before it installed the handler and printed.
    headless_start(3);
    handler_calls = 0;
    handler_result = c.result;
    bool after_key = false;
    EXPECT_TRUE(headless_run([&] {
      if (c.install) ctrlbrk(counting_handler);
      // Polls instead of blocking in getch, so the break arrives while the program is looking for
      // a key.
      while (!kbhit()) {
      }
      getch();
      after_key = true;
    }));
    headless_ctrl_break();
    EXPECT_EQ(headless_continue(), !c.ends);
    EXPECT_EQ(handler_calls, c.calls);
    EXPECT_EQ(headless_stdout(), c.calls ? "handled\n" : "");
    if (c.ends) {
      EXPECT_EQ(headless_exit_status(), 0);
    }
    // The key shows whether the program is still alive: one that survived the break leaves its
    // loop, reads it and sets after_key, while an ended one leaves the flag false.
    headless_key('x');
    headless_continue();
    EXPECT_EQ(after_key, !c.ends);
  }
}

TEST_F(Keyboard, CtrlBreakIsActedOnAtTheNextTickRead) {
  bool went_on = false;
  EXPECT_FALSE(headless_run([&] {
    ctrlbrk(counting_handler);
    handler_result = 0;
    // Raised by the program itself, with no key read afterwards, so the tick read is the call that
    // has to run the handler and unwind.
    raise_ctrl_break();
    bios_ticks();
    went_on = true;
  }));
  EXPECT_FALSE(went_on);
}

TEST(KeyboardProcess, AProgramLeftWaitingIsEndedWhenTheProcessEnds) {
  // The threadsafe style runs the test binary anew for the child process instead of only forking,
  // which matters with a program thread about.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        headless_start(3);
        headless_run([] { getch(); });
        std::exit(5);
      },
      ::testing::ExitedWithCode(5), "");
}

TEST(KeyboardProcess, CtrlBreakEndsTheProcessWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  frontend_install(nullptr);
  machine_reset(3);
  EXPECT_EXIT(
      {
        ctrlbrk(counting_handler);
        handler_result = 0;
        raise_ctrl_break();
        kbhit();
        std::exit(7);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
