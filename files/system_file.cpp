// The system file: save data bound to a script memory block. The path is resolved to an
// absolute host path when the file is registered, so a later dir_setcur cannot move the save;
// every write replaces the file whole (a crash leaves the old save or the new, never a torn
// one). The shell writes the block a last time after the VM threads have ended.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "files/files.h"
#include "files/state.h"

namespace vorane::files {
namespace {

detail::SystemFile& system_file = detail::g_state.system_file;

// Reads up to the block's size from the file into the block; false when it cannot be opened.
bool load_block() {
  const int fd = ::open(system_file.host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<std::uint8_t> bytes(system_file.size);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  vm::write_bytes(system_file.block, bytes.data(), static_cast<std::uint32_t>(got));
  return true;
}

bool save_block() {
  std::string bytes(system_file.size, '\0');
  if (!vm::read_bytes(system_file.block, bytes.data(), system_file.size)) return false;
  if (!platform::write_file_atomically(system_file.host_path, bytes)) return false;
  tell_written_file(system_file.host_path, WrittenFile::system_file);
  return true;
}

}  // namespace

bool flush_system_file() {
  if (system_file.host_path.empty()) return false;
  const bool saved = save_block();
  system_file = {};
  return saved;
}

std::uint32_t bi_sysfile(vm::Args args) {
  const std::uint32_t block = args.u(1), size = args.u(2);
  const std::optional<std::string> name = vm::read_string(args.u(0));
  if (!name || name->empty() || block == 0 || size == 0) return 0;
  // The registration holds at most 260 bytes with the terminator; the block must be script
  // memory as a whole.
  if (name->size() > kMaxPathBytes || !vm::accessible(block, size)) return 0;
  const std::optional<std::string> path = platform::map_script_path(*name);
  if (!path) return 0;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(*path, error);
  if (error) return 0;
  system_file = {absolute.string(), block, size};
  return load_block() ? 1 : 0;
}

std::uint32_t bi_sysio(vm::Args args) {
  if (system_file.host_path.empty()) return 0;
  return (args.u(0) != 0 ? save_block() : load_block()) ? 1 : 0;
}

}  // namespace vorane::files
