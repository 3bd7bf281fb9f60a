// Resolving the configuration once at start, and writing the window placement back at exit.
//
// Read order: NAME.cfg of the program directory; then, while `Inheritance` is non-zero,
// configure.cfg of the program directory and the per-user configure.cfg under
// <config root>/Company/Product. Each file overrides only the keys it holds. The last file
// in that chain (whether or not it exists) is the one written back.
#include "shell/shell.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace vorane::shell {
namespace {

bool is_directory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool make_directory(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && is_directory(path));
}

// Company and Product name one folder each. A name that would climb out of the per-user root
// or reach into other folders ('..', separators) is not used, as if the folder could not be made.
std::optional<std::string> folder_name(std::string_view cp932_name) {
  std::optional<std::string> name = platform::cp932_to_utf8(cp932_name);
  if (!name || name->empty() || *name == "." || *name == ".." || name->find_first_of("/\\") != std::string::npos)
    return std::nullopt;
  return name;
}

void read_if_present(const std::string& path, Settings& settings) {
  if (is_file(path)) read_settings(platform::IniFile::load(path), settings);
}

// The per-user configure.cfg; empty when its folders are unknown or cannot be made.
std::string per_user_config_file(const Settings& settings) {
  const std::string root = user_config_root();
  if (root.empty()) return {};
  std::optional<std::string> company = folder_name(settings.company);
  std::optional<std::string> product = folder_name(settings.product);
  if (!company || !product) return {};
  std::string folder = root + "/" + *company;
  if (!make_directory(folder)) return {};
  folder += "/" + *product;
  if (!make_directory(folder)) return {};
  return folder + "/configure.cfg";
}

bool apply_override(Settings& settings, std::string_view text, std::string* error) {
  const std::size_t dot = text.find('.');
  const std::size_t equals = text.find('=');
  if (dot == std::string_view::npos || equals == std::string_view::npos || dot > equals) {
    *error = "--set needs Section.Key=value, got \"" + std::string(text) + "\"";
    return false;
  }
  const SettingInfo* info = find_setting(text.substr(0, dot), text.substr(dot + 1, equals - dot - 1));
  if (!info) {
    *error = "--set: no setting named \"" + std::string(text.substr(0, equals)) + "\"";
    return false;
  }
  std::string value(text.substr(equals + 1));
  // The command line is UTF-8; settings hold code page 932 like the files.
  if (info->string_member) {
    std::optional<std::string> converted = platform::utf8_to_cp932(value);
    if (!converted) {
      *error = "--set: \"" + value + "\" cannot be written in code page 932";
      return false;
    }
    value = *converted;
  }
  assign_setting(settings, *info, value);
  return true;
}

// Rules that hold whatever the files say.
void settle(Settings& settings) {
  if ((settings.file_system & 3) == 0) settings.file_system = 3;
  if (!platform::cpu_info().mmx) settings.mmx = 0;
  std::string& cd_dir = settings.cd_dir;
  if (!cd_dir.empty()) {
    // The last character, stepping double-byte characters so a trail byte 0x5C is not a '\'.
    std::size_t last = 0;
    for (std::size_t i = 0; i < cd_dir.size(); i += platform::char_length(cd_dir, i)) last = i;
    const bool single = platform::char_length(cd_dir, last) == 1;
    if (!(single && (cd_dir[last] == '\\' || cd_dir[last] == '/'))) cd_dir += '\\';
  }
}

}  // namespace

std::string user_config_root() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  return {};
}

void split_start_script(std::string_view load, std::string& script_dir, std::string& start_script) {
  // The last '\' that is a character of its own, not the trail byte of a double-byte one.
  std::size_t split = std::string_view::npos;
  for (std::size_t i = 0; i < load.size(); i += platform::char_length(load, i))
    if (load[i] == '\\') split = i;
  if (split == std::string_view::npos) {
    script_dir.clear();
    start_script = load;
  } else {
    script_dir = load.substr(0, split + 1);
    start_script = load.substr(split + 1);
  }
}

bool locate_start_script(const std::string& host_path, const std::string& program_dir, std::string& script_dir,
                         std::string& start_script, std::string* error) {
  const std::size_t slash = host_path.find_last_of('/');
  std::string folder = host_path.substr(0, slash + 1);
  if (folder.starts_with(program_dir)) folder.erase(0, program_dir.size());
  const std::optional<std::string> directory = platform::to_script_path(folder);
  const std::optional<std::string> name = platform::to_script_path(host_path.substr(slash + 1));
  if (!directory || !name) {
    *error = "--script \"" + host_path + "\" cannot be written in code page 932";
    return false;
  }
  script_dir = *directory;
  start_script = *name;
  return true;
}

std::optional<Config> resolve_config(const ResolveOptions& options, std::string* error) {
  Config config;
  config.program_dir = options.program_dir;
  Settings& settings = config.settings;

  config.config_file = platform::resolve_host_path(config.program_dir + options.name + ".cfg");
  read_if_present(config.config_file, settings);
  if (settings.inheritance != 0) {
    config.config_file = platform::resolve_host_path(config.program_dir + "configure.cfg");
    read_if_present(config.config_file, settings);
    if (settings.inheritance != 0 && !settings.company.empty() && !settings.product.empty()) {
      std::string user_file = per_user_config_file(settings);
      if (!user_file.empty()) {
        config.config_file = user_file;
        read_if_present(user_file, settings);
      }
    }
  }

  for (const std::string& text : options.overrides)
    if (!apply_override(settings, text, error)) return std::nullopt;
  settle(settings);

  if (options.script) {
    if (!locate_start_script(*options.script, config.program_dir, config.script_dir, config.start_script, error))
      return std::nullopt;
    config.scripts_as_plain_files = true;
  } else if (!settings.load.empty()) {
    split_start_script(settings.load, config.script_dir, config.start_script);
  } else {
    // A folder name that code page 932 cannot spell stays as its UTF-8 bytes; the path
    // mapping then fails to find it, which reports the missing start script.
    config.script_dir = platform::utf8_to_cp932(options.name).value_or(options.name) + "\\";
    config.start_script = "main.c";
  }
  config.full_screen = settings.full_screen != 0;
  config.os = platform::os_info();
  return config;
}

bool write_back_config(const Config& config) {
  const Settings& s = config.settings;
  const bool keep = s.restore_bounds != 0;
  platform::IniFile file = platform::IniFile::load(config.config_file);
  file.set("Screen", "FullScreen", config.full_screen ? "1" : "0");
  file.set("Window", "WindowLeft", std::to_string(keep ? s.window_left : 0));
  file.set("Window", "WindowTop", std::to_string(keep ? s.window_top : 0));
  file.set("Window", "WindowWidth", std::to_string(keep ? s.window_width : 0));
  file.set("Window", "WindowHeight", std::to_string(keep ? s.window_height : 0));
  return file.save(config.config_file);
}

std::string describe_config(const Config& config) {
  std::string out;
  for (const SettingInfo& info : setting_table()) {
    out += info.section;
    out += '.';
    out += info.key;
    out += '=';
    out += platform::cp932_to_utf8_lossy(setting_text(config.settings, info));
    out += '\n';
  }
  out += "program_dir=" + config.program_dir + "\n";
  out += "config_file=" + config.config_file + "\n";
  out += "script_dir=" + platform::cp932_to_utf8_lossy(config.script_dir) + "\n";
  out += "start_script=" + platform::cp932_to_utf8_lossy(config.start_script) + "\n";
  return out;
}

}  // namespace vorane::shell
