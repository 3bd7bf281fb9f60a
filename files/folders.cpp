// Folders: the current one, creating and removing one level, and the system folders scripts
// ask for by their Windows numbers, given back as script paths ('\', code page 932, ending in
// '\'). The Windows folder and its system32 have a per-user stand-in under $XDG_DATA_HOME,
// made when first asked for; bare INI names live there as with the private-profile functions.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/files.h"

namespace vorane::files {
namespace {

constexpr std::uint32_t kPathBufferBytes = 260;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : "";
}

std::string home() { return environment("HOME"); }

std::string home_or(const char* variable, const char* below_home) {
  std::string value = environment(variable);
  if (value.empty() && !home().empty()) value = home() + below_home;
  return value;
}

// Makes each missing folder of an absolute path; false when one cannot be made.
bool make_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// Writes a script path with its trailing separator into a 260-byte buffer cleared first; its
// length, or 0 when it does not fit with the separator and the terminator.
std::uint32_t write_folder(std::uint32_t buffer, const std::string& host_path) {
  if (!vm::accessible(buffer, kPathBufferBytes)) return 0;
  const char zeros[kPathBufferBytes] = {};
  vm::write_bytes(buffer, zeros, kPathBufferBytes);
  if (host_path.empty()) return 0;
  std::optional<std::string> path = platform::to_script_path(host_path);
  if (!path || path->empty()) return 0;
  if (path->back() != '\\' && path->back() != '/') *path += '\\';
  if (path->size() + 1 > kPathBufferBytes) return 0;
  vm::write_string(buffer, *path);
  return static_cast<std::uint32_t>(path->size());
}

}  // namespace

std::optional<std::string> mapped_path(std::uint32_t address) {
  const std::optional<std::string> name = vm::read_string(address);
  return name ? platform::map_script_path(*name) : std::nullopt;
}

std::string windows_folder() {
  const std::string data = home_or("XDG_DATA_HOME", "/.local/share");
  if (data.empty()) return {};
  const std::string folder = data + "/vorane/Windows";
  return make_folders(folder + "/system32") ? folder : std::string();
}

std::string system_folder(std::int32_t code) {
  switch (code) {
    case 0x05: return home_or("XDG_DOCUMENTS_DIR", "/Documents");
    case 0x10: return home_or("XDG_DESKTOP_DIR", "/Desktop");
    case 0x1A: return home_or("XDG_CONFIG_HOME", "/.config");
    case 0x1C: return home_or("XDG_DATA_HOME", "/.local/share");
    case 0x28: return home();
    case 36: return windows_folder();
    case 37: {
      const std::string windows = windows_folder();
      return windows.empty() ? windows : windows + "/system32";
    }
    default: return {};
  }
}

std::uint32_t bi_dir_getpath(vm::Args args) { return write_folder(args.u(1), system_folder(args.i(0))); }

std::uint32_t bi_dir_getcur(vm::Args args) {
  std::vector<char> cwd(4096);
  if (!::getcwd(cwd.data(), cwd.size())) return 0;
  return write_folder(args.u(0), cwd.data());
}

std::uint32_t bi_dir_setcur(vm::Args args) {
  const std::optional<std::string> path = mapped_path(args.u(0));
  return path && ::chdir(path->c_str()) == 0 ? 1 : 0;
}

std::uint32_t bi_dir_create(vm::Args args) {
  const std::optional<std::string> path = mapped_path(args.u(0));
  return path && ::mkdir(path->c_str(), 0777) == 0 ? 1 : 0;
}

std::uint32_t bi_dir_delete(vm::Args args) {
  const std::optional<std::string> path = mapped_path(args.u(0));
  return path && ::rmdir(path->c_str()) == 0 ? 1 : 0;
}

}  // namespace vorane::files
