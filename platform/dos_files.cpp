// DOS file services on the host: the directory search, drives and free
// space, files through the C library, the program's error number and the
// critical-error vector. Paths resolve through dos_paths.h. Host errors become
// what DOS would make of them: a drive other than C:, a read-only medium and
// read and write faults reach the critical-error handler (codes 1, 0, 11, 10)
// and the call then fails; every failure also sets the program's errno.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_paths.h"
#include "platform/host_files.h"

int dos_error_code = 0;

namespace {

// DOS critical-error codes the host faults map onto.
constexpr int CRITICAL_WRITE_PROTECTED = 0, CRITICAL_UNKNOWN_UNIT = 1, CRITICAL_WRITE_FAULT = 10,
              CRITICAL_READ_FAULT = 11;
// DOS error codes of the directory search.
constexpr int DOS_PATH_NOT_FOUND = 3, DOS_ACCESS_DENIED = 5, DOS_INVALID_DRIVE = 15, DOS_NO_MORE_FILES = 18;
// File attributes of the find-file record.
constexpr uint8_t ATTR_READ_ONLY = 0x01, ATTR_HIDDEN = 0x02, ATTR_DIRECTORY = 0x10, ATTR_ARCHIVE = 0x20;
// Marks a find-file record filled by findfirst.
constexpr uint8_t SEARCH_MAGIC = 0xD5;

// Layout of FindData::reserved: the search state.
constexpr int RES_ATTRIBUTE = 0, RES_PATTERN = 1, RES_INDEX = 12, RES_FOLDER = 14, RES_MAGIC = 16;

enum IoKind : uint8_t { IO_READ, IO_WRITE };

// Host faults the tests ask for.
struct FaultHooks {
  long write_budget;  // bytes still written before writes fail; -1: no limit
  int write_error;    // host error of the failing writes
  int read_error;     // host error of every read; 0: reads work
  bool read_only;     // the medium refuses every change
};
FaultHooks faults{-1, 0, 0, false};

int program_errno = 0;
void (*critical_handler)(int code) = nullptr;

void raise_critical(int code) {
  if (critical_handler) critical_handler(code);
}

// The program's errno for a host error: what a DOS C library reports for it.
int program_errno_for(int host_error) {
  switch (host_error) {
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return ENOENT;
    case EISDIR:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return EACCES;
    default:
      return host_error;
  }
}

// A failing host call: the critical error it amounts to, and the errno.
void host_failure(int host_error, IoKind kind) {
  if (host_error == EROFS) raise_critical(CRITICAL_WRITE_PROTECTED);
  if (host_error == EIO) raise_critical(kind == IO_READ ? CRITICAL_READ_FAULT : CRITICAL_WRITE_FAULT);
  program_errno = program_errno_for(host_error);
}

// A path that did not resolve: the unknown drive is a critical error.
void path_failure(PathStatus status) {
  if (status == PATH_NO_DRIVE) {
    raise_critical(CRITICAL_UNKNOWN_UNIT);
    program_errno = ENODEV;
    return;
  }
  program_errno = status == PATH_NO_ACCESS ? EACCES : ENOENT;
}

int search_failed(int dos_error) {
  dos_error_code = dos_error;
  program_errno = dos_error == DOS_INVALID_DRIVE ? ENODEV : ENOENT;
  return -1;
}

// The eleven-character form DOS compares: base in 8, extension in 3, blank
// padded; in a pattern "*" fills the rest of its part with "?".
void fcb_form(const std::string& name, char out[11]) {
  std::memset(out, ' ', 11);
  size_t dot = name.find('.');
  std::string parts[2] = {name.substr(0, dot), dot == std::string::npos ? "" : name.substr(dot + 1)};
  const int widths[2] = {8, 3};
  char* field = out;
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < widths[p] && i < static_cast<int>(parts[p].size()); ++i) {
      char c = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[p][i])));
      if (c == '*') {
        std::memset(field + i, '?', static_cast<size_t>(widths[p] - i));
        break;
      }
      field[i] = c;
    }
    field += widths[p];
  }
}

