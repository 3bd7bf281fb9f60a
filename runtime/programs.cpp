// Starting programs and documents: exec, shell and wallpaper. Every program starts through
// posix_spawn with an argument vector, never through a shell, so no text of a script is ever
// read as shell syntax. A child's stdin, stdout and stderr are /dev/null, it inherits no other
// descriptor and starts with no signal blocked; a thread of its own reaps it, and nobody
// waits for it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "runtime/runtime.h"

extern char** environ;

namespace vorane::runtime {
namespace {

std::atomic<bool> desktop_session{false};

bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// An absolute path on $PATH for a bare program name; empty when there is none.
std::string search_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (folder.empty()) continue;  // an empty entry would mean the current folder: not searched
    const std::string candidate = folder + "/" + name;
    if (is_executable_file(candidate)) return candidate;
  }
  return {};
}

bool has_separator(std::string_view path) { return path.find_first_of("\\/") != std::string_view::npos; }

// The host path of a script program name: a path through the mapping; a bare name in the
// current folder, then on $PATH. Empty when there is no such executable file.
std::string resolve_program(const std::string& script_name) {
  const std::optional<std::string> mapped = platform::map_script_path(script_name);
  if (!mapped) return {};
  std::error_code error;
  const std::string absolute = std::filesystem::absolute(*mapped, error).string();
  if (!error && is_executable_file(absolute)) return absolute;
  return has_separator(script_name) ? std::string() : search_path(*mapped);
}

std::optional<std::vector<std::string>> host_arguments(const std::vector<std::string>& script_arguments) {
  std::vector<std::string> host;
  for (const std::string& argument : script_arguments) {
    std::optional<std::string> converted = platform::cp932_to_utf8(argument);
    if (!converted) return std::nullopt;
    host.push_back(std::move(*converted));
  }
  return host;
}

// A URL: a scheme of two or more letters (so "C:" is not one) and a colon.
bool is_url(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string file_uri(const std::string& absolute) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : absolute) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

}  // namespace

void set_desktop_session(bool present) { desktop_session.store(present); }

bool spawn_program(const std::string& program, const std::vector<std::string>& arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The engine blocks its ending signals in every thread; the child starts clean.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int status = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (status != 0) return false;
  try {
    std::thread([pid] {
      int ignored;
      while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the reaper: the child stays a zombie until the engine ends; it did start.
  }
  return true;
}

bool exec_command_line(std::string_view line) {
  const std::vector<std::string> script_arguments = split_command_line(line, true);
  if (script_arguments.empty() || script_arguments[0].empty()) return false;
  const std::string program = resolve_program(script_arguments[0]);
  std::optional<std::vector<std::string>> arguments = host_arguments(script_arguments);
  if (program.empty() || !arguments) return false;
  (*arguments)[0] = program;
  return spawn_program(program, *arguments);
}

bool shell_open(std::string_view operation, std::string_view file, std::string_view parameters) {
  const bool opens = operation.empty() || platform::equal_ignoring_ascii_case(operation, "open") ||
                     platform::equal_ignoring_ascii_case(operation, "edit") || platform::equal_ignoring_ascii_case(operation, "explore");
  if (!opens || file.empty()) return false;
  const std::string opener = search_path("xdg-open");
  if (is_url(file)) {
    const std::optional<std::string> url = platform::cp932_to_utf8(file);
    return url && !opener.empty() && spawn_program(opener, {opener, *url});
  }
  const std::optional<std::string> mapped = platform::map_script_path(file);
  std::error_code error;
  if (!mapped || !std::filesystem::exists(*mapped, error)) return false;
  const std::string absolute = std::filesystem::absolute(*mapped, error).string();
  if (error) return false;
  if (is_executable_file(absolute)) {
    std::optional<std::vector<std::string>> arguments = host_arguments(split_command_line(parameters, false));
    if (!arguments) return false;
    arguments->insert(arguments->begin(), absolute);
    return spawn_program(absolute, *arguments);
  }
  return !opener.empty() && spawn_program(opener, {opener, absolute});
}

bool set_wallpaper(std::string_view image, std::uint32_t style) {
  if (!desktop_session.load()) return false;
  const std::string gsettings = search_path("gsettings");
  const std::optional<std::string> mapped = platform::map_script_path(image);
  if (gsettings.empty() || !mapped) return false;
  std::error_code error;
  const std::string absolute = std::filesystem::absolute(*mapped, error).string();
  if (error) return false;
  // Tile (bit 0) before stretch (bit 1); neither: centred.
  const char* options = (style & 1) ? "wallpaper" : (style & 2) ? "stretched" : "centered";
  const std::string schema = "org.gnome.desktop.background";
  const std::string uri = file_uri(absolute);
  bool ok = spawn_program(gsettings, {gsettings, "set", schema, "picture-options", options});
  ok = spawn_program(gsettings, {gsettings, "set", schema, "picture-uri", uri}) && ok;
  ok = spawn_program(gsettings, {gsettings, "set", schema, "picture-uri-dark", uri}) && ok;
  return ok;
}

std::uint32_t bi_exec(vm::Args args) {
  const std::optional<std::string> line = vm::read_string(args.u(0));
  return line && exec_command_line(*line) ? 1 : 0;
}

std::uint32_t bi_shell(vm::Args args) {
  std::optional<std::string> operation = std::string();
  if (args.u(0) != 0) operation = vm::read_string(args.u(0));
  const std::optional<std::string> file = vm::read_string(args.u(1));
  std::optional<std::string> parameters = std::string();
  if (args.u(2) != 0) parameters = vm::read_string(args.u(2));
  if (!operation || !file || !parameters) return 0;
  return shell_open(*operation, *file, *parameters) ? 1 : 0;
}

std::uint32_t bi_wallpaper(vm::Args args) {
  // The system's answer is 1 whatever happened to the wallpaper.
  if (const std::optional<std::string> image = vm::read_string(args.u(0))) set_wallpaper(*image, args.u(1));
  return 1;
}

}  // namespace vorane::runtime
