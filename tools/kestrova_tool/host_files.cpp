// Host file access for the tool: reads of whole files and replacing writes
// through a temporary file and a rename.
#include "tools/kestrova_tool/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/program.h"

std::string file_error(const std::string& path, const std::string& reason) {
  return path + ": " + reason;
}

std::string lower_extension(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  std::string::size_type dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// Reads an open file of about `expected` bytes into `bytes`; false with errno set.
static bool read_rest(int fd, size_t expected, Bytes* bytes) {
  bytes->resize(expected);
  size_t done = 0;
  uint8_t block[65536];  // what a file that grew since its size was taken has more
  for (;;) {
    bool in_place = done < bytes->size();
    ssize_t n =
        in_place ? read(fd, bytes->data() + done, bytes->size() - done) : read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!in_place) bytes->insert(bytes->end(), block, block + n);
    done += static_cast<size_t>(n);
  }
  bytes->resize(done);
  return true;
}

bool read_host_file(const std::string& path, Bytes* bytes, std::string* error) {
  // Opened without waiting, so that a FIFO or a device never blocks the tool.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = file_error(path, std::string("cannot open: ") + std::strerror(errno));
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    bool folder = S_ISDIR(status.st_mode);
    close(fd);
    *error = file_error(path, folder ? "cannot read: it is a folder" : "cannot read: not a regular file");
    return false;
  }
  bool ok = read_rest(fd, static_cast<size_t>(status.st_size), bytes);
  int saved_errno = errno;
  close(fd);
  if (!ok) {
    *error = file_error(path, std::string("cannot read: ") + std::strerror(saved_errno));
    return false;
  }
  return true;
}

// The permissions a newly created file gets: 0666 less the umask.
static mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

static bool write_all(int fd, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool write_replacing(const std::string& path, const Bytes& bytes, std::string* error) {
  std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  std::string pattern =
      (folder.empty() ? std::string(".") : folder.string()) + "/." + target.filename().string() + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = file_error(path, std::string("cannot write: ") + std::strerror(errno));
    return false;
  }
  std::string reason;
  if (fchmod(fd, new_file_mode()) != 0 || !write_all(fd, bytes) || fsync(fd) != 0)
    reason = std::strerror(errno);
  if (close(fd) != 0 && reason.empty()) reason = std::strerror(errno);
  if (reason.empty() && std::rename(temp.data(), path.c_str()) != 0) reason = std::strerror(errno);
  if (reason.empty()) return true;
  unlink(temp.data());
  *error = file_error(path, "cannot write: " + reason);
  return false;
}

bool read_image_file(const std::string& path, Bytes* frame, std::string* error) {
  if (!read_host_file(path, frame, error)) return false;
  if (frame->size() < static_cast<size_t>(FRAME_BYTES)) {
    *error = file_error(path, "truncated: " + std::to_string(frame->size()) + " of the " +
                                  std::to_string(FRAME_BYTES) + " bytes of an image file");
    return false;
  }
  frame->resize(FRAME_BYTES);
  return true;
}

bool make_folder(const std::string& path, std::string* error) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  int made_errno = errno;
  struct stat status {};
  if (made_errno == EEXIST && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
  *error = file_error(path, made_errno == EEXIST
                                ? "cannot make the folder: it is there and is not a folder"
                                : std::string("cannot make the folder: ") + std::strerror(made_errno));
  return false;
}
