// The directory listing behind the file browser: DOS find-first/find-next
// over Path and File_filter fill WorkBuffer with up to DIR_CAPACITY
// DirEntry records, which are sorted by the bytes of their names; the free
// space of the drive is measured; the browser shows them and its choice
// becomes file_path.
#include "images/file_listing.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/disk_errors.h"
#include "core/settings.h"
#include "core/state.h"
#include "platform/dos.h"
#include "tui/browser.h"

int32_t free_space_k = -1;

namespace {

// DOS error codes that mean "nothing matched".
constexpr int DOS_NO_MORE_FILES = 18, DOS_INVALID_PARAMETER = 87;

// The browser titles, by the argument of list_directory.
const char* const LISTING_TITLES[2] = {"Select Reference Image", "Select Source Image"};

void copy_found(DirEntry* entry, const FindData& found) {
  entry->time = found.time;
  entry->date = found.date;
  entry->size = found.size;
  std::memcpy(entry->name, found.name, sizeof entry->name);
  entry->name[sizeof entry->name - 1] = '\0';
  entry->spare = 0;
}

// The one message for a failed first search, by what went wrong.
void report_search_failure() {
  if (critical_error_code >= 0 && critical_error_code <= 12)
    snprintf(message_buffer, sizeof message_buffer, "The path \"%s\" could not be found.", Path);
  else if (dos_error_code == DOS_NO_MORE_FILES || dos_error_code == DOS_INVALID_PARAMETER)
    snprintf(
        message_buffer, sizeof message_buffer,
        "There were no files found matching \"%s\" in the path \"%s\". Try changing the File filter or Path.",
        File_filter, Path);
  else
    snprintf(message_buffer, sizeof message_buffer,
             "An unknown error occurred while trying to read the disk directory (%d).", dos_error_code);
  report_disk_error(message_buffer);
}

// Entries after the first, as DOS reports them, up to DIR_CAPACITY.
int16_t collect_entries(DirEntry* entries, FindData* found) {
  copy_found(&entries[0], *found);
  int16_t count = 1;
  while (count < DIR_CAPACITY && findnext(found) == 0) copy_found(&entries[count++], *found);
  return count;
}

int compare_names(const void* a, const void* b) {
  return std::strcmp(static_cast<const DirEntry*>(a)->name, static_cast<const DirEntry*>(b)->name);
}

}  // namespace

// Free kilobytes of the drive of Path (its letter, else the current drive),
// -1 when DOS cannot tell.
int32_t measure_free_space() {
  int drive = Path[0] != '\0' && Path[1] == ':' ? std::toupper(static_cast<unsigned char>(Path[0])) - 64
                                                : getdisk() + 1;
  DiskFree space{};
  getdfree(static_cast<uint8_t>(drive), &space);
  if (space.sectors_per_cluster == 0xFFFF) return -1;
  uint32_t bytes =
      static_cast<uint32_t>(space.avail_clusters) * space.bytes_per_sector * space.sectors_per_cluster;
  return static_cast<int32_t>(bytes) / 1024;
}

int16_t list_directory(int16_t which) {
  snprintf(file_path, sizeof file_path, "%s%s", Path, File_filter);
  if (!WorkBuffer) return 0;
  DirEntry* entries = reinterpret_cast<DirEntry*>(WorkBuffer);
  critical_error_code = -1;
  dos_error_code = 0;
  FindData found{};
  if (findfirst(file_path, &found, 0) != 0) {
    report_search_failure();
    return 0;
  }
  int16_t count = collect_entries(entries, &found);
  free_space_k = measure_free_space();
  std::qsort(entries, static_cast<size_t>(count), sizeof(DirEntry), compare_names);
  if (!browse_directory(LISTING_TITLES[which == 0 ? 0 : 1], file_path, count, free_space_k, 0)) return 0;
  snprintf(file_path, sizeof file_path, "%s%s", Path, chosen_entry.name);
  return 1;
}
