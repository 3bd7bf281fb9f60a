// Replacing a file's contents so that a crash or a full disk leaves the old contents or the new,
// never a mix or an empty file: the bytes go to a fresh name beside the target, are flushed,
// and are renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"

namespace vorane::platform {
namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool write_file_atomically(const std::string& host_path, std::string_view bytes) {
  // Write through a symbolic link to its target rather than replacing the link by a file.
  std::string target = host_path;
  struct stat st;
  bool exists = lstat(host_path.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(host_path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
    exists = stat(target.c_str(), &st) == 0;
  }
  if (exists && !S_ISREG(st.st_mode)) return false;

  // A fresh name beside the target: same file system, so the rename below is atomic.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = target + ".~" + std::to_string(getpid()) + "." + std::to_string(counter++);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // umask applies
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes);
  if (ok && exists) ok = fchmod(fd, st.st_mode & 07777) == 0;
  // Flushed before the rename: after a crash the name holds the old bytes or the new.
  if (ok) ok = fdatasync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace vorane::platform
