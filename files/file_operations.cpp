// Copying, moving and deleting files, with the system's rules: a read-only file is neither
// deleted nor overwritten by a copy; a move never replaces an existing destination (rename(2)
// would) and crosses file systems by copying; a copy keeps the last-write time and mode and
// lands whole (written beside the destination, then renamed over it).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/files.h"

namespace vorane::files {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool copy_descriptor(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
  }
}

}  // namespace

bool copy_file(const std::string& from, const std::string& to, bool fail_if_exists) {
  struct stat source;
  if (::stat(from.c_str(), &source) != 0 || !S_ISREG(source.st_mode)) return false;
  struct stat target;
  if (::stat(to.c_str(), &target) == 0) {
    if (fail_if_exists || !S_ISREG(target.st_mode) || (target.st_mode & S_IWUSR) == 0) return false;
    if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) return false;  // onto itself
  }
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const std::string temp = to + ".~copy" + std::to_string(::getpid());
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, source.st_mode & 07777);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = copy_descriptor(in, out);
  const timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
  if (ok) ok = ::futimens(out, times) == 0;
  ::close(in);
  if (::close(out) != 0) ok = false;
  // fail_if_exists: the destination must still be absent at the last moment.
  if (ok) ok = fail_if_exists ? ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0
                              : ::rename(temp.c_str(), to.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool move_file(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the no-replace rename: check, then rename.
    if (exists(to)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
  }
  if (errno != EXDEV) return false;
  // Another file system: files are copied and the source removed once the copy is whole.
  return copy_file(from, to, true) && ::unlink(from.c_str()) == 0;
}

std::uint32_t bi_file_copy(vm::Args args) {
  const std::optional<std::string> from = mapped_path(args.u(0));
  const std::optional<std::string> to = mapped_path(args.u(1));
  return from && to && copy_file(*from, *to, args.u(2) != 0) ? 1 : 0;
}

std::uint32_t bi_file_move(vm::Args args) {
  const std::optional<std::string> from = mapped_path(args.u(0));
  const std::optional<std::string> to = mapped_path(args.u(1));
  return from && to && move_file(*from, *to) ? 1 : 0;
}

std::uint32_t bi_file_delete(vm::Args args) {
  const std::optional<std::string> path = mapped_path(args.u(0));
  struct stat st;
  if (!path || ::lstat(path->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return 0;  // read-only
  return ::unlink(path->c_str()) == 0 ? 1 : 0;
}

}  // namespace vorane::files
