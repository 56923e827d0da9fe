// Opening and replacing host files safely (model in host_files.h).
#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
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

// 1 written and in place, 0 failed (errno set), -1 the folder takes no new
// file there: it makes none, or it keeps the target from being replaced by
// another file (a sticky folder, such as /tmp, and a target of another user).
int replace_through_temporary(const ReplaceTarget& target, const void* bytes, size_t count) {
  std::string folder = folder_of(target.host_path);
  std::string temp_path = folder + "/" + TEMPORARY_PREFIX + "XXXXXX";
  int fd = mkstemp(temp_path.data());
  if (fd < 0) return is_refusal(errno) ? -1 : 0;
  copy_owner_and_mode(fd, target);
  bool written = write_all(fd, bytes, count) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  bool ok = written && commit_temporary(temp_path, target);
  int error = errno;
  if (!ok) unlink(temp_path.c_str());
  errno = error;
  if (ok) sync_folder(folder);
  if (written && !ok && is_refusal(error)) return -1;
  return ok ? 1 : 0;
}

// The target rewritten where it lies: only when the folder takes no new file.
bool rewrite_in_place(const ReplaceTarget& target, const void* bytes, size_t count) {
  if (lseek(target.existing_fd, 0, SEEK_SET) != 0) return false;
  if (!write_all(target.existing_fd, bytes, count)) return false;
  if (ftruncate(target.existing_fd, static_cast<off_t>(count)) != 0) return false;
  return fsync(target.existing_fd) == 0;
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
  *target = ReplaceTarget{host_path, -1, keep_existing};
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
  // An ordinary write would open the file for writing: so does this test, so
  // that a file the user may not write is never replaced.
  target->existing_fd = open_regular_file(target->host_path, O_WRONLY);
  return target->existing_fd >= 0;
}

bool replace_file(ReplaceTarget* target, const void* bytes, size_t count) {
  int result = replace_through_temporary(*target, bytes, count);
  int error = errno;
  if (result < 0 && target->existing_fd >= 0) {
    result = rewrite_in_place(*target, bytes, count) ? 1 : 0;
    error = errno;
  } else if (result < 0) {
    result = 0;
  }
  close_replace_target(target);
  errno = error;
  return result == 1;
}

void close_replace_target(ReplaceTarget* target) {
  if (target->existing_fd >= 0) close(target->existing_fd);
  target->existing_fd = -1;
}
