// Files on the host. Inputs are read in pieces as they are needed (headers,
// then pixel rows), so that only the parts of a file that are used are read
// and a large file costs no more memory than those parts. Outputs go through the same replacing write
// as the program's saves (platform/host_files.h): a complete new file takes the old one's place, keeping its
// mode and owner; a symlink is written through; a file the user may not write and anything but a regular file
// (a device, a FIFO, a folder) are refused; an earlier file survives any
// failure whole.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A file to read: open on the host, its bytes read in pieces as they are
// needed or mapped whole, or bytes held in memory.
struct FileBytes {
  std::shared_ptr<const uint8_t> memory;  // the bytes once mapped, or held in memory; null while only open
  size_t count = 0;                       // how many the file has
  std::shared_ptr<const int> open_file;   // the host file's descriptor, closed with the last holder
  const uint8_t* data() const { return memory.get(); }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  uint8_t operator[](size_t i) const { return memory.get()[i]; }
};

// Bytes held in memory as FileBytes.
FileBytes bytes_in_memory(Bytes bytes);

// "PATH: reason", the form of every message about a file.
std::string file_error(const std::string& path, const std::string& reason);

// The part of a file name after its last dot, in lower case; empty without one.
std::string lower_extension(const std::string& path);

// A regular file opened for reading, none of it read yet; false with a
// message for anything else.
bool open_host_file(const std::string& path, FileBytes* bytes, std::string* error);
// The whole of an opened file mapped read-only, for readers that walk all of
// it (its pages are read as they are touched); false with a message naming `path`.
bool map_file_bytes(const std::string& path, FileBytes* bytes, std::string* error);
// Copies `count` bytes from `offset` of the file into `out`: from memory
// where it is there, else read from the host file (so that the pages read
// need not stay in memory). False when the file holds fewer.
bool read_file_bytes(const FileBytes& bytes, size_t offset, size_t count, uint8_t* out);
// Replaces `path` with `bytes` as a save of the program does; false with a message.
bool write_replacing(const std::string& path, const Bytes& bytes, std::string* error);
// Replaces each of `paths` with its `contents`, all or none: every new file
// is written in full beside its target before any takes its place, and on a
// failure before that every temporary file is removed and no target changed.
bool write_replacing_all(const std::vector<std::string>& paths, const std::vector<const Bytes*>& contents,
                         std::string* error);
// False with a message when `output` names the same file as one of `inputs`
// (one device and inode, so also through a hard link or a symlink).
bool output_apart_from(const std::string& output, const std::vector<std::string>& inputs, std::string* error);

// An image file of the program, the whole 31872 bytes; a file of any other
// size is refused as the program refuses it.
bool read_image_file(const std::string& path, Bytes* frame, std::string* error);

// A folder at `path`, made when it is missing (as mkdir makes one, under the
// umask); false when something else is there or it cannot be made.
bool make_folder(const std::string& path, std::string* error);
