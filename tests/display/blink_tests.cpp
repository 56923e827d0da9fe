// Blink mode: the buffers by adapter and their failures, both start forms
// against video memory and buffers, the contrast pair kept per image, the
// timing on the tick counter (its wrap included), the delay keys, and the
// release of the buffers when the mode ends.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/program.h"
#include "core/settings.h"
#include "display/adapter.h"
#include "display/blink.h"
#include "display/frame_writers.h"
#include "display/render.h"
#include "platform/frontends/headless/headless.h"
#include "platform/graphics.h"
#include "platform/key_codes.h"
#include "platform/pc.h"
#include "platform/screen_title.h"
#include "platform/video.h"
#include "tests/support/graphics_screen.h"
#include "tests/support/program_fixture.h"

namespace {

// An adapter as the settings choose it.
struct Adapter {
  int16_t card, mono;  // Video_card, Mono_video
  const char* name;    // for the failure messages
};

// These adapters keep the two images in two pages of video memory and switch the visible page.
const std::vector<Adapter> PAGE_ADAPTERS = {{1, 0, "VGA"}, {2, 0, "EGA"}, {2, 1, "EGA mono"}};
// These adapters keep the two images in heap buffers and copy one of them to the screen at each
// change.
const std::vector<Adapter> BUFFER_ADAPTERS = {
    {3, 0, "CGA"}, {3, 1, "CGA mono"}, {4, 1, "Hercules"}, {5, 0, "MCGA"}};

// Gives each test two known images, fixed contrast pairs and a heap without faults. Index 0 stands
// for the Reference image with Back1 and Range1, index 1 for the Source image with Back2 and
// Range2.
class Blink : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    set_default_settings();
    // Two different images: a ramp across and a ramp down.
    for (int y = 0; y < FRAME_ROWS; y++) {
      // The two ramps run in different directions, so a mix-up of the images or of rows and
      // columns changes the rendered bytes. The casts keep the low eight bits.
      for (int x = 0; x < FRAME_COLUMNS; x++) {
        reference_pixels[y * FRAME_COLUMNS + x] = static_cast<uint8_t>(x);
        source_pixels[y * FRAME_COLUMNS + x] = static_cast<uint8_t>(y + 40);
      }
    }
    Image = 2;
    // Automatic contrast would replace the pairs set below, and the tests compare against exactly
    // these pairs.
    Auto_contrast = 0;
    Back1 = 10, Range1 = 120;
    Back2 = 60, Range2 = 90;
    Blink_delay = 9;
    // Clears both kinds of allocation failure, so that one set by an earlier test cannot reach
    // this one.
    heap_fail_after(-1);
    heap_fail_size(0);
  }
  void TearDown() override {
    // The buffers are released while the program's state is still up, before the base class takes
    // it down.
    free_blink_buffers();
    ProgramTest::TearDown();
  }
  static void start_adapter(const Adapter& adapter) {
    // Buffers of the previous adapter go first, since their size and even their existence depend
    // on the adapter. The call with the leading :: reaches the shared helper of the same name and
    // not this function again.
    free_blink_buffers();
    SCOPED_TRACE(adapter.name);
    ::start_adapter(adapter.card, adapter.mono);
  }
  // Renders image `index` alone with the pair given, as the plain frame writers do.
  static void render_alone(int16_t index, int16_t background, int16_t range) {
    blink_index = index;
    Contrast_background = background;
    Contrast_range = range;
    render_image();
  }
};

// Distance between the two pages within a plane. It matches page_segment 0x0800, because a segment
// step is 16 bytes: 0x0800 * 16 = 0x8000.
constexpr uint32_t PAGE_BYTES = 0x8000;

