// The state the whole program shares: the top-level mode, the Quit request,
// the image buffers and their sizes, and the two small services every part
// uses: the tick counter and the key flush.
#pragma once
#include <cstdint>

// The top-level modes (ProgramMode): the text menus, the image on the
// graphics screen, the cross-hair, the markers and blinking.
constexpr uint16_t MODE_MENU = 0, MODE_DISPLAY = 1, MODE_XHAIR = 2, MODE_MARKERS = 3, MODE_BLINK = 4;

constexpr int FRAME_COLUMNS = 192;                        // pixels of an image row
constexpr int FRAME_ROWS = 165;                           // image rows
constexpr int FILE_ROWS = 166;                            // rows of an image file: pixels and trailer row
constexpr int FRAME_PIXELS = FRAME_COLUMNS * FRAME_ROWS;  // 31680
constexpr int FRAME_BYTES = FRAME_COLUMNS * FILE_ROWS;    // 31872
constexpr int WORK_BUFFER_BYTES = 31680;                  // size of WorkBuffer

extern uint16_t ProgramMode;      // the top-level mode
extern uint16_t quit_requested;   // set by Quit; the loop tests it once per pass
extern uint8_t* reference_frame;  // 166 rows of 192 bytes: pixels and trailer row
extern uint8_t* source_frame;     // laid out like reference_frame
extern uint8_t* WorkBuffer;       // 31680 bytes of shared scratch
extern uint16_t DIR_CAPACITY;     // directory entries that fit in WorkBuffer (1440)

extern char reference_name[13], source_name[13];  // 8.3 names of the files in the frames
extern int16_t images_loaded;                     // 1 after a successful load, 0 after a failed read
extern int16_t source_unsaved;                    // 1 after alignment until a save or load
extern char file_path[80];                        // Path followed by a filter or a file name
extern char message_buffer[256];                  // text formatted for the log or an alert

// One entry of a directory listing, as the listing fills WorkBuffer.
#pragma pack(push, 1)
struct DirEntry {
  uint16_t time;  // DOS packed last-write time
  uint16_t date;  // DOS packed last-write date
  uint32_t size;  // bytes
  char name[13];  // 8.3 name, NUL-terminated
  uint8_t spare;  // not used
};
#pragma pack(pop)
static_assert(sizeof(DirEntry) == 22);

// BIOS ticks since start-up, at the PC timer's rate.
uint32_t read_ticks();
// Drops every key waiting in the keyboard buffer, an extended key whole.
void flush_keys();
