// Script paths (code page 932, '\' or '/', perhaps a drive) to host paths (UTF-8, '/'), with
// the ASCII-case-insensitive component lookup that Windows-era game data relies on.
// Invariants: conversion to UTF-8 happens before any separator is looked at, so a trail byte
// 0x5C (表, ソ, 能) is never a separator; an exact name always wins over a case-folded one;
// when several names fold alike, the first in byte order wins, so the answer does not depend
// on readdir order; a component found under neither spelling, and everything after it, is
// kept as given.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace vorane::platform {
namespace {

// Past this many cached directories the whole cache is dropped; a game folder has a few
// dozen, so this only bounds scripts that walk large trees.
constexpr std::size_t kMaxCachedDirectories = 4096;

// File systems stamp mtimes from a coarse clock (a few ms on ext4 and tmpfs, 2 s on FAT), so a
// change right after a listing may leave the mtime as it was. A listing taken less than this
// long after the directory's last change is not trusted and is read again on the next miss.
constexpr std::int64_t kRacyWindowNs = 3'000'000'000;

std::int64_t to_ns(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

std::string fold_ascii(std::string_view name) {
  // UTF-8 continuation and lead bytes are all >= 0x80, so folding single bytes is safe here.
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t mtime_ns = 0;
  bool racy = true;
  std::unordered_map<std::string, std::string> by_folded_name;  // folded name -> real name
};

class DirectoryCache {
 public:
  // The real name in `directory` whose ASCII fold equals that of `name`; nullopt when none.
  std::optional<std::string> find(const std::string& directory, std::string_view name) {
    struct stat st;
    if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    std::string key = absolute_key(directory);
    std::lock_guard lock(mutex_);
    auto it = listings_.find(key);
    if (it == listings_.end() || it->second.racy || it->second.device != st.st_dev ||
        it->second.inode != st.st_ino || it->second.mtime_ns != to_ns(st.st_mtim)) {
      std::optional<Listing> listing = read_listing(directory, st);
      if (!listing) return std::nullopt;
      if (it == listings_.end()) {
        if (listings_.size() >= kMaxCachedDirectories) listings_.clear();
        it = listings_.emplace(std::move(key), std::move(*listing)).first;
      } else {
        it->second = std::move(*listing);
      }
    }
    auto found = it->second.by_folded_name.find(fold_ascii(name));
    if (found == it->second.by_folded_name.end()) return std::nullopt;
    return found->second;
  }

 private:
  // Keyed by absolute path so that a change of the current directory cannot alias entries.
  static std::string absolute_key(const std::string& directory) {
    if (!directory.empty() && directory[0] == '/') return directory;
    std::string cwd(256, '\0');
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return directory;
      cwd.resize(cwd.size() * 2);
    }
    cwd.resize(cwd.find('\0'));
    return cwd + '/' + directory;
  }

  static std::optional<Listing> read_listing(const std::string& directory, const struct stat& st) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    Listing listing;
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    listing.mtime_ns = to_ns(st.st_mtim);
    listing.racy = to_ns(now) - listing.mtime_ns < kRacyWindowNs;
    for (std::string& name : names) listing.by_folded_name.try_emplace(fold_ascii(name), std::move(name));
    return listing;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, Listing> listings_;  // absolute directory path -> listing
};

DirectoryCache& directory_cache() {
  static DirectoryCache cache;
  return cache;
}

bool entry_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string resolve_host_path(std::string_view host_path) {
  const bool absolute = !host_path.empty() && host_path.front() == '/';
  const bool trailing = !host_path.empty() && host_path.back() == '/';
  std::string out = absolute ? "/" : "";
  bool searching = true;  // false once a component is missing: nothing below it can exist
  std::size_t pos = 0;
  while (pos < host_path.size()) {
    std::size_t end = host_path.find('/', pos);
    if (end == std::string_view::npos) end = host_path.size();
    std::string_view component = host_path.substr(pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;  // repeated separators collapse

    const std::string directory = out.empty() ? "." : out;
    if (!out.empty() && out.back() != '/') out += '/';
    const std::size_t start = out.size();
    out += component;
    if (!searching || component == "." || component == ".." || entry_exists(out)) continue;
    if (std::optional<std::string> real = directory_cache().find(directory, component)) {
      out.replace(start, std::string::npos, *real);
    } else {
      searching = false;
    }
  }
  if (trailing && !out.empty() && out.back() != '/') out += '/';
  return out;
}

std::optional<std::string> map_script_path(std::string_view script_path) {
  std::optional<std::string> path = cp932_to_utf8(script_path);
  if (!path) return std::nullopt;
  std::replace(path->begin(), path->end(), '\\', '/');
  const bool drive = path->size() >= 2 && (*path)[1] == ':' &&
                     (((*path)[0] >= 'A' && (*path)[0] <= 'Z') || ((*path)[0] >= 'a' && (*path)[0] <= 'z'));
  return resolve_host_path(drive ? std::string_view(*path).substr(2) : std::string_view(*path));
}

std::optional<std::string> to_script_path(std::string_view host_path) {
  std::optional<std::string> path = utf8_to_cp932(host_path);
  // 0x2F is never a trail byte, so every '/' left in code page 932 text is a separator.
  if (path) std::replace(path->begin(), path->end(), '/', '\\');
  return path;
}

}  // namespace vorane::platform
