// DOS services on the host: the clock and calendar, the directory search,
// drives and free space, files through the C library, the error number and
// the critical-error vector. DOS paths ("\" or "/", ".", "..", a drive letter)
// resolve onto the host case-insensitively: drive C: is the host's root and
// the current directory is the host's working directory. Host names that are
// not valid 8.3 names are listed under short aliases (NAME~1.EXT) and open
// through them.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>

// String formatting for the program (no host I/O behind these).
using std::snprintf;
using std::sscanf;
using std::vsnprintf;

// Clock and calendar (the date the program sets is kept by the emulated
// clock as an offset in days from the host's date).
struct DosTime {
  uint8_t minute, hour, hundredths, second;
};
struct DosDate {
  int16_t year;
  int8_t day, month;
};
void gettime(DosTime* time);
void getdate(DosDate* date);
void setdate(const DosDate* date);

// Directory search with a find-file record in the caller's memory.
struct FindData {
  uint8_t reserved[21];  // search state: attribute, pattern, position, folder
  uint8_t attribute;     // attribute of the file found
  uint16_t time;         // DOS packed time
  uint16_t date;         // DOS packed date
  uint32_t size;         // bytes
  char name[13];         // 8.3 name as DOS reports it, upper case
};
// The attribute bit of a folder; findfirst lists folders only when asked for with it.
constexpr int FA_DIREC = 0x10;
// 0 on success, -1 on failure with the DOS error code in dos_error_code
// (18: no more files, 3: path not found, ...).
int findfirst(const char* pattern, FindData* found, int attribute);
int findnext(FindData* found);
extern int dos_error_code;  // the C library's copy of the last DOS error (_doserrno)

int getdisk();  // current drive, 0 = A
struct DiskFree {
  uint16_t avail_clusters, total_clusters, bytes_per_sector, sectors_per_cluster;
};
// drive: 0 the current one, 1 = A, ...; sectors_per_cluster is 0xFFFF for an invalid drive.
void getdfree(uint8_t drive, DiskFree* space);

// Files through the C library, by DOS path.
struct DosFile;
DosFile* dos_fopen(const char* path, const char* mode);
size_t dos_fread(void* buffer, size_t size, size_t count, DosFile* file);
size_t dos_fwrite(const void* buffer, size_t size, size_t count, DosFile* file);
int dos_fclose(DosFile* file);
int dos_fflush(DosFile* file);
int dos_fscanf(DosFile* file, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int dos_fprintf(DosFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A whole file written so that no one ever finds it part-written: the bytes
// are kept until dos_fclose, which puts them in the file's place at once
// (through a hidden temporary file in its folder that is synced and renamed
// over it). An existing file keeps its mode; a symlink is written through;
// in a folder that takes no new file an existing file is rewritten in place.
// The open fails, as a direct write would, for a file the user may not write
// and for anything not a regular file. dos_fclose returns EOF (errno set)
// and leaves the file as it was when any write failed or the replacing did.
// With keep_existing an existing file is never replaced (EEXIST).
DosFile* dos_fopen_replace(const char* path, bool keep_existing = false);
// Removes from the working folder the hidden temporary files of this user's
// saves that were cut off (the program killed) more than a day ago.
void dos_remove_stale_temporaries();
// 0 when `path` names an existing file or folder (mode 0) that may also be
// written (mode 2); -1 with errno: ENOENT when it does not exist, EINVAL
// when it is no valid DOS name, EACCES when it may not be written.
int dos_access(const char* path, int mode);
// The length in bytes of a file opened for binary reading, -1 when unknown.
long dos_filelength(DosFile* file);
// Renaming replaces an existing target (as the host does).
int dos_rename(const char* from, const char* to);
int dos_remove(const char* path);
// errno and strerror as the program's C library keeps them.
int dos_errno();
void dos_set_errno(int value);
const char* dos_strerror(int value);

// The critical-error vector (interrupt 24h): the handler receives the DOS
// critical-error code of a failing disk call; the call then fails (ignore).
void set_critical_error_handler(void (*handler)(int code));

// Test hooks: host faults on demand. After `bytes` more bytes were written,
// every write fails with the host error `error` (0 turns it off).
void dos_fail_writes_after(long bytes, int error);
// Every read fails with the host error `error` (0 turns it off).
void dos_fail_reads(int error);
// A read-only medium: opening for writing, writing, renaming and removing fail as EROFS does.
void dos_set_read_only_medium(bool on);