TEST_F(Blink, BuffersByAdapterAndTheirFailures) {
  struct Case {
    uint16_t adapter;
    int16_t mono;
    int fail_after;      // allocations that succeed (-1 all)
    uint32_t fail_size;  // allocations of this size fail (0 none)
    int16_t result;
    bool buffers;  // both buffers held afterwards
  };
  // The size rows pin down each adapter's request. CGA in colour fails when blocks of 7920 bytes
  // do, and is untouched when only 15840 fails; Hercules is the other way round, and MCGA needs
  // 31680. VGA and EGA succeed even when no allocation can, since they use pages.
  const std::vector<Case> cases = {
      {ADAPTER_VGA, 0, 0, 0, 1, false},
      {ADAPTER_EGA, 1, 0, 0, 1, false},
      {ADAPTER_CGA, 0, -1, 0, 1, true},
      {ADAPTER_CGA, 0, 0, 0, 0, false},
      {ADAPTER_CGA, 0, 1, 0, 0, false},  // the second fails: the first is given back
      {ADAPTER_CGA, 0, -1, 7920, 0, false},
      {ADAPTER_CGA, 0, -1, 15840, 1, true},
      {ADAPTER_CGA, 1, -1, CGA2_BLINK_BUFFER_SIZE, 0, false},
      {ADAPTER_CGA, 1, 2, 0, 1, true},
      {ADAPTER_HERCULES, 1, -1, 15840, 0, false},
      {ADAPTER_HERCULES, 1, -1, 7920, 1, true},
      {ADAPTER_MCGA, 0, -1, 31680, 0, false},
      {ADAPTER_MCGA, 0, 1, 0, 0, false},
      {ADAPTER_MCGA, 0, -1, 15840, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "adapter " << c.adapter << " mono " << c.mono << " fail after "
                                    << c.fail_after << " size " << c.fail_size);
    active_adapter = c.adapter;
    Mono_video = c.mono;
    // Starts at 1 so that the reset to 0 is visible. It is expected after a failed allocation too.
    blink_index = 1;
    heap_fail_after(c.fail_after);
    heap_fail_size(c.fail_size);
    EXPECT_EQ(alloc_blink_buffers(), c.result);
    // The faults cover only the call above and are lifted before anything else in the test
    // allocates.
    heap_fail_after(-1);
    heap_fail_size(0);
    EXPECT_EQ(blink_uses_pages, c.adapter == ADAPTER_VGA || c.adapter == ADAPTER_EGA);
    EXPECT_EQ(blink_buffers[0] != nullptr, c.buffers);
    EXPECT_EQ(blink_buffers[1] != nullptr, c.buffers);
    EXPECT_EQ(blink_index, 0);
    // Also runs for the rows that hold no buffers, so releasing has to work on null pointers as
    // well.
    free_blink_buffers();
    EXPECT_EQ(blink_buffers[0], nullptr);
    EXPECT_EQ(blink_buffers[1], nullptr);
  }
}

TEST_F(Blink, PagesHoldBothImagesAndTheSourceIsShown) {
  for (const Adapter& adapter : PAGE_ADAPTERS) {
    SCOPED_TRACE(adapter.name);
    start_adapter(adapter);
    ASSERT_EQ(alloc_blink_buffers(), 1);
    start_blink();
    EXPECT_EQ(blink_index, 1);
    EXPECT_EQ(video_state().visual_page, 1);
    EXPECT_EQ(page_segment, 0);
    // Copied before the mode is set again, because that clears the screen. The single renderings
    // below then have to rebuild both pages from nothing.
    std::vector<uint8_t> both = plane_bytes(0, 2 * PAGE_BYTES);
    // The same images rendered alone, each into its own page.
    setgraphmode(graph_mode);
    page_segment = 0;
    render_alone(0, 10, 120);
    // Moves the second image to the next page. page_segment goes back to 0 after it, the value
    // start_blink also leaves.
    page_segment = 0x0800;
    render_alone(1, 60, 90);
    page_segment = 0;
    EXPECT_EQ(plane_bytes(0, 2 * PAGE_BYTES), both);
    EXPECT_NE(plane_bytes(0, PAGE_BYTES), plane_bytes(PAGE_BYTES, PAGE_BYTES)) << "the two images differ";
    // With automatic contrast off, the pairs come out of the start unchanged.
    EXPECT_EQ(Back1, 10);
    EXPECT_EQ(Range2, 90);
    EXPECT_STREQ(screen_title(), "KESTROVA - Source");
    blink_toggle();
    EXPECT_EQ(video_state().visual_page, 0);
    EXPECT_STREQ(screen_title(), "KESTROVA - Reference");
    blink_toggle();
    EXPECT_EQ(video_state().visual_page, 1);
    EXPECT_STREQ(screen_title(), "KESTROVA - Source");
  }
}

