// DOS names and paths on the host. Each host folder has a cache that gives
// every entry the 8.3 name DOS reports: a valid 8.3 name upper-cased, any
// other name (too long, blanks, several dots, a dotfile, a clash) a short
// alias BASE~N.EXT. A name keeps its short name for the whole run. A DOS path
// resolves component by component: drive C: is the host's root, a path not
// starting with "\" or "/" starts in the host's working directory, and each
// component finds its host entry by short name, else by host name, both
// regardless of case. Internal to platform/.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// One entry of a host folder as DOS sees it.
struct FolderEntry {
  std::string host_name;   // the name on the host
  std::string short_name;  // the 8.3 name DOS reports (upper case); kept while gone, to ask for again
  bool present;            // seen by the last scan of the folder
};

// The short names of one host folder, in the order DOS reports them.
struct FolderCache {
  std::string host_dir;                                // host path of the folder, ending in "/"
  std::vector<FolderEntry> entries;                    // never shrinks: indices stay valid for searches
  std::unordered_map<std::string, size_t> by_short;    // short name -> entry, present entries only
  std::unordered_map<std::string, size_t> by_host;     // host name -> entry
  std::unordered_map<std::string, int> highest_tilde;  // first six characters + "." + extension -> highest N
  int64_t change_ns;                                   // the folder's modification time at the last scan
  bool scanned;                                        // scanned at least once
};

// Short names.
bool is_short_name(const std::string& name);  // a valid 8.3 name, in any case
std::string upper_case(const std::string& text);
// The name DOS reads a text as, in the given spelling: trailing dots dropped,
// the base cut to 8 and the extension to 3 (so "REF1.IMG.", "REF1.IMGX" and
// "REF1.IMG" are one name); empty when the text is no valid DOS name. It is
// also the host name of a new file.
std::string new_file_name(const std::string& component);

// The program's temporary files start with this: a dot hides them, and the
// "+" is a character no DOS name holds, so no name the program is given can
// be one of them. Folder scans leave them out.
constexpr const char* TEMPORARY_PREFIX = ".kestrova+";
bool is_temporary_name(const char* host_name);

// Folder caches, by id (stable for the run).
int folder_id(const std::string& host_dir);
FolderCache& folder_cache(int id);
bool is_folder_id(int id);
// False (errno set) when the folder could not be read; it then has no present entries.
bool scan_folder(FolderCache& folder);
// The present entry that a DOS name component names, or null.
const FolderEntry* find_entry(FolderCache& folder, const std::string& component);

// Path resolution.
enum PathStatus : uint8_t {
  PATH_FOUND,      // the entry exists (file or folder)
  PATH_NEW,        // the folder exists, the name does not: `host` is where it would be created
  PATH_NO_DRIVE,   // a drive other than C:
  PATH_NO_FOLDER,  // a folder on the way is missing
  PATH_NO_ACCESS,  // a folder on the way may not be searched
  PATH_BAD_NAME,   // the last component is no valid DOS name
};

// Splits a DOS path into its folder part (drive and separators kept) and its last component.
void split_dos_path(const std::string& path, std::string* folder, std::string* name);
// Resolves a DOS folder ("" is the current one) to a host folder ending in "/".
PathStatus resolve_folder(const std::string& dos_folder, std::string* host_dir);
// Resolves a DOS file path to a host path.
PathStatus resolve_path(const std::string& dos_path, std::string* host_path);
