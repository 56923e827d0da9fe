// The directory listing of Path and File_filter that feeds the file browser.
#pragma once
#include <cstdint>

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

extern int32_t free_space_k;  // free space of the listed drive in kilobytes, -1 when unknown

int16_t list_directory(int16_t which);
// Free kilobytes of the drive of Path, -1 when DOS cannot tell.
int32_t measure_free_space();
