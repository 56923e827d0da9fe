// The program's state as tests set it up: frames for the two images and
// WorkBuffer in place of the ones start-up allocates, the alignment points
// of no shift and no turn, and the text screen reset the way the menus
// leave it.
//
// ProgramTest: a headless test with the test frames and WorkBuffer in use.
// FreshProgramTest: a headless test in which the program's state is as a
// new process has it, so that a test that runs the whole program sees
// nothing a test before it left (the adapter detected, unsaved work).
// AdapterTest: a headless test with the graphics state of a fresh program:
// the graphics library as loaded, no adapter chosen, default settings, the
// text screen's user interface set up, menu mode.
#pragma once
#include <cstdint>

#include "core/program.h"
#include "tests/support/headless_fixture.h"

// The images' pixels with their trailer rows, and the scratch buffer.
extern uint8_t reference_pixels[FRAME_BYTES], source_pixels[FRAME_BYTES], work_buffer[WORK_BUFFER_BYTES];

// Alignment points of no shift and no turn: both pivots at the centre, both
// angle references on the right edge.
constexpr double START_POINTS[8] = {96, 82, 191, 82, 96, 82, 191, 82};

// reference_frame and source_frame at the test images.
void use_test_images();
// The test images and WorkBuffer at work_buffer, DIR_CAPACITY the directory
// entries that fit in it.
void use_test_buffers();
// Sets pixel (x, y) of a frame.
void set_pixel(uint8_t* frame, int x, int y, uint8_t value);

// The colour scheme of Mono_video chosen and the text screen cleared in the
// colours in force (light grey on black after start-up).
void clear_text_screen();
// The colour scheme of Mono_video chosen and the text screen cleared in its
// screen colours.
void clear_to_screen_colours();

// The state a run of the program finds at start in a new process: the
// graphics library as loaded, no adapter chosen or detected, default
// settings, no images loaded and no unsaved work, menu mode, no text mode
// noted at start and no disk error recorded.
void reset_program_state();

class FreshProgramTest : public HeadlessTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

class ProgramTest : public HeadlessTest {
 protected:
  void SetUp() override;
};

// The state start-up leaves for the display and the measuring modes: the
// test images loaded, the Reference chosen, the cross-hair near the centre.
class DisplayScreen : public HeadlessTest {
 protected:
  void SetUp() override;
};

class AdapterTest : public HeadlessTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};