TEST_F(Blink, BuffersHoldBothImagesAndTheSourceIsShown) {
  for (const Adapter& adapter : BUFFER_ADAPTERS) {
    SCOPED_TRACE(adapter.name);
    start_adapter(adapter);
    ASSERT_EQ(alloc_blink_buffers(), 1);
    start_blink();
    EXPECT_EQ(blink_index, 1);
    EXPECT_EQ(direct_to_screen, 1);
    std::vector<uint8_t> shown = segment_bytes();
    // The real buffers are remembered here because the globals are about to point at the test's
    // own vectors.
    uint8_t* filled[2] = {blink_buffers[0], blink_buffers[1]};
    // The number of bytes compared depends on the card alone, so both CGA modes use 7920.
    uint32_t size = adapter.card == 3 ? 7920 : adapter.card == 4 ? 15840 : 31680;
    // Each image rendered alone into a fresh buffer.
    std::vector<uint8_t> alone[2] = {std::vector<uint8_t>(size), std::vector<uint8_t>(size)};
    // With this flag at 0 the renderer writes into blink_buffers[blink_index] instead of video
    // memory, which lets the same code fill the vectors.
    direct_to_screen = 0;
    blink_buffers[0] = alone[0].data();
    blink_buffers[1] = alone[1].data();
    render_alone(0, 10, 120);
    render_alone(1, 60, 90);
    direct_to_screen = 1;
    EXPECT_EQ(std::memcmp(filled[0], alone[0].data(), size), 0) << "the Reference buffer";
    EXPECT_EQ(std::memcmp(filled[1], alone[1].data(), size), 0) << "the Source buffer";
    EXPECT_NE(alone[0], alone[1]);
    // The screen shows the Source buffer; a toggle shows the Reference.
    setgraphmode(graph_mode);
    show_blink_buffer(1);
    EXPECT_EQ(segment_bytes(), shown);
    show_blink_buffer(0);
    std::vector<uint8_t> reference_shown = segment_bytes();
    EXPECT_NE(reference_shown, shown);
    // The heap pointers must be back before free_blink_buffers runs at the next adapter or in
    // TearDown; it would otherwise release memory that belongs to the vectors.
    blink_buffers[0] = filled[0];
    blink_buffers[1] = filled[1];
    setgraphmode(graph_mode);
    // render_alone left blink_index at 1, so the first toggle goes to the Reference at 0 and the
    // second returns to the Source.
    blink_toggle();
    EXPECT_EQ(blink_index, 0);
    EXPECT_EQ(segment_bytes(), reference_shown);
    blink_toggle();
    EXPECT_EQ(segment_bytes(), shown);
  }
}

TEST_F(Blink, AutomaticContrastIsKeptPerImage) {
  // Flat images: the automatic pair is the level itself and a range of 4.
  std::memset(reference_pixels, 40, FRAME_PIXELS);
  std::memset(source_pixels, 90, FRAME_PIXELS);
  Auto_contrast = 1;
  for (const Adapter& adapter : {Adapter{1, 0, "VGA"}, Adapter{5, 0, "MCGA"}}) {
    SCOPED_TRACE(adapter.name);
    // Puts the pairs back to values the flat images cannot give, so the second adapter does not
    // pass on results left by the first.
    Back1 = Back2 = 0;
    Range1 = Range2 = 255;
    start_adapter(adapter);
    ASSERT_EQ(alloc_blink_buffers(), 1);
    start_blink();
    EXPECT_EQ(Back1, 40);
    EXPECT_EQ(Range1, 4);
    EXPECT_EQ(Back2, 90);
    EXPECT_EQ(Range2, 4);
  }
}

// The mode's keys, polled in the program thread after the start.
int16_t last_result;

// Polls until blink_keys returns something other than 0, which Esc brings about. Between keys and
// ticks the program thread waits, and headless_run or headless_continue returns true to the test.
void blink_until_esc() {
  start_blink();
  while (!(last_result = blink_keys())) {
  }
}

TEST_F(Blink, DelayNineAlternatesOnTheClock) {
  start_adapter({1, 0, "VGA"});
  ASSERT_EQ(alloc_blink_buffers(), 1);
  ASSERT_TRUE(headless_run(blink_until_esc));
  EXPECT_EQ(video_state().visual_page, 1) << "the Source first";
  struct Step {
    uint32_t ticks;  // ticks passing
    int page;        // the page on screen afterwards
  };
  // The switch comes on the ninth tick: 8 ticks leave page 1, one more shows page 0. Waits of 4
  // and 5 add up to 9 in the same way. After 20 ticks in one go there is a single switch, not two,
  // so missed intervals are not made up.
  const std::vector<Step> steps = {{8, 1}, {1, 0}, {8, 0}, {1, 1}, {4, 1}, {5, 0}, {20, 1}};
  for (const Step& step : steps) {
    headless_ticks(step.ticks);
    ASSERT_TRUE(headless_continue());
    EXPECT_EQ(video_state().visual_page, step.page) << "at tick " << headless_now_ticks();
  }
  headless_key(ASCII_ESC);
  EXPECT_FALSE(headless_continue());
  EXPECT_EQ(last_result, 1);
}

TEST_F(Blink, DelayZeroChangesOnlyOnSpace) {
  Blink_delay = 0;
  start_adapter({4, 1, "Hercules"});
  ASSERT_EQ(alloc_blink_buffers(), 1);
  ASSERT_TRUE(headless_run(blink_until_esc));
  // Far longer than any delay in the clock test, and still no switch: 0 means that the clock is
  // ignored, not that the image changes at each poll.
  headless_ticks(500);
  ASSERT_TRUE(headless_continue());
  EXPECT_EQ(blink_index, 1);
  // The Source at 1 is on screen at first, so three presses give 0, 1, 0.
  const int16_t after_space[] = {0, 1, 0};
  for (int16_t expected : after_space) {
    headless_key(' ');
    ASSERT_TRUE(headless_continue());
    EXPECT_EQ(blink_index, expected);
  }
  headless_keys("x5");
  ASSERT_TRUE(headless_continue());
  EXPECT_EQ(blink_index, 0) << "other keys are ignored";
  EXPECT_EQ(headless_beeps(), 0);
}

