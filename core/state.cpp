// The shared state, given its first values by start-up, and the tick counter
// and key flush that every part uses.
#include "core/state.h"

#include "platform/console.h"
#include "platform/key_codes.h"
#include "platform/pc.h"

uint16_t ProgramMode;      // the top-level mode
uint16_t quit_requested;   // set by Quit; the loop tests it once per pass
uint8_t* reference_frame;  // 166 rows of 192 bytes: pixels and trailer row
uint8_t* source_frame;     // laid out like reference_frame
uint8_t* WorkBuffer;       // 31680 bytes of shared scratch
uint16_t DIR_CAPACITY;     // directory entries that fit in WorkBuffer

char reference_name[13]{}, source_name[13]{};  // 8.3 names of the files in the frames
int16_t images_loaded = 0;                     // 1 after a successful load, 0 after a failed read
int16_t source_unsaved = 0;                    // 1 after alignment until a save or load
char file_path[80]{};                          // Path followed by a filter or a file name
char message_buffer[256]{};                    // text formatted for the log or an alert

uint32_t read_ticks() {
  return bios_ticks();
}

void flush_keys() {
  while (kbhit())
    if (getch() == EXTENDED_KEY) getch();
}
