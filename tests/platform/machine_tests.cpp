// The emulated PC around the console: the memory map of the video
// segments, the heap with its failure hooks, the reset to power-on and the
// front end that serves before any other is installed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/pc.h"
#include "tests/support/headless_fixture.h"

namespace {

class Machine : public HeadlessTest {};

TEST_F(Machine, VideoSegmentsHoldWhatIsWrittenAndOtherMemoryReadsZero) {
  struct Case {
    const char* name;
    uint16_t segment, offset;            // where it is written
    uint16_t read_segment, read_offset;  // where it is read back
    uint8_t expected;
  };
  // An address is segment * 16 + offset, so different pairs can name one byte: B000:8020 and
  // B800:0020 are both B8020h, B000:7FFF and B7FF:000F are both B7FFFh. The last two rows are
  // written as well, but must read back as zero.
  const std::vector<Case> cases = {
      {"colour text", 0xB800, 0x0010, 0xB800, 0x0010, 0x5A},
      {"same address by another segment", 0xB000, 0x8020, 0xB800, 0x0020, 0x5A},
      {"Hercules page", 0xB000, 0x7FFF, 0xB7FF, 0x000F, 0x5A},
      {"last byte of B0000h..BFFFFh", 0xBFFF, 0x000F, 0xB000, 0xFFFF, 0x5A},
      {"conventional memory", 0x1000, 0x0000, 0x1000, 0x0000, 0},
      {"past the video segments", 0xC000, 0x0000, 0xC000, 0x0000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pokeb(c.segment, c.offset, 0x5A);
    EXPECT_EQ(peekb(c.read_segment, c.read_offset), c.expected);
  }
  // A word is stored low byte first, which puts the character 41h at the even offset and its
  // attribute 1Fh after it.
  poke(0xB800, 0x0100, 0x1F41);
  EXPECT_EQ(peekb(0xB800, 0x0100), 0x41);
  EXPECT_EQ(peekb(0xB800, 0x0101), 0x1F);
  EXPECT_EQ(peek(0xB800, 0x0100), 0x1F41);
  // A row takes 160 bytes, so 256 is one row and 96 bytes, or 48 cells. Counted from 1, that is
  // column 49 of row 2.
  EXPECT_EQ(headless_char(49, 2), 'A') << "offset 100h is row 2, column 49";
}

TEST_F(Machine, TextWritesAdvanceTheGenerationOnlyWhenACellChanges) {
  uint32_t before = text_generation();
  pokeb(0xB800, 0, 'Q');
  uint32_t after_change = text_generation();
  // Writes the value the cell already holds, which must leave the generation as it is.
  pokeb(0xB800, 0, 'Q');
  EXPECT_GT(after_change, before);
  EXPECT_EQ(text_generation(), after_change);
  headless_run([] { gotoxy(5, 5); });
  EXPECT_GT(text_generation(), after_change) << "the cursor counts too";
}

TEST_F(Machine, HeapFailsWhenTestsAskIt) {
  struct Case {
    const char* name;
    // The marker is -2 because -1 is itself an argument under test, the one that lets every
    // allocation succeed.
    int fail_after;               // heap_fail_after, or -2 for no call
    uint32_t fail_size;           // heap_fail_size, 0 for none
    std::vector<uint32_t> sizes;  // allocations in order
    std::vector<bool> succeeds;   // which of them succeed
  };
  const std::vector<Case> cases = {
      {"no hooks", -2, 0, {31872, 31872, 31680}, {true, true, true}},
      {"after two", 2, 0, {31872, 31872, 31680, 16}, {true, true, false, false}},
      {"none at all", 0, 0, {16}, {false}},
      {"one size", -2, 31680, {31872, 31680, 31872}, {true, false, true}},
      {"never again", -1, 0, {16, 16}, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the hooks of the case before, which would otherwise add to this one's.
    machine_reset(3);
    if (c.fail_after != -2) heap_fail_after(c.fail_after);
    if (c.fail_size) heap_fail_size(c.fail_size);
    for (size_t i = 0; i < c.sizes.size(); i++) {
      void* block = dos_alloc(c.sizes[i]);
      EXPECT_EQ(block != nullptr, c.succeeds[i]) << "allocation " << i;
      // Fills the block to its full size, so that a block shorter than asked for has a chance to
      // show.
      if (block) std::memset(block, 0xEE, c.sizes[i]);
      // Each block is freed before the next is asked for, so a failure comes from the hook and not
      // from a full heap. A failed allocation passes null here, which must do nothing.
      dos_free(block);
    }
  }
  // Compared with the count at this point, not with zero, as other blocks may be in use.
  int in_use = heap_blocks_in_use();
  void* kept = dos_alloc(10);
  EXPECT_EQ(heap_blocks_in_use(), in_use + 1);
  dos_free(kept);
  dos_free(nullptr);
  EXPECT_EQ(heap_blocks_in_use(), in_use);

  heap_fail_after(0);
  machine_reset(3);
  void* block = dos_alloc(100);
  EXPECT_NE(block, nullptr) << "power-on clears the hooks";
  dos_free(block);
}

TEST_F(Machine, ResetBringsBackPowerOn) {
  EXPECT_TRUE(headless_run([] {
    textattr(0x4E);
    gotoxy(10, 10);
    cputs("text");
    std_printf("out\a");
    bios_set_cursor_shape(0x20, 7);
    key_push('k');
    // The first getch takes the pushed k. The second finds nothing and keeps the program waiting,
    // so the run returns true with all the changed state in place.
    getch();
    getch();
  }));
  // The program thread has to be gone before the test resets the machine it runs on.
  headless_stop();
  machine_reset(MONO);
  EXPECT_EQ(key_waiting(), 0);
  EXPECT_EQ(headless_stdout(), "");
  EXPECT_EQ(stdout_since_clear(), "");
  EXPECT_EQ(headless_beeps(), 0);
  // A blank (20h) in attribute 07h, the power-on content of a cell on the mono page.
  EXPECT_EQ(peek(0xB000, 0), 0x0720);
  // The offset is that of row 10, column 10 counted from 1, where the text was written before the
  // reset.
  EXPECT_EQ(peek(0xB800, (9 * 80 + 9) * 2), 0) << "the colour page is not the one in use";
  CursorState cursor = console_cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.row, 0);
  EXPECT_EQ(cursor.column, 0);
  TextInfo info{};
  gettextinfo(&info);
  EXPECT_EQ(info.currmode, MONO);
  EXPECT_EQ(info.attribute, 0x07);
}

TEST(DefaultFrontend, ServesBeforeAnyOtherWithAMonotonicClock) {
  frontend_install(nullptr);
  machine_reset(3);
  EXPECT_STREQ(frontend()->name, "none");
  uint32_t first = bios_ticks();
  EXPECT_EQ(kbhit(), 0);
  EXPECT_GE(bios_ticks(), first);
  std_printf("\a");
  EXPECT_EQ(console_beeps(), 1);
}

}  // namespace
