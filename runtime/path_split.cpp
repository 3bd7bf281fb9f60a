// Splitting and joining paths by the Windows runtime's rules, on code page 932 characters: a
// trail byte that happens to be 0x5C ('\') is never a separator.
#include "runtime/runtime.h"

namespace vorane::runtime {
namespace {

// Windows buffer sizes, terminator included.
constexpr std::size_t kMaxDrive = 3, kMaxPart = 256;

// The first n bytes of s, backing off a double-byte character that would be split.
std::string cut(std::string_view s, std::size_t n) {
  std::size_t end = 0;
  while (end < s.size() && end + platform::char_length(s, end) <= n) end += platform::char_length(s, end);
  return std::string(s.substr(0, end));
}

bool write_part(std::uint32_t address, const std::string& part) {
  return address == 0 || vm::write_string(address, part);
}

}  // namespace

PathParts split_path(std::string_view path) {
  PathParts parts;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = cut(path.substr(0, 2), kMaxDrive - 1);
    path.remove_prefix(2);
  }
  std::size_t after_separator = 0, last_dot = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); i += platform::char_length(path, i)) {
    if (platform::char_length(path, i) != 1) continue;
    if (path[i] == '\\' || path[i] == '/') after_separator = i + 1;
    if (path[i] == '.') last_dot = i;
  }
  parts.directory = cut(path.substr(0, after_separator), kMaxPart - 1);
  const std::string_view file = path.substr(after_separator);
  if (last_dot != std::string_view::npos && last_dot >= after_separator) {
    parts.name = cut(file.substr(0, last_dot - after_separator), kMaxPart - 1);
    parts.extension = cut(file.substr(last_dot - after_separator), kMaxPart - 1);
  } else {
    parts.name = cut(file, kMaxPart - 1);
  }
  return parts;
}

std::string make_path(std::string_view drive, std::string_view directory, std::string_view name,
                      std::string_view extension) {
  std::string path;
  if (!drive.empty()) {
    path += drive[0];
    path += ':';
  }
  if (!directory.empty()) {
    path += directory;
    std::size_t last = 0;
    for (std::size_t i = 0; i < directory.size(); i += platform::char_length(directory, i)) last = i;
    const bool ends_in_separator = platform::char_length(directory, last) == 1 && (directory[last] == '\\' || directory[last] == '/');
    if (!ends_in_separator) path += '\\';
  }
  path += name;
  if (!extension.empty()) {
    if (extension[0] != '.') path += '.';
    path += extension;
  }
  return path;
}

std::uint32_t bi_splitpath(vm::Args args) {
  const PathParts parts = split_path(script_string(args.u(0)).value_or(std::string()));
  // Each buffer is written only when its whole part and terminator fit in accessible memory.
  write_part(args.u(1), parts.drive);
  write_part(args.u(2), parts.directory);
  write_part(args.u(3), parts.name);
  write_part(args.u(4), parts.extension);
  return 1;
}

std::uint32_t bi_makepath(vm::Args args) {
  auto part = [&](int k) { return script_string(args.u(k)).value_or(std::string()); };
  const std::uint32_t destination = args.u(0);
  if (destination != 0) vm::write_string(destination, make_path(part(1), part(2), part(3), part(4)));
  return 1;
}

}  // namespace vorane::runtime
