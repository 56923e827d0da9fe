// Host files the program and kestrova-tool open and replace without
// blocking and without losing what was there. Opening never waits (a FIFO
// or device under the name is refused, not read); replacing writes the new
// contents to a hidden temporary file in the target's folder, syncs it and
// renames it over the target, which keeps the target's mode (and owner and
// group where the host allows). A symlink is written through to the file it
// names. When the folder cannot take a new file, or will not let another
// file take the target's place (a sticky folder and a target of another
// user), a target that may be written is rewritten in place instead, and
// only once the room for the new contents is reserved in it: a full disk
// then leaves the old contents whole. Where the file system cannot reserve
// room, only new contents that fit in the blocks the file already has are
// written in place; anything longer is refused (EOPNOTSUPP).
#pragma once
#include <sys/types.h>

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
  bool not_regular;       // refused because something other than a regular file is there
  std::string temp_path;  // the written and synced temporary file, empty while there is none
  bool in_place;          // staged for a rewrite in place: the room is reserved in the target
  off_t kept_size;        // the target's size when its room was reserved, bytes
};

// Settles the target of a replacing write of `host_path`: false (errno set)
// when an existing target may not be written (EACCES as a direct write
// would be refused) or is no regular file (EACCES, `not_regular` set).
bool open_replace_target(const std::string& host_path, bool keep_existing, ReplaceTarget* target);
// Makes the new contents ready without changing the target: written and
// synced beside it, or (where the folder takes no new file) the room for
// them reserved in the target. False (errno set) with nothing left behind.
bool stage_replacement(ReplaceTarget* target, const void* bytes, size_t count);
// Puts the staged contents in the target's place; false (errno set) when it
// could not, with the target as it was. The same bytes are given again.
bool commit_replacement(ReplaceTarget* target, const void* bytes, size_t count);
// Stages and commits `bytes`; closes the target either way.
bool replace_file(ReplaceTarget* target, const void* bytes, size_t count);
// Gives up a target: removes a temporary file not committed, gives back the
// room reserved for a rewrite in place not made, and closes it.
void close_replace_target(ReplaceTarget* target);

// True when both paths name one existing file (one device and inode, through links too).
bool same_host_file(const std::string& first, const std::string& second);
// Removes the temporary files of replacing writes that were cut off (the
// process killed) from `folder`: those of this user older than `age_s`.
void remove_stale_temporaries(const std::string& folder, long age_s);