TEST_F(Blink, ArrowKeysChangeTheDelay) {
  struct Case {
    int16_t delay;
    std::vector<uint8_t> scans;
    int16_t expected;
  };
  // Up and Right add one, Down and Left take one away. The value stops at 0 and at 32767, the
  // largest a 16-bit setting holds; from 32766 the first key reaches that limit and the next two
  // change nothing.
  const std::vector<Case> cases = {
      {1, {SCAN_DOWN}, 0},
      {1, {SCAN_LEFT}, 0},
      {1, {SCAN_DOWN, SCAN_DOWN}, 0},
      {0, {SCAN_LEFT}, 0},
      {99, {SCAN_UP}, 100},
      {99, {SCAN_RIGHT}, 100},
      {0, {SCAN_UP, SCAN_RIGHT}, 2},
      {5, {SCAN_F1, SCAN_HOME}, 5},                    // F1 and Home change nothing
      {32766, {SCAN_UP, SCAN_UP, SCAN_RIGHT}, 32767},  // the longest delay stays, never wrapping round
  };
  start_adapter({1, 0, "VGA"});
  ASSERT_EQ(alloc_blink_buffers(), 1);
  for (const Case& c : cases) {
    Blink_delay = c.delay;
    // The keys are queued before the run, with Esc last, so one headless_run handles them and ends
    // the loop without waiting.
    for (uint8_t scan : c.scans) headless_ext(scan);
    headless_key(ASCII_ESC);
    EXPECT_FALSE(headless_run(blink_until_esc));
    EXPECT_EQ(Blink_delay, c.expected) << "from " << c.delay;
  }
}

TEST_F(Blink, TickDifferenceIsUnsigned) {
  start_adapter({1, 0, "VGA"});
  ASSERT_EQ(alloc_blink_buffers(), 1);
  ASSERT_TRUE(headless_run([] {
    start_blink();
    // Written after start_blink so that the start cannot replace it. With the counter at 0, the
    // unsigned difference 0 - 0xFFFFFFFB is 5, below the delay of 9.
    blink_last_toggle = 0xFFFFFFFBu;  // five ticks before the counter wraps to 0
    while (!(last_result = blink_keys())) {
    }
  }));
  // The counts in this test hold only if the clock has not moved since the start.
  ASSERT_EQ(headless_now_ticks(), 0u);
  EXPECT_EQ(blink_index, 1) << "5 ticks across the wrap";
  headless_ticks(3);
  ASSERT_TRUE(headless_continue());
  EXPECT_EQ(blink_index, 1) << "8 ticks across the wrap";
  headless_ticks(1);
  ASSERT_TRUE(headless_continue());
  EXPECT_EQ(blink_index, 0) << "9 ticks across the wrap";
  // The switch stores the current tick, 3 + 1 = 4, and the next interval counts from there.
  EXPECT_EQ(blink_last_toggle, 4u);
  // A last switch later than the counter: the difference is large, the switch due.
  blink_last_toggle = 100;
  // The counter is now 5, and 5 - 100 taken as unsigned is 4294967201, far above the delay. A
  // signed difference of -95 would hold the image still until the counter had passed 100.
  headless_ticks(1);
  ASSERT_TRUE(headless_continue());
  EXPECT_EQ(blink_index, 1);
}

TEST_F(Blink, EscReleasesTheBuffersAndTheNextBlinkAllocatesAgain) {
  start_adapter({5, 0, "MCGA"});
  ProgramMode = MODE_BLINK;
  ASSERT_EQ(alloc_blink_buffers(), 1);
  start_blink();
  headless_key(ASCII_ESC);
  // One pass of the main loop takes the waiting Esc, ends the mode and releases the buffers, and
  // returns without waiting for another key.
  EXPECT_FALSE(headless_run(main_loop_pass));
  EXPECT_EQ(ProgramMode, MODE_MENU);
  EXPECT_STREQ(screen_title(), "") << "the title names no image once blinking ends";
  EXPECT_EQ(blink_buffers[0], nullptr);
  EXPECT_EQ(blink_buffers[1], nullptr);
  // Esc went back to the menu, so graphics has to be started again before the next blink can
  // allocate.
  ASSERT_EQ(start_graphics(), 1);
  ProgramMode = MODE_BLINK;
  ASSERT_EQ(alloc_blink_buffers(), 1);
  // Both pointers were null after Esc, so these buffers come from the second allocation.
  EXPECT_NE(blink_buffers[0], nullptr);
  EXPECT_NE(blink_buffers[1], nullptr);
}

}  // namespace
