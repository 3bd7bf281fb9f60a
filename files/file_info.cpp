// What the system's file functions report of a file, from statx: Windows attribute bits, the
// size and the three FILETIMEs; and the built-ins that read and set them. Read-only is the
// owner's write bit; hidden is a dot-name; there is no archive bit to keep, so a file shows
// 0x20 and a folder 0x10. The creation time is the birth time where the file system keeps
// one, else the last-write time; it cannot be set.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "files/files.h"

namespace vorane::files {
namespace {

std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Reads a SYSTEMTIME record the script gave; nullopt when it cannot be read or names no time.
std::optional<platform::UnixTime> read_time_record(std::uint32_t address) {
  platform::SystemTime time;
  if (!vm::read_bytes(address, &time, sizeof time)) return std::nullopt;
  return platform::from_local_system_time(time);
}

}  // namespace

std::uint32_t windows_attributes(std::uint32_t mode, std::string_view name) {
  std::uint32_t attributes = (mode & S_IFMT) == S_IFDIR ? kAttributeDirectory : kAttributeArchive;
  if ((mode & S_IWUSR) == 0) attributes |= kAttributeReadOnly;
  if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= kAttributeHidden;
  return attributes;
}

std::optional<FileInfo> file_info(const std::string& host_path) {
  struct statx st;
  if (::statx(AT_FDCWD, host_path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return std::nullopt;
  FileInfo info;
  info.attributes = windows_attributes(st.stx_mode, last_component(host_path));
  info.size = st.stx_size;
  info.access = {st.stx_atime.tv_sec, st.stx_atime.tv_nsec};
  info.write = {st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec};
  info.creation = (st.stx_mask & STATX_BTIME) ? platform::UnixTime{st.stx_btime.tv_sec, st.stx_btime.tv_nsec} : info.write;
  info.creation_time = platform::file_time(info.creation.seconds, info.creation.nanoseconds);
  info.access_time = platform::file_time(info.access.seconds, info.access.nanoseconds);
  info.write_time = platform::file_time(info.write.seconds, info.write.nanoseconds);
  return info;
}

bool is_read_only(const std::string& host_path) {
  struct stat st;
  return ::stat(host_path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

std::uint32_t bi_file_size(vm::Args args) {
  const std::optional<std::string> path = mapped_path(args.u(0));
  if (!path) return 0;
  const std::optional<FileInfo> info = file_info(*path);
  return info && !(info->attributes & kAttributeDirectory) ? static_cast<std::uint32_t>(info->size) : 0;
}

std::uint32_t bi_file_getattr(vm::Args args) {
  const std::optional<std::string> path = mapped_path(args.u(0));
  const std::optional<FileInfo> info = path ? file_info(*path) : std::nullopt;
  return info ? info->attributes : 0xFFFFFFFFu;
}

std::uint32_t bi_file_setattr(vm::Args args) {
  const std::optional<std::string> path = mapped_path(args.u(0));
  struct stat st;
  if (!path || ::stat(path->c_str(), &st) != 0) return 0;
  // Only read-only has a meaning here; hidden, system, archive and the rest are accepted.
  const bool read_only = (args.u(1) & kAttributeReadOnly) != 0;
  const mode_t mode = read_only ? st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : st.st_mode | S_IWUSR;
  return ::chmod(path->c_str(), mode & 07777) == 0 ? 1 : 0;
}

std::uint32_t bi_file_gettime(vm::Args args) {
  const std::optional<std::string> path = mapped_path(args.u(0));
  const std::optional<FileInfo> info = path ? file_info(*path) : std::nullopt;
  if (!info) return 0;
  const platform::UnixTime times[3] = {info->creation, info->access, info->write};
  // Every given record must be writable before any is written.
  for (int k = 1; k <= 3; ++k)
    if (args.u(k) != 0 && !vm::accessible(args.u(k), sizeof(platform::SystemTime))) return 0;
  for (int k = 1; k <= 3; ++k) {
    if (args.u(k) == 0) continue;
    const platform::SystemTime local = platform::local_system_time(times[k - 1].seconds, times[k - 1].nanoseconds);
    vm::write_bytes(args.u(k), &local, sizeof local);
  }
  return 1;
}

std::uint32_t bi_file_settime(vm::Args args) {
  const std::optional<std::string> path = mapped_path(args.u(0));
  if (!path) return 0;
  std::optional<platform::UnixTime> given[3];
  for (int k = 1; k <= 3; ++k) {
    if (args.u(k) == 0) continue;
    given[k - 1] = read_time_record(args.u(k));
    if (!given[k - 1]) return 0;  // a record that names no time changes nothing
  }
  // The creation time (given[0]) is checked but has nothing to go to.
  timespec times[2];
  for (int k = 0; k < 2; ++k) {
    const std::optional<platform::UnixTime>& t = given[k + 1];
    times[k] = t ? timespec{static_cast<time_t>(t->seconds), static_cast<long>(t->nanoseconds)} : timespec{0, UTIME_OMIT};
  }
  return ::utimensat(AT_FDCWD, path->c_str(), times, 0) == 0 ? 1 : 0;
}

}  // namespace vorane::files