bool fcb_match(const char* pattern, const char* name) {
  for (int i = 0; i < 11; ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

uint16_t read_u16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}
void write_u16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

void set_clock_fields(tm* local, int year, int month, int day, int hour, int minute, int second) {
  local->tm_year = year;
  local->tm_mon = month;
  local->tm_mday = day;
  local->tm_hour = hour;
  local->tm_min = minute;
  local->tm_sec = second;
}

// DOS packed time and date of a host time, held to the years DOS can show.
void pack_time(time_t when, uint16_t* time, uint16_t* date) {
  tm local{};
  localtime_r(&when, &local);
  if (local.tm_year < 80) set_clock_fields(&local, 80, 0, 1, 0, 0, 0);
  if (local.tm_year > 207) set_clock_fields(&local, 207, 11, 31, 23, 59, 58);
  *time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  *date = static_cast<uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

// The attribute DOS reports for a host entry; false for what DOS does not list
// (devices, sockets, entries that vanished).
bool dos_attribute(const std::string& host_path, const FolderEntry& entry, struct stat* info,
                   uint8_t* attribute) {
  if (stat(host_path.c_str(), info) != 0) return false;
  if (!S_ISREG(info->st_mode) && !S_ISDIR(info->st_mode)) return false;
  *attribute = S_ISDIR(info->st_mode) ? ATTR_DIRECTORY : ATTR_ARCHIVE;
  if (!(info->st_mode & S_IWUSR)) *attribute |= ATTR_READ_ONLY;
  if (entry.host_name[0] == '.') *attribute |= ATTR_HIDDEN;
  return true;
}

// Ordinary files always match; hidden files and folders only when asked for.
bool attribute_wanted(uint8_t found, int wanted) {
  if ((found & ATTR_HIDDEN) && !(wanted & ATTR_HIDDEN)) return false;
  if ((found & ATTR_DIRECTORY) && !(wanted & ATTR_DIRECTORY)) return false;
  return true;
}

void fill_found(FindData* found, const FolderEntry& entry, const struct stat& info, uint8_t attribute) {
  found->attribute = attribute;
  pack_time(info.st_mtime, &found->time, &found->date);
  found->size =
      S_ISDIR(info.st_mode) ? 0 : static_cast<uint32_t>(std::min<uint64_t>(info.st_size, UINT32_MAX));
  std::snprintf(found->name, sizeof found->name, "%s", entry.short_name.c_str());
}

}  // namespace

int findfirst(const char* pattern, FindData* found, int attribute) {
  std::string folder, name;
  split_dos_path(pattern ? pattern : "", &folder, &name);
  std::string host_dir;
  PathStatus status = resolve_folder(folder, &host_dir);
  if (status == PATH_NO_DRIVE) {
    raise_critical(CRITICAL_UNKNOWN_UNIT);
    return search_failed(DOS_INVALID_DRIVE);
  }
  if (status == PATH_NO_ACCESS) {
    search_failed(DOS_ACCESS_DENIED);
    program_errno = EACCES;
    return -1;
  }
  if (status != PATH_FOUND || name.empty()) return search_failed(DOS_PATH_NOT_FOUND);
  int id = folder_id(host_dir);
  if (!scan_folder(folder_cache(id))) {
    int host_error = errno;
    search_failed(DOS_ACCESS_DENIED);
    program_errno = program_errno_for(host_error);
    return -1;
  }
  std::memset(found->reserved, 0, sizeof found->reserved);
  found->reserved[RES_ATTRIBUTE] = static_cast<uint8_t>(attribute);
  fcb_form(name, reinterpret_cast<char*>(found->reserved + RES_PATTERN));
  write_u16(found->reserved + RES_FOLDER, static_cast<uint16_t>(id));
  found->reserved[RES_MAGIC] = SEARCH_MAGIC;
  return findnext(found);
}

int findnext(FindData* found) {
  if (found->reserved[RES_MAGIC] != SEARCH_MAGIC || !is_folder_id(read_u16(found->reserved + RES_FOLDER)))
    return search_failed(DOS_NO_MORE_FILES);
  FolderCache& folder = folder_cache(read_u16(found->reserved + RES_FOLDER));
  const char* pattern = reinterpret_cast<const char*>(found->reserved + RES_PATTERN);
  for (size_t i = read_u16(found->reserved + RES_INDEX); i < folder.entries.size() && i < UINT16_MAX; ++i) {
    const FolderEntry& entry = folder.entries[i];
    char name[11];
    fcb_form(entry.short_name, name);
    struct stat info {};
    uint8_t attribute = 0;
    if (!entry.present || !fcb_match(pattern, name)) continue;
    if (!dos_attribute(folder.host_dir + entry.host_name, entry, &info, &attribute)) continue;
    if (!attribute_wanted(attribute, found->reserved[RES_ATTRIBUTE])) continue;
    fill_found(found, entry, info, attribute);
    write_u16(found->reserved + RES_INDEX, static_cast<uint16_t>(i + 1));
    return 0;
  }
  write_u16(found->reserved + RES_INDEX,
            static_cast<uint16_t>(std::min<size_t>(folder.entries.size(), UINT16_MAX)));
  return search_failed(DOS_NO_MORE_FILES);
}

// Drive C: is the only drive; it is the current one.
int getdisk() {
  return 2;
}

// The space of the host file system that holds the working directory, in
// the 16-bit cluster figures DOS reports: 512-byte sectors, clusters of up to
// 64 sectors, at most 65535 clusters (so at most 2 GB are ever reported).
void getdfree(uint8_t drive, DiskFree* space) {
  *space = DiskFree{0, 0, 0, 0xFFFF};
  struct statvfs host {};
  if ((drive != 0 && drive != 3) || statvfs(".", &host) != 0) return;
  uint64_t total = static_cast<uint64_t>(host.f_blocks) * host.f_frsize;
  uint64_t available = static_cast<uint64_t>(host.f_bavail) * host.f_frsize;
  uint64_t sectors_per_cluster = 1;
  while (sectors_per_cluster < 64 && total / (512 * sectors_per_cluster) > 65535) sectors_per_cluster *= 2;
  uint64_t cluster = 512 * sectors_per_cluster;
  space->bytes_per_sector = 512;
  space->sectors_per_cluster = static_cast<uint16_t>(sectors_per_cluster);
  space->total_clusters = static_cast<uint16_t>(std::min<uint64_t>(total / cluster, 65535));
  space->avail_clusters = static_cast<uint16_t>(std::min<uint64_t>(available / cluster, 65535));
}

// An open file. Text-mode reads see the host file with CR LF turned into LF
// and the text ended at Ctrl-Z, as DOS gives it; text-mode writes keep the
// host's line ends.
struct DosFile {
  FILE* host;              // the host stream (over `text` or `written` when those are used)
  char* text;              // translated contents of a text-mode read, else null
  char* written;           // what a replacing write has written so far (the stream's buffer)
  size_t written_size;     // bytes in `written`
  ReplaceTarget* replace;  // where a replacing write goes at the close, else null
  bool failed;             // a write or flush on the file failed
};

namespace {

constexpr char CTRL_Z = 0x1A;

// The text-mode view of a file opened for reading.
DosFile* open_text_view(FILE* host) {
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, host)) > 0) text.append(chunk, got);
  std::fclose(host);
  std::string translated;
  for (size_t i = 0; i < text.size() && text[i] != CTRL_Z; ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    translated += text[i];
  }
  DosFile* file = new DosFile{nullptr, nullptr, nullptr, 0, nullptr, false};
  if (translated.empty()) {
    file->host = std::fopen("/dev/null", "r");
  } else {
    file->text = static_cast<char*>(std::malloc(translated.size()));
    std::memcpy(file->text, translated.data(), translated.size());
    file->host = fmemopen(file->text, translated.size(), "r");
  }
  if (!file->host) {
    program_errno = program_errno_for(errno);
    std::free(file->text);
    delete file;
    return nullptr;
  }
  return file;
}

