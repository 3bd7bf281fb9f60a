// shell — the application shell: configuration, the command line and (as they arrive)
// windows, main-thread requests, start-up and shutdown.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "vm/vm.h"

namespace vorane::shell {

// ---- settings.cpp: the settings table (settings.def) ---------------------------------------
struct Settings {
#define SETTING_INT(section, key, member, fallback, meaning) std::int32_t member = fallback;
#define SETTING_STR(section, key, member, buffer, fallback, meaning) std::string member = fallback;
#include "shell/settings.def"
#undef SETTING_INT
#undef SETTING_STR
};

struct SettingInfo {
  const char* section;
  const char* key;
  std::int32_t Settings::*int_member;     // null for string settings
  std::string Settings::*string_member;   // null for integer settings
  std::size_t buffer_size;                // strings: bytes of the read buffer
};

// Table order, which is also the order of --print-config.
std::span<const SettingInfo> setting_table();
// Section and key without regard to ASCII case; null when there is no such setting.
const SettingInfo* find_setting(std::string_view section, std::string_view key);
// Reads every key present in the file; absent keys keep their current value.
void read_settings(const platform::IniFile& file, Settings& settings);
// Sets one setting from its text as a file would give it (integers by the profile rules).
void assign_setting(Settings& settings, const SettingInfo& info, std::string_view text);
// The value as text: decimal, or the code page 932 string.
std::string setting_text(const Settings& settings, const SettingInfo& info);

// ---- config.cpp: resolving the configuration ---------------------------------------------
struct Config {
  Settings settings;
  std::string program_dir;    // host path of the game folder, ending in '/'
  std::string config_file;    // host path written back at exit; the ini_* built-ins' default file
  std::string script_dir;     // script path (code page 932): empty, or ending in '\'
  std::string start_script;   // script path (code page 932)
  bool full_screen = false;   // current full-screen state, which is what gets written back
  platform::OsInfo os;        // taken once at start
};

struct ResolveOptions {
  std::string program_dir;                 // host path of an existing folder, ending in '/'
  std::string name;                        // base name of NAME.cfg and the default NAME\ scripts
  std::vector<std::string> overrides;      // "Section.Key=value", applied after the files
  std::optional<std::string> script;       // start script (code page 932) replacing `Load`
};

// Reads NAME.cfg, then with `Inheritance` configure.cfg of the program directory and the
// per-user configure.cfg (creating its two folders); applies the overrides; settles the fixed
// rules (FileSystem, MMX, CD-DIR) and the start script. `error` receives the reason when an
// override names no setting or has no '='.
std::optional<Config> resolve_config(const ResolveOptions& options, std::string* error);

// Splits a start script like `Load`: everything up to and including the last '\' is the
// script directory, the rest the name; without a '\' the directory is empty.
void split_start_script(std::string_view load, std::string& script_dir, std::string& start_script);

// The per-user configuration root: $XDG_CONFIG_HOME, else $HOME/.config; empty when unknown.
std::string user_config_root();

// Writes FullScreen from the current state and the four window values (zeros when
// RestoreBounds is 0) into the configuration file; false when it cannot be written.
bool write_back_config(const Config& config);

// `Section.Key=value` for every setting in table order, then the resolved paths, UTF-8.
std::string describe_config(const Config& config);

// ---- builtin_handlers.cpp: the handlers of the built-in table -------------------------------
// Installs every subsystem's bi_<name> handlers into the VM's table.
void install_builtin_handlers();

// ---- debug_log.cpp: the debug output list -------------------------------------------------
struct DebugLog {
  std::vector<std::string> lines;  // code page 932
  std::size_t widest = 0;          // widest line so far, in character cells
  int count = 0;
};
// Empties the list; `exists` is the DebugMode setting (log_clear and log_out give 0 without).
void configure_debug_log(bool exists);
DebugLog debug_log();
std::uint32_t bi_log_clear(vm::Args args);
std::uint32_t bi_log_out(vm::Args args);

// ---- session.cpp: start-up, the run and shutdown -------------------------------------------
struct RunOptions {
  double timeout_seconds = 0;  // 0: none
};
// Compiles modules with the configuration's script directory, ProgramSize and StackSize.
vm::ModuleLoader module_loader(const Config& config);
// The extern area, the exported functions emptied, handlers, the module loader and thread
// hooks installed, the thread table cleared. False when the extern area cannot be made.
bool start_vm(const Config& config);
// Runs the start script without a window until the last VM thread ends, a context stops the
// application or the timeout runs out; returns the exit status.
int run_game(const Config& config, const RunOptions& options);

// ---- requests.cpp: main-thread requests ---------------------------------------------------
// Ids 1124–1234 keep their numbers; each id's work is installed by the subsystem that owns
// the built-in, and an id without work answers 0.
constexpr int kFirstRequest = 1124;
constexpr int kLastRequest = 1234;
using RequestHandler = std::uint32_t (*)(std::uint32_t first, std::uint32_t second);
// The calling thread becomes the window thread, which serves requests.
void set_window_thread();
void set_request_handler(int id, RequestHandler handler);
// Called after a request is queued, to wake the window thread's event loop (none: it polls).
void set_request_wakeup(void (*wake)());
// Runs the request on the window thread and returns its result; on the window thread itself
// it runs at once. An id outside 1124–1234 gives 0.
std::uint32_t send_request(int id, std::uint32_t first, std::uint32_t second);
// Window thread: serves every queued request, first waiting up to `wait` for one to come;
// returns how many were served.
int serve_requests(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

// ---- command_line.cpp: vorane's command line ----------------------------------------------
struct CommandLine {
  std::string game_dir = ".";
  std::string name;                        // --name; empty: the game folder's last component
  std::optional<std::string> script;       // --script (host text, UTF-8)
  std::vector<std::string> overrides;      // --set
  bool headless = false;
  bool log_stdout = false;
  bool print_config = false;
  bool no_save = false;                    // --no-save: leave the configuration file alone
  bool help = false;
  std::string screenshot_dir;
  std::string cd_root;                     // --cd-root: host folder standing for the secondary data drive
  double timeout_seconds = 0;              // 0: none
};

// nullopt with `error` set for bad arguments (exit status 2).
std::optional<CommandLine> parse_command_line(int argc, const char* const* argv, std::string* error);
std::string usage_text();

// Exit statuses of `vorane`.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;     // a context stopped, or the start script did not compile
constexpr int kExitUsage = 2;      // bad command line
constexpr int kExitTimeout = 124;  // --timeout ran out

}  // namespace vorane::shell
