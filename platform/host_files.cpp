// Opening and replacing host files safely (model in host_files.h).
#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/dos_paths.h"

namespace {

bool write_all(int fd, const void* bytes, size_t count) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t written = write(fd, at, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    at += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

// The mode a new file gets: read and write for all, less the umask.
mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string folder_of(const std::string& host_path) {
  size_t slash = host_path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

// Makes the temporary file `fd` look like the target: owner and group where
// the host allows it, then the mode.
void copy_owner_and_mode(int fd, const ReplaceTarget& target) {
  struct stat info {};
  if (target.existing_fd < 0 || fstat(target.existing_fd, &info) != 0) {
    fchmod(fd, new_file_mode());
    return;
  }
  if (fchown(fd, info.st_uid, info.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0)
    info.st_mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  fchmod(fd, info.st_mode & 07777);
}

void sync_folder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Puts the synced temporary file in the target's place.
bool commit_temporary(const std::string& temp_path, const ReplaceTarget& target) {
  if (!target.keep_existing) return rename(temp_path.c_str(), target.host_path.c_str()) == 0;
  if (link(temp_path.c_str(), target.host_path.c_str()) != 0) return false;
  unlink(temp_path.c_str());
  return true;
}

bool is_refusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// True when the file already has every block of its first `count` bytes:
// no longer than it is, and no holes (as many blocks as its size needs).
bool holds_room(int fd, size_t count) {
  constexpr long long BLOCK_BYTES = 512;  // the unit of st_blocks
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  long long needed = (static_cast<long long>(info.st_size) + BLOCK_BYTES - 1) / BLOCK_BYTES;
  return count <= static_cast<size_t>(info.st_size) && static_cast<long long>(info.st_blocks) >= needed;
}

// Reserves room for `count` bytes at the start of the open file without
// changing its size or contents, so that a rewrite in place cannot run out
// of room half-way. Where the file system cannot reserve, the file must
// already have the room; false (errno set, EOPNOTSUPP when it has not) otherwise.
bool reserve_room(int fd, size_t count) {
  if (count == 0) return true;
  int result;
  do result = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(count));
  while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  errno = EOPNOTSUPP;
  return holds_room(fd, count);
}

// The contents written to a new temporary file in the target's folder and
// synced: 1 done (`temp_path` set), 0 failed (errno set, nothing left), -1
// the folder makes no new file.
int write_temporary(ReplaceTarget* target, const void* bytes, size_t count) {
  std::string temp_path = folder_of(target->host_path) + "/" + TEMPORARY_PREFIX + "XXXXXX";
  int fd = mkstemp(temp_path.data());
  if (fd < 0) return is_refusal(errno) ? -1 : 0;
  copy_owner_and_mode(fd, *target);
  bool written = write_all(fd, bytes, count) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (!written) {
    int error = errno;
    unlink(temp_path.c_str());
    errno = error;
    return 0;
  }
  target->temp_path = temp_path;
  return 1;
}

// The target made ready for a rewrite where it lies: only an existing one,
// and only with the room for the new contents reserved.
bool stage_in_place(ReplaceTarget* target, size_t count) {
  struct stat info {};
  if (target->existing_fd < 0 || fstat(target->existing_fd, &info) != 0) return false;
  if (!reserve_room(target->existing_fd, count)) return false;
  target->in_place = true;
  target->kept_size = info.st_size;
  return true;
}

// The target rewritten where it lies, into the room reserved for it.
bool rewrite_in_place(const ReplaceTarget& target, const void* bytes, size_t count) {
  if (lseek(target.existing_fd, 0, SEEK_SET) != 0) return false;
  if (!write_all(target.existing_fd, bytes, count)) return false;
  if (ftruncate(target.existing_fd, static_cast<off_t>(count)) != 0) return false;
  return fsync(target.existing_fd) == 0;
}

// True when the target's folder is sticky (as /tmp is) and lets no other
// file take the place of this target of another user: the rename would be
// refused, so the target is rewritten in place from the start.
bool sticky_keeps(const ReplaceTarget& target) {
  struct stat folder {
  }, file{};
  if (target.existing_fd < 0 || geteuid() == 0) return false;
  if (stat(folder_of(target.host_path).c_str(), &folder) != 0 || fstat(target.existing_fd, &file) != 0)
    return false;
  return (folder.st_mode & S_ISVTX) && file.st_uid != geteuid() && folder.st_uid != geteuid();
}

void remove_temporary(ReplaceTarget* target) {
  if (target->temp_path.empty()) return;
  int error = errno;
  unlink(target->temp_path.c_str());
  errno = error;
  target->temp_path.clear();
}

}  // namespace

int open_regular_file(const std::string& host_path, int flags) {
  int fd = open(host_path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  // A FIFO without a reader (or a device without its unit) is no file either.
  if (fd < 0 && errno == ENXIO) errno = EACCES;
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool open_replace_target(const std::string& host_path, bool keep_existing, ReplaceTarget* target) {
  *target = ReplaceTarget{host_path, -1, keep_existing, false, "", false, 0};
  struct stat link_info {};
  if (lstat(host_path.c_str(), &link_info) != 0) return errno == ENOENT;
  if (keep_existing) {
    errno = EEXIST;
    return false;
  }
  if (S_ISLNK(link_info.st_mode)) {
    char real[PATH_MAX];
    if (realpath(host_path.c_str(), real)) {
      target->host_path = real;
    } else {
      // A link to a file not there yet: the file is made where the link points.
      ssize_t length = errno == ENOENT ? readlink(host_path.c_str(), real, sizeof real - 1) : -1;
      if (length <= 0) return false;
      real[length] = '\0';
      target->host_path = real[0] == '/' ? real : folder_of(host_path) + "/" + real;
      return true;
    }
  }
  struct stat info {};
  if (stat(target->host_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    target->not_regular = true;
    errno = EACCES;
    return false;
  }
  // An ordinary write would open the file for writing: so does this test, so
  // that a file the user may not write is never replaced.
  target->existing_fd = open_regular_file(target->host_path, O_WRONLY);
  return target->existing_fd >= 0;
}

bool stage_replacement(ReplaceTarget* target, const void* bytes, size_t count) {
  if (sticky_keeps(*target)) return stage_in_place(target, count);
  int result = write_temporary(target, bytes, count);
  if (result >= 0) return result == 1;
  return stage_in_place(target, count);
}

bool commit_replacement(ReplaceTarget* target, const void* bytes, size_t count) {
  if (target->in_place) {
    bool ok = rewrite_in_place(*target, bytes, count);
    target->in_place = !ok;
    return ok;
  }
  if (target->temp_path.empty()) {
    errno = EINVAL;
    return false;
  }
  bool ok = commit_temporary(target->temp_path, *target);
  int error = errno;
  if (ok) {
    target->temp_path.clear();
    sync_folder(folder_of(target->host_path));
    return true;
  }
  remove_temporary(target);
  // A folder that keeps the target from being replaced by another file: where it lies, then.
  if (!is_refusal(error) || target->existing_fd < 0) {
    errno = error;
    return false;
  }
  if (!stage_in_place(target, count)) return false;
  bool rewritten = rewrite_in_place(*target, bytes, count);
  target->in_place = !rewritten;
  return rewritten;
}

bool replace_file(ReplaceTarget* target, const void* bytes, size_t count) {
  bool ok = stage_replacement(target, bytes, count) && commit_replacement(target, bytes, count);
  int error = errno;
  close_replace_target(target);
  errno = error;
  return ok;
}

void close_replace_target(ReplaceTarget* target) {
  remove_temporary(target);
  // Room reserved past the end of a file not rewritten is given back; its contents stay.
  if (target->in_place && target->existing_fd >= 0) {
    int error = errno;
    int released = ftruncate(target->existing_fd, target->kept_size);
    (void)released;  // when it cannot, the file is still as it was
    errno = error;
  }
  if (target->existing_fd >= 0) close(target->existing_fd);
  target->existing_fd = -1;
  target->in_place = false;
}

bool same_host_file(const std::string& first, const std::string& second) {
  struct stat a {
  }, b{};
  return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

void remove_stale_temporaries(const std::string& folder, long age_s) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  time_t now = time(nullptr);
  size_t length = std::strlen(TEMPORARY_PREFIX) + 6;  // the prefix and mkstemp's six characters
  while (const dirent* entry = readdir(dir)) {
    struct stat info {};
    if (!is_temporary_name(entry->d_name) || std::strlen(entry->d_name) != length) continue;
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || now - info.st_mtime <= age_s) continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}