bool is_folder(const std::string& host_path) {
  struct stat info {};
  return stat(host_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The open(2) flags of a C library mode ("r", "w+", "ab", ...).
int open_flags(const char* mode) {
  bool update = std::strchr(mode, '+') != nullptr;
  int access_mode = update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
  if (mode[0] == 'r') return access_mode;
  return access_mode | O_CREAT | (mode[0] == 'a' ? O_APPEND : 0);
}

// The host stream of a file, opened without waiting; a file opened with "w"
// is emptied only once it proved to be a regular file.
FILE* open_host_stream(const std::string& host_path, const char* mode) {
  int fd = open_regular_file(host_path, open_flags(mode));
  if (fd < 0) return nullptr;
  if (mode[0] == 'w' && ftruncate(fd, 0) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  const char host_mode[3] = {mode[0], std::strchr(mode, '+') ? '+' : '\0', '\0'};
  FILE* host = fdopen(fd, host_mode);
  if (!host) {
    int error = errno;
    close(fd);
    errno = error;
  }
  return host;
}

// A failed write on `file`: remembered, so that a replacing write is given up.
void write_failure(DosFile* file, int host_error) {
  file->failed = true;
  host_failure(host_error, IO_WRITE);
}

// Resolves a path for opening; false (errno set) when it cannot be used.
bool resolve_for_open(const char* path, bool creating, std::string* host_path) {
  PathStatus status = resolve_path(path ? path : "", host_path);
  if (status == PATH_FOUND && is_folder(*host_path)) {
    program_errno = EACCES;
    return false;
  }
  if (status == PATH_FOUND || (status == PATH_NEW && creating)) return true;
  path_failure(status);
  return false;
}

}  // namespace

DosFile* dos_fopen(const char* path, const char* mode) {
  if (!mode || !std::strchr("rwa", mode[0])) {
    program_errno = EINVAL;
    return nullptr;
  }
  bool update = std::strchr(mode, '+') != nullptr;
  bool binary = std::strchr(mode, 'b') != nullptr;
  bool writes = mode[0] != 'r' || update;
  std::string host_path;
  if (!resolve_for_open(path, mode[0] != 'r', &host_path)) return nullptr;
  if (writes && faults.read_only) {
    host_failure(EROFS, IO_WRITE);
    return nullptr;
  }
  FILE* host = open_host_stream(host_path, mode);
  if (!host) {
    host_failure(errno, writes ? IO_WRITE : IO_READ);
    return nullptr;
  }
  if (!binary && !writes) return open_text_view(host);
  return new DosFile{host, nullptr, nullptr, 0, nullptr, false};
}

DosFile* dos_fopen_replace(const char* path, bool keep_existing) {
  std::string host_path;
  if (!resolve_for_open(path, true, &host_path)) return nullptr;
  if (faults.read_only) {
    host_failure(EROFS, IO_WRITE);
    return nullptr;
  }
  ReplaceTarget* target = new ReplaceTarget{};
  if (!open_replace_target(host_path, keep_existing, target)) {
    host_failure(errno, IO_WRITE);
    delete target;
    return nullptr;
  }
  DosFile* file = new DosFile{nullptr, nullptr, nullptr, 0, target, false};
  file->host = open_memstream(&file->written, &file->written_size);
  if (!file->host) {
    host_failure(errno, IO_WRITE);
    close_replace_target(target);
    delete target;
    delete file;
    return nullptr;
  }
  return file;
}

void dos_remove_stale_temporaries() {
  constexpr long DAY_S = 24 * 60 * 60;
  remove_stale_temporaries(".", DAY_S);
}

int dos_access(const char* path, int mode) {
  std::string host_path;
  PathStatus status = resolve_path(path ? path : "", &host_path);
  if (status == PATH_FOUND && (mode & 2) == 0) return 0;
  if (status == PATH_FOUND) {
    if (access(host_path.c_str(), W_OK) == 0) return 0;
    host_failure(errno, IO_WRITE);
    return -1;
  }
  if (status == PATH_BAD_NAME) {
    program_errno = EINVAL;
    return -1;
  }
  path_failure(status);
  return -1;
}

long dos_filelength(DosFile* file) {
  struct stat info {};
  int fd = file && !file->text && !file->replace ? fileno(file->host) : -1;
  if (fd < 0 || fstat(fd, &info) != 0) {
    program_errno = EBADF;
    return -1;
  }
  return static_cast<long>(info.st_size);
}

size_t dos_fread(void* buffer, size_t size, size_t count, DosFile* file) {
  if (!file) {
    program_errno = EBADF;
    return 0;
  }
  if (faults.read_error) {
    host_failure(faults.read_error, IO_READ);
    return 0;
  }
  size_t got = std::fread(buffer, size, count, file->host);
  if (got < count && std::ferror(file->host)) host_failure(errno, IO_READ);
  return got;
}

size_t dos_fwrite(const void* buffer, size_t size, size_t count, DosFile* file) {
  if (!file) {
    program_errno = EBADF;
    return 0;
  }
  if (faults.read_only) {
    write_failure(file, EROFS);
    return 0;
  }
  size_t bytes = size * count;
  if (faults.write_budget >= 0 && bytes > static_cast<size_t>(faults.write_budget)) {
    size_t allowed = static_cast<size_t>(faults.write_budget);
    size_t written = std::fwrite(buffer, 1, allowed, file->host);
    faults.write_budget = 0;
    write_failure(file, faults.write_error);
    return size ? written / size : 0;
  }
  if (faults.write_budget >= 0) faults.write_budget -= static_cast<long>(bytes);
  size_t written = std::fwrite(buffer, size, count, file->host);
  if (written < count) write_failure(file, errno);
  return written;
}

int dos_fflush(DosFile* file) {
  if (!file) return EOF;
  if (std::fflush(file->host) == 0) return 0;
  write_failure(file, errno);
  return EOF;
}

// The end of a replacing write: the written bytes take the target's place,
// unless a write failed.
static int finish_replace(DosFile* file, int stream_result) {
  bool ok = stream_result == 0 && !file->failed;
  if (stream_result != 0 && !file->failed) host_failure(errno, IO_WRITE);
  if (ok && !replace_file(file->replace, file->written, file->written_size)) {
    host_failure(errno, IO_WRITE);
    ok = false;
  }
  close_replace_target(file->replace);
  delete file->replace;
  std::free(file->written);
  return ok ? 0 : EOF;
}

int dos_fclose(DosFile* file) {
  if (!file) {
    program_errno = EBADF;
    return EOF;
  }
  int result = std::fclose(file->host);
  if (file->replace) {
    result = finish_replace(file, result);
  } else if (result != 0) {
    host_failure(errno, IO_WRITE);
  }
  std::free(file->text);
  delete file;
  return result == 0 ? 0 : EOF;
}

int dos_fscanf(DosFile* file, const char* format, ...) {
  if (!file) {
    program_errno = EBADF;
    return EOF;
  }
  if (faults.read_error) {
    host_failure(faults.read_error, IO_READ);
    return EOF;
  }
  va_list args;
  va_start(args, format);
  int result = std::vfscanf(file->host, format, args);
  va_end(args);
  if (std::ferror(file->host)) host_failure(errno, IO_READ);
  return result;
}

int dos_fprintf(DosFile* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> text(static_cast<size_t>(std::max(length, 0)) + 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  if (length < 0) return -1;
  size_t written = dos_fwrite(text.data(), 1, static_cast<size_t>(length), file);
  return written == static_cast<size_t>(length) ? length : -1;
}

// Renaming replaces an existing target, as the host does, so that a file
// written under a temporary name can take the place of the old one at once.
int dos_rename(const char* from, const char* to) {
  std::string host_from, host_to;
  if (!resolve_for_open(from, false, &host_from) || !resolve_for_open(to, true, &host_to)) return -1;
  if (faults.read_only) {
    host_failure(EROFS, IO_WRITE);
    return -1;
  }
  if (std::rename(host_from.c_str(), host_to.c_str()) == 0) return 0;
  host_failure(errno, IO_WRITE);
  return -1;
}

int dos_remove(const char* path) {
  std::string host_path;
  if (!resolve_for_open(path, false, &host_path)) return -1;
  if (faults.read_only) {
    host_failure(EROFS, IO_WRITE);
    return -1;
  }
  if (std::remove(host_path.c_str()) == 0) return 0;
  host_failure(errno, IO_WRITE);
  return -1;
}

int dos_errno() {
  return program_errno;
}
void dos_set_errno(int value) {
  program_errno = value;
}
const char* dos_strerror(int value) {
  // The only call of the program's that a file system can refuse so is the
  // reservation before a rewrite in place (host_files.h).
  if (value == EOPNOTSUPP) return "No room can be reserved to rewrite it in place";
  return std::strerror(value);
}

void set_critical_error_handler(void (*handler)(int code)) {
  critical_handler = handler;
}

void dos_fail_writes_after(long bytes, int error) {
  faults.write_budget = error ? bytes : -1;
  faults.write_error = error;
}
void dos_fail_reads(int error) {
  faults.read_error = error;
}
void dos_set_read_only_medium(bool on) {
  faults.read_only = on;
}
