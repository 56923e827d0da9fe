// Host files the program opens and replaces without blocking and without
// losing what was there. Opening never waits (a FIFO or device under the
// name is refused, not read); replacing writes the new contents to a hidden
// temporary file in the target's folder, syncs it and renames it over the
// target, which keeps the target's mode (and owner and group where the host
// allows). A symlink is written through to the file it names. When the
// folder cannot take a new file, or will not let another file take the
// target's place (a sticky folder and a target of another user), a target
// that may be written is rewritten in place instead. Internal to platform/.
#pragma once
#include <cstddef>
#include <string>

// Opens a host file without waiting: O_NONBLOCK while opening, then a check
// for a regular file, then blocking again. `flags` are open(2) flags (a file
// O_CREAT makes gets mode 0666 less the umask); -1 with errno (EACCES for
// anything not a regular file) on failure.
int open_regular_file(const std::string& host_path, int flags);

// Where a replacing write goes, settled before any byte is written.
struct ReplaceTarget {
  std::string host_path;  // the file that takes the new contents (a symlink's target)
  int existing_fd;        // the existing target opened for writing, -1 for a new file
  bool keep_existing;     // a new file only: an existing one is never replaced
};

// Settles the target of a replacing write of `host_path`: false (errno set)
// when an existing target may not be written (EACCES as a direct write
// would be refused) or is no regular file.
bool open_replace_target(const std::string& host_path, bool keep_existing, ReplaceTarget* target);
// Puts `bytes` in the target's place; false (errno set) when it could not,
// with the target as it was. Closes the target either way.
bool replace_file(ReplaceTarget* target, const void* bytes, size_t count);
// Gives up a target without writing.
void close_replace_target(ReplaceTarget* target);
