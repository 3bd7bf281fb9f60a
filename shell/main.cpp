// vorane: run a game from its folder.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include "files/files.h"
#include "music/music.h"
#include "shell/shell.h"
#include "vm/vm.h"

using namespace vorane;

namespace {

int usage_error(const std::string& message) {
  std::fprintf(stderr, "vorane: %s\n%s", message.c_str(), shell::usage_text().c_str());
  return shell::kExitUsage;
}

std::string last_component(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// --script's path as the shell gave it, made absolute against the current directory at start
// (before the game folder becomes it); the folder's symbolic links are resolved, the file's
// name is kept as given. Empty when the path names no file.
std::string absolute_script_path(const std::string& given) {
  std::error_code failed;
  const std::filesystem::path path = std::filesystem::absolute(given, failed);
  const std::string name = path.filename().string();
  if (failed || name.empty() || name == "." || name == "..") return {};
  std::filesystem::path folder = std::filesystem::weakly_canonical(path.parent_path(), failed);
  if (failed) folder = path.parent_path();
  return (folder / name).string();
}

int run(int argc, char** argv) {
  std::string error;
  std::optional<shell::CommandLine> line = shell::parse_command_line(argc, argv, &error);
  if (!line) return usage_error(error);
  if (line->help) {
    std::fputs(shell::usage_text().c_str(), stdout);
    return shell::kExitOk;
  }

  // The translator where it can run, unless asked for the interpreter.
  if (line->engine != "interpreter") vm::set_engine(vm::Engine::translator);

  std::string script;
  if (line->script) {
    script = absolute_script_path(*line->script);
    if (script.empty()) return usage_error("--script \"" + *line->script + "\" names no script file");
  }

  // The game folder becomes the current directory; its absolute path is the program directory.
  char real[PATH_MAX];
  if (!::realpath(line->game_dir.c_str(), real) || ::chdir(real) != 0)
    return usage_error("cannot enter the game folder \"" + line->game_dir + "\": " + std::strerror(errno));

  if (line->player.saves != player::SavesAction::none) return player::run_saves_action(line->player, real);

  shell::ResolveOptions options;
  options.program_dir = real;
  if (options.program_dir.back() != '/') options.program_dir += '/';
  options.name = line->name.empty() ? last_component(real) : line->name;
  if (options.name.empty()) options.name = "vorane";
  options.overrides = line->overrides;
  if (line->player.scaling) options.overrides.push_back(std::string("Screen.Scaling=") + player::scaling_name(*line->player.scaling));
  if (line->script) options.script = script;
  std::optional<shell::Config> config = shell::resolve_config(options, &error);
  if (!config) return usage_error(error);

  platform::configure_reporter({config->settings.error, line->log_stdout});
  files::configure({config->settings.file_system, config->settings.cd_dir, line->cd_root, config->config_file});
  music::configure({.soundfont = line->soundfont, .cd_root = line->cd_root});
  if (line->print_config) {
    std::fputs(shell::describe_config(*config).c_str(), stdout);
    return shell::kExitOk;
  }

  // One windowed instance per game folder; a second one brings the first forward and leaves.
  // Headless runs (tests, tools) do not take part.
  shell::InstanceGuard guard;
  if (!line->headless && config->settings.multi_instance == 0 &&
      guard.acquire(config->program_dir) == shell::InstanceGuard::Outcome::second)
    return shell::kExitOk;

  const int status = shell::run_game(*config, {.headless = line->headless,
                                               .timeout_seconds = line->timeout_seconds,
                                               .screenshot_dir = line->screenshot_dir,
                                               .text_stream = line->player.text_stream,
                                               .speak = line->player.speak});

  if (!line->no_save && !shell::write_back_config(*config))
    std::fprintf(stderr, "vorane: could not write the configuration back to %s\n", config->config_file.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread inherits the blocked ending signals.
  shell::watch_end_signals();
  // Whatever escapes (a failure no layer expected) is reported and ends the run with status 1,
  // never with an abort.
  try {
    return run(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vorane: stopped by an unexpected failure: %s\n", failure.what());
  } catch (...) {
    std::fprintf(stderr, "vorane: stopped by an unexpected failure\n");
  }
  // VM threads may still run: leave without the static destructors that would wait for them.
  std::fflush(nullptr);
  std::_Exit(shell::kExitFailed);
}
