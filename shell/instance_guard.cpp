// One running instance per game folder: a lock file in the user's runtime directory named
// after "VORANE_GAMES_MUTEX" and a hash of the program directory, held with flock for the
// whole run (the kernel lets go of it when the process ends, however it ends). The holder
// writes its process id into the file; a second instance sends it SIGUSR1, which asks it to
// restore and raise its frame window, and leaves.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "shell/shell.h"
#include "shell/state.h"

namespace vorane::shell {
namespace {

void on_raise_signal(int) { detail::g_state.raise_requested.store(true); }

// FNV-1a, 64 bits: a stable name for a folder whatever its characters.
std::uint64_t path_hash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) hash = (hash ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
  return hash;
}

}  // namespace

std::string instance_lock_path(std::string_view program_dir) {
  std::string dir;
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  char name[96];
  if (runtime_dir && runtime_dir[0] == '/') {
    dir = runtime_dir;
    std::snprintf(name, sizeof name, "/VORANE_GAMES_MUTEX-%016llx.lock",
                  static_cast<unsigned long long>(path_hash(program_dir)));
  } else {
    // A shared folder: the user id keeps users from holding each other's lock.
    dir = "/tmp";
    std::snprintf(name, sizeof name, "/VORANE_GAMES_MUTEX-%u-%016llx.lock", static_cast<unsigned>(::getuid()),
                  static_cast<unsigned long long>(path_hash(program_dir)));
  }
  return dir + name;
}

InstanceGuard::~InstanceGuard() {
  if (fd_ >= 0) ::close(fd_);
}

InstanceGuard::Outcome InstanceGuard::acquire(std::string_view program_dir) {
  const std::string path = instance_lock_path(program_dir);
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Without a lock file the game still runs: a guard must never keep a player out.
  if (fd_ < 0) return Outcome::first;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    char text[32] = {};
    const ssize_t n = ::pread(fd_, text, sizeof text - 1, 0);
    const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    if (pid > 0 && pid != ::getpid()) ::kill(static_cast<pid_t>(pid), SIGUSR1);
    ::close(fd_);
    fd_ = -1;
    return Outcome::second;
  }
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
  // Without the process id in the file the guard still holds; a second instance just leaves.
  if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, text, static_cast<std::size_t>(length), 0);
  struct sigaction action {};
  action.sa_handler = on_raise_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGUSR1, &action, nullptr);
  return Outcome::first;
}

bool take_raise_request() { return detail::g_state.raise_requested.exchange(false); }

}  // namespace vorane::shell
