// DOS names and paths on the host: the per-folder cache of short names and
// the walk of a DOS path through it (model in dos_paths.h).
#include "platform/dos_paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

// Every folder cache of the run; an id is an index here.
std::vector<FolderCache> folders;
// Host folder path -> id.
std::unordered_map<std::string, int> folder_ids;

// Characters DOS accepts in a name besides letters and digits.
constexpr const char* NAME_PUNCTUATION = "!#$%&'()-@^_`{}~";

bool is_name_char(unsigned char c) {
  return std::isalnum(c) || (c != 0 && std::strchr(NAME_PUNCTUATION, c) != nullptr);
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Upper case, blanks (and dots, in a base) left out, other invalid characters as "_".
std::string clean_part(const std::string& text, bool drop_dots) {
  std::string out;
  for (unsigned char c : text) {
    if (c == ' ' || (drop_dots && c == '.')) continue;
    out += is_name_char(c) && c < 128 ? static_cast<char>(std::toupper(c)) : '_';
  }
  return out;
}

int digit_count(int n) {
  return n < 10 ? 1 : 1 + digit_count(n / 10);
}

// BASE~N.EXT for a host name that has no valid 8.3 name of its own.
std::string make_alias(FolderCache& folder, const std::string& host_name) {
  size_t first = host_name.find_first_not_of('.');
  std::string rest = first == std::string::npos ? "" : host_name.substr(first);
  size_t dot = rest.rfind('.');
  std::string base = clean_part(rest.substr(0, dot), true);
  std::string ext = dot == std::string::npos ? "" : clean_part(rest.substr(dot + 1), true).substr(0, 3);
  if (base.empty()) base = "_";
  std::string key = base.substr(0, 6) + "." + ext;
  int n = folder.highest_tilde[key];
  std::string alias;
  do {
    ++n;
    alias = base.substr(0, 7 - digit_count(n)) + "~" + std::to_string(n) + (ext.empty() ? "" : "." + ext);
  } while (folder.by_short.count(alias));
  folder.highest_tilde[key] = n;
  return alias;
}

void claim(FolderCache& folder, size_t index, const std::string& short_name) {
  folder.entries[index].short_name = short_name;
  folder.by_short[short_name] = index;
}

// Short names for entries that have none: valid 8.3 names first take their
// own name, the rest (and the losers of a clash) get aliases, in host order.
void name_new_entries(FolderCache& folder, const std::vector<size_t>& fresh) {
  std::vector<size_t> unnamed;
  for (size_t index : fresh) {
    const std::string& host_name = folder.entries[index].host_name;
    std::string own = upper_case(host_name);
    if (is_short_name(host_name) && !folder.by_short.count(own))
      claim(folder, index, own);
    else
      unnamed.push_back(index);
  }
  for (size_t index : unnamed) claim(folder, index, make_alias(folder, folder.entries[index].host_name));
}

int64_t change_time_ns(const std::string& host_dir) {
  struct stat info {};
  if (stat(host_dir.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// The names of a host folder, sorted, without the program's own temporary
// files; false (errno set) when the folder cannot be read.
bool read_host_names(const std::string& host_dir, std::vector<std::string>* names) {
  DIR* dir = opendir(host_dir.c_str());
  if (!dir) return false;
  while (dirent* item = readdir(dir)) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0 &&
        !is_temporary_name(item->d_name))
      names->push_back(item->d_name);
  }
  closedir(dir);
  std::sort(names->begin(), names->end());
  return true;
}

// Entries gone from the host give up their short names; those that come
// back ask for their old one again.
void forget_absent(FolderCache& folder) {
  for (size_t i = 0; i < folder.entries.size(); ++i) {
    FolderEntry& entry = folder.entries[i];
    if (entry.present || entry.short_name.empty()) continue;
    auto owner = folder.by_short.find(entry.short_name);
    if (owner != folder.by_short.end() && owner->second == i) folder.by_short.erase(owner);
  }
}

// The working folder ending in "/"; empty when it is gone (never the root
// in its place).
std::string host_cwd() {
  char buffer[4096];
  if (!getcwd(buffer, sizeof buffer) || buffer[0] != '/') return "";
  std::string cwd = buffer;
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return cwd;
}

void to_parent(std::string* host_dir) {
  if (*host_dir == "/") return;
  size_t slash = host_dir->find_last_of('/', host_dir->size() - 2);
  host_dir->erase(slash + 1);
}

const FolderEntry* by_short_name(const FolderCache& folder, const std::string& name) {
  auto found = folder.by_short.find(upper_case(name));
  return found == folder.by_short.end() ? nullptr : &folder.entries[found->second];
}

// By short name first, else by host name, regardless of case, else by the
// short name DOS reads the text as (cut to 8.3, a trailing dot dropped).
const FolderEntry* lookup_entry(const FolderCache& folder, const std::string& component) {
  if (const FolderEntry* entry = by_short_name(folder, component)) return entry;
  for (const FolderEntry& entry : folder.entries) {
    if (entry.present && strcasecmp(entry.host_name.c_str(), component.c_str()) == 0) return &entry;
  }
  std::string dos_form = new_file_name(component);
  return dos_form.empty() ? nullptr : by_short_name(folder, dos_form);
}

bool host_entry_exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool is_host_dir(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The host name of the subfolder a DOS name component names in `host_dir`.
// A folder that cannot be listed may still be searched: the host is asked
// for the name as given and in upper case, and a refusal is an access error.
PathStatus find_subfolder(const std::string& host_dir, const std::string& component, std::string* host_name) {
  if (const FolderEntry* entry = find_entry(folder_cache(folder_id(host_dir)), component)) {
    *host_name = entry->host_name;
    return is_host_dir(host_dir + *host_name) ? PATH_FOUND : PATH_NO_FOLDER;
  }
  bool refused = false;
  for (const std::string& spelling : {component, upper_case(component)}) {
    struct stat info {};
    if (stat((host_dir + spelling).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      *host_name = spelling;
      return PATH_FOUND;
    }
    refused = refused || errno == EACCES;
  }
  return refused ? PATH_NO_ACCESS : PATH_NO_FOLDER;
}

}  // namespace

std::string upper_case(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool is_short_name(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  for (unsigned char c : base + ext) {
    if (c >= 128 || !is_name_char(c)) return false;
  }
  return true;
}

std::string new_file_name(const std::string& component) {
  size_t last = component.find_last_not_of('.');
  std::string name_text = last == std::string::npos ? "" : component.substr(0, last + 1);
  size_t dot = name_text.find('.');
  std::string base = name_text.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name_text.substr(dot + 1);
  if (base.empty() || ext.find('.') != std::string::npos) return "";
  for (unsigned char c : base + ext) {
    if (c >= 128 || !is_name_char(c)) return "";
  }
  // The host file keeps the spelling the program gave it (kestrova.cfg stays
  // lower case); lookups are case-insensitive anyway.
  std::string name = base.substr(0, 8);
  if (!ext.empty()) name += "." + ext.substr(0, 3);
  return name;
}

int folder_id(const std::string& host_dir) {
  auto known = folder_ids.find(host_dir);
  if (known != folder_ids.end()) return known->second;
  FolderCache folder{};
  folder.host_dir = host_dir;
  folder.change_ns = -1;
  folders.push_back(std::move(folder));
  folder_ids[host_dir] = static_cast<int>(folders.size() - 1);
  return static_cast<int>(folders.size() - 1);
}

FolderCache& folder_cache(int id) {
  return folders[static_cast<size_t>(id)];
}

bool is_folder_id(int id) {
  return id >= 0 && static_cast<size_t>(id) < folders.size();
}

bool scan_folder(FolderCache& folder) {
  folder.change_ns = change_time_ns(folder.host_dir);
  folder.scanned = true;
  for (FolderEntry& entry : folder.entries) entry.present = false;
  std::vector<size_t> fresh;
  std::vector<std::string> names;
  bool readable = read_host_names(folder.host_dir, &names);
  int read_error = errno;
  for (const std::string& name : names) {
    auto known = folder.by_host.find(name);
    if (known != folder.by_host.end()) {
      folder.entries[known->second].present = true;
      continue;
    }
    folder.entries.push_back(FolderEntry{name, "", true});
    folder.by_host[name] = folder.entries.size() - 1;
    fresh.push_back(folder.entries.size() - 1);
  }
  forget_absent(folder);
  // Returning entries whose old short name was given away meanwhile are named anew.
  for (size_t i = 0; i < folder.entries.size(); ++i) {
    FolderEntry& entry = folder.entries[i];
    if (!entry.present || entry.short_name.empty()) continue;
    auto owner = folder.by_short.find(entry.short_name);
    if (owner == folder.by_short.end())
      folder.by_short[entry.short_name] = i;
    else if (owner->second != i)
      fresh.push_back(i);
  }
  name_new_entries(folder, fresh);
  errno = read_error;
  return readable;
}

const FolderEntry* find_entry(FolderCache& folder, const std::string& component) {
  bool rescanned = !folder.scanned || change_time_ns(folder.host_dir) != folder.change_ns;
  if (rescanned) scan_folder(folder);
  const FolderEntry* entry = lookup_entry(folder, component);
  if (entry || rescanned) return entry;
  // A miss may be a change the folder's time did not show: look once more.
  scan_folder(folder);
  return lookup_entry(folder, component);
}

void split_dos_path(const std::string& path, std::string* folder, std::string* name) {
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos && path.size() >= 2 && path[1] == ':') cut = 1;
  if (cut == std::string::npos) {
    *folder = "";
    *name = path;
    return;
  }
  *folder = path.substr(0, cut + 1);
  *name = path.substr(cut + 1);
}

PathStatus resolve_folder(const std::string& dos_folder, std::string* host_dir) {
  size_t at = 0;
  if (dos_folder.size() >= 2 && dos_folder[1] == ':') {
    if (std::toupper(static_cast<unsigned char>(dos_folder[0])) != 'C') return PATH_NO_DRIVE;
    at = 2;
  }
  std::string host = at < dos_folder.size() && is_separator(dos_folder[at]) ? "/" : host_cwd();
  if (host.empty()) return PATH_NO_FOLDER;
  while (at < dos_folder.size()) {
    size_t end = at;
    while (end < dos_folder.size() && !is_separator(dos_folder[end])) ++end;
    std::string component = dos_folder.substr(at, end - at);
    at = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      to_parent(&host);
      continue;
    }
    std::string host_name;
    PathStatus status = find_subfolder(host, component, &host_name);
    if (status != PATH_FOUND) return status;
    host += host_name + "/";
  }
  *host_dir = host;
  return PATH_FOUND;
}

PathStatus resolve_path(const std::string& dos_path, std::string* host_path) {
  std::string folder, name;
  split_dos_path(dos_path, &folder, &name);
  if (dos_path.empty()) return PATH_BAD_NAME;
  if (name.empty() || name == "." || name == "..") return resolve_folder(dos_path, host_path);
  std::string host_dir;
  PathStatus status = resolve_folder(folder, &host_dir);
  if (status != PATH_FOUND) return status;
  if (const FolderEntry* entry = find_entry(folder_cache(folder_id(host_dir)), name)) {
    *host_path = host_dir + entry->host_name;
    return PATH_FOUND;
  }
  std::string created = new_file_name(name);
  if (created.empty()) return PATH_BAD_NAME;
  // A folder that cannot be listed still must not have a file overwritten
  // unasked: the host is asked for the name itself, as given and in the
  // upper case DOS names are written in.
  for (const std::string& spelling : {created, upper_case(created)}) {
    if (host_entry_exists(host_dir + spelling)) {
      *host_path = host_dir + spelling;
      return PATH_FOUND;
    }
  }
  *host_path = host_dir + created;
  return PATH_NEW;
}

bool is_temporary_name(const char* host_name) {
  return std::strncmp(host_name, TEMPORARY_PREFIX, std::strlen(TEMPORARY_PREFIX)) == 0;
}
