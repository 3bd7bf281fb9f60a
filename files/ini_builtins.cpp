// The ini_* built-ins over the INI reader and writer, with the private-profile functions'
// argument rules: file 0 is the configuration file; a bare file name lives in the Windows
// folder's stand-in; a null section lists the section names and a null key the section's key
// names (each ended by a NUL, the list by one more); writing a null string deletes the key and
// a null key deletes the section.
#include <algorithm>

#include "files/files.h"
#include "files/state.h"

namespace vorane::files {
namespace {

// The host path an ini_* file argument names; nullopt when it names none.
std::optional<std::string> ini_path(std::uint32_t file) {
  if (file == 0) {
    const std::string& config = detail::g_state.options.config_file;
    return config.empty() ? std::nullopt : std::optional<std::string>(config);
  }
  const std::optional<std::string> name = vm::read_string(file);
  if (!name || name->empty()) return std::nullopt;
  const bool bare = name->find_first_of("\\/") == std::string::npos;
  if (!bare) return platform::map_script_path(*name);
  const std::string folder = windows_folder();
  const std::optional<std::string> host_name = platform::cp932_to_utf8(*name);
  if (folder.empty() || !host_name) return std::nullopt;
  return folder + "/" + *host_name;
}

// A null argument stays nullopt; an unreadable non-null one is refused (`ok` cleared).
std::optional<std::string> optional_string(std::uint32_t address, bool& ok) {
  if (address == 0) return std::nullopt;
  std::optional<std::string> text = vm::read_string(address);
  if (!text) ok = false;
  return text;
}

std::uint32_t write_value(vm::Args args, const std::optional<std::string>& value, bool value_ok) {
  bool ok = value_ok;
  const std::optional<std::string> section = optional_string(args.u(0), ok);
  const std::optional<std::string> key = optional_string(args.u(1), ok);
  const std::optional<std::string> path = ini_path(args.u(3));
  if (!ok || !section || !path) return 0;
  const bool written = platform::ini_edit(*path, [&](platform::IniFile& file) {
    if (!key) file.remove_section(*section);
    else if (!value) file.remove_key(*section, *key);
    else file.set(*section, *key, *value);
  });
  if (written) tell_written_file(*path, WrittenFile::ini);
  return written ? 1 : 0;
}

}  // namespace

std::string ini_name_list(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    list += name;
    list += '\0';
  }
  return list;
}

std::string ini_list_into(std::string_view list, std::size_t buffer_size) {
  // The whole list and its closing NUL, or as much as fits ended by two NULs.
  if (buffer_size == 0) return {};
  if (list.size() + 1 <= buffer_size) return std::string(list) + '\0';
  if (buffer_size < 2) return std::string(1, '\0');
  return std::string(list.substr(0, buffer_size - 2)) + std::string(2, '\0');
}

std::uint32_t bi_ini_seti(vm::Args args) {
  return write_value(args, std::to_string(args.i(2)), true);
}

std::uint32_t bi_ini_sets(vm::Args args) {
  bool ok = true;
  const std::optional<std::string> value = optional_string(args.u(2), ok);
  return write_value(args, value, ok);
}

std::uint32_t bi_ini_geti(vm::Args args) {
  const std::int32_t fallback = args.i(2);
  const std::optional<std::string> section = vm::read_string(args.u(0));
  const std::optional<std::string> key = vm::read_string(args.u(1));
  const std::optional<std::string> path = ini_path(args.u(3));
  if (!section || !key || !path) return static_cast<std::uint32_t>(fallback);
  return static_cast<std::uint32_t>(platform::ini_read_int(*path, *section, *key, fallback));
}

std::uint32_t bi_ini_gets(vm::Args args) {
  const std::uint32_t buffer = args.u(3);
  const std::int32_t size = args.i(4);
  if (size <= 0 || !vm::accessible(buffer, static_cast<std::uint32_t>(size))) return 0;
  bool ok = true;
  const std::optional<std::string> section = optional_string(args.u(0), ok);
  const std::optional<std::string> key = optional_string(args.u(1), ok);
  const std::optional<std::string> fallback = optional_string(args.u(2), ok);
  const std::optional<std::string> path = ini_path(args.u(5));
  std::string written;
  std::uint32_t length = 0;
  if (!ok || !path) {
    written = std::string(1, '\0');
  } else if (!section || !key) {
    const platform::IniFile file = platform::IniFile::load(*path);
    const std::string list = ini_name_list(section ? file.key_names(*section) : file.section_names());
    written = ini_list_into(list, static_cast<std::size_t>(size));
    // The bytes before the closing NUL; cut short, the buffer's size less two, as the system counts.
    length = list.size() + 1 <= static_cast<std::size_t>(size) ? static_cast<std::uint32_t>(list.size())
                                                               : static_cast<std::uint32_t>(std::max(size - 2, 0));
  } else {
    written = platform::ini_read_string(*path, *section, *key, fallback.value_or(""), static_cast<std::size_t>(size));
    length = static_cast<std::uint32_t>(written.size());
    written += '\0';
  }
  vm::write_bytes(buffer, written.data(), static_cast<std::uint32_t>(written.size()));
  return length;
}

}  // namespace vorane::files
