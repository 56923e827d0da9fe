// Host file access for the tool: inputs mapped read-only, outputs through
// the program's replacing write.
#include "tools/kestrova_tool/host_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/state.h"
#include "images/image_files.h"
#include "platform/host_files.h"

FileBytes bytes_in_memory(Bytes bytes) {
  auto held = std::make_shared<Bytes>(std::move(bytes));
  return {std::shared_ptr<const uint8_t>(held, held->data()), held->size(), nullptr};
}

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

namespace {

// Opens `path` for reading without waiting (a FIFO or a device never blocks
// the tool) and takes its status; -1 with a message for anything but a regular file.
int open_input(const std::string& path, struct stat* status, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = file_error(path, std::string("cannot open: ") + std::strerror(errno));
    return -1;
  }
  if (fstat(fd, status) != 0 || !S_ISREG(status->st_mode)) {
    bool folder = S_ISDIR(status->st_mode);
    close(fd);
    *error = file_error(path, folder ? "cannot read: it is a folder" : "cannot read: not a regular file");
    return -1;
  }
  return fd;
}

// Why a replacing write failed, in words.
std::string write_reason(int error, bool not_regular) {
  if (not_regular) return "not a regular file (a device, a FIFO or a folder); it is left alone";
  if (error == EOPNOTSUPP)
    return "the folder takes no new file, and its file system cannot reserve room to make the file "
           "longer in place; it is left as it was";
  return std::strerror(error);
}

std::string write_error(const std::string& path, int error, bool not_regular) {
  return file_error(path, "cannot write: " + write_reason(error, not_regular));
}

// Two names of one file that is not there yet ("a" and "./a").
bool same_new_name(const std::string& first, const std::string& second) {
  std::error_code failed;
  std::filesystem::path a = std::filesystem::weakly_canonical(first, failed);
  if (failed) return false;
  std::filesystem::path b = std::filesystem::weakly_canonical(second, failed);
  return !failed && a == b;
}

}  // namespace

bool open_host_file(const std::string& path, FileBytes* bytes, std::string* error) {
  struct stat status {};
  int fd = open_input(path, &status, error);
  if (fd < 0) return false;
  *bytes = FileBytes{};
  bytes->count = static_cast<size_t>(status.st_size);
  bytes->open_file = std::shared_ptr<const int>(new int(fd), [](const int* open) {
    close(*open);
    delete open;
  });
  return true;
}

bool map_file_bytes(const std::string& path, FileBytes* bytes, std::string* error) {
  size_t size = bytes->size();
  if (bytes->memory || size == 0 || !bytes->open_file) return true;
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, *bytes->open_file, 0);
  if (mapped == MAP_FAILED) {
    std::string reason = errno == ENOMEM ? "out of memory" : std::strerror(errno);
    *error = file_error(path, "cannot read: " + reason);
    return false;
  }
  bytes->memory =
      std::shared_ptr<const uint8_t>(static_cast<const uint8_t*>(mapped),
                                     [size](const uint8_t* at) { munmap(const_cast<uint8_t*>(at), size); });
  return true;
}

bool read_file_bytes(const FileBytes& bytes, size_t offset, size_t count, uint8_t* out) {
  if (offset > bytes.size() || count > bytes.size() - offset) return false;
  if (bytes.memory || count == 0) {
    if (count > 0) std::memcpy(out, bytes.data() + offset, count);
    return true;
  }
  if (!bytes.open_file) return false;
  while (count > 0) {
    ssize_t got = pread(*bytes.open_file, out, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    offset += static_cast<size_t>(got);
    count -= static_cast<size_t>(got);
  }
  return true;
}

bool write_replacing(const std::string& path, const Bytes& bytes, std::string* error) {
  return write_replacing_all({path}, {&bytes}, error);
}

bool write_replacing_all(const std::vector<std::string>& paths, const std::vector<const Bytes*>& contents,
                         std::string* error) {
  std::vector<ReplaceTarget> targets(paths.size());
  size_t failed = paths.size();
  int failed_errno = 0;
  bool not_regular = false;
  for (size_t i = 0; i < paths.size() && failed == paths.size(); ++i) {
    const Bytes& bytes = *contents[i];
    if (!open_replace_target(paths[i], false, &targets[i]) ||
        !stage_replacement(&targets[i], bytes.data(), bytes.size())) {
      failed = i;
      failed_errno = errno;
      not_regular = targets[i].not_regular;
    }
  }
  for (size_t i = 0; i < paths.size() && failed == paths.size(); ++i) {
    if (!commit_replacement(&targets[i], contents[i]->data(), contents[i]->size())) {
      failed = i;
      failed_errno = errno;
    }
  }
  for (ReplaceTarget& target : targets) close_replace_target(&target);
  if (failed == paths.size()) return true;
  *error = write_error(paths[failed], failed_errno, not_regular);
  return false;
}

bool output_apart_from(const std::string& output, const std::vector<std::string>& inputs,
                       std::string* error) {
  for (const std::string& input : inputs) {
    if (!same_host_file(output, input) && !same_new_name(output, input)) continue;
    *error = file_error(output, "names the same file as " + input + "; give the output another name");
    return false;
  }
  return true;
}

bool read_image_file(const std::string& path, Bytes* frame, std::string* error) {
  struct stat status {};
  int fd = open_input(path, &status, error);
  if (fd < 0) return false;
  frame->assign(FRAME_BYTES, 0);
  ssize_t got = 0;
  for (size_t done = 0; done < frame->size(); done += static_cast<size_t>(got)) {
    do got = read(fd, frame->data() + done, frame->size() - done);
    while (got < 0 && errno == EINTR);
    if (got <= 0) break;
  }
  int read_errno = errno;
  close(fd);
  if (got < 0) {
    *error = file_error(path, std::string("cannot read: ") + std::strerror(read_errno));
    return false;
  }
  int16_t kind = image_file_kind(static_cast<long>(status.st_size), frame->data(), frame->size());
  if (kind == IMAGE_READ) return true;
  *error = file_error(
      path, "not an image file (" + std::to_string(status.st_size) + " bytes; an image file is " +
                std::to_string(FRAME_BYTES) + ")" +
                (kind == IMAGE_FITS ? "; a FITS file is brought in with kestrova-tool import" : ""));
  return false;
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
