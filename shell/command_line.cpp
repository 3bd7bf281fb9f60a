// vorane's command line: options first or last, `--opt value` or `--opt=value`, one game folder.
#include "shell/shell.h"

#include <cmath>
#include <cstdlib>

namespace vorane::shell {

// The player's own option lines are spliced into the text between --no-save and --help, so options
// added there show up here without changing this list.
std::string usage_text() {
  return "usage: vorane [options] [GAME_DIR]\n"
         "  GAME_DIR                 the game folder (default: the current folder)\n"
         "  --name NAME              base name of NAME.cfg and the NAME\\ script folder\n"
         "                           (default: the game folder's name)\n"
         "  --script PATH            run this script file (relative to the current folder, or\n"
         "                           absolute) in place of Script.Load; its folder holds the\n"
         "                           other scripts, read as plain files whatever FileSystem says\n"
         "  --set Section.Key=value  override one setting after the files (repeatable)\n"
         "  --headless               no window and no sound device; boxes go to stderr\n"
         "  --log-stdout             also write every log line and error message to stdout\n"
         "  --screenshot-dir DIR     write every presented frame as DIR/frame-NNNNN.png\n"
         "  --cd-root DIR            the secondary data drive: files not found are looked up\n"
         "                           under DIR/<Drive.CD-DIR>\n"
         "  --soundfont FILE         the General MIDI SoundFont of the music (default: TimGM6mb)\n"
         "  --timeout SECONDS        close the application after that time (exit status 124)\n"
         "  --engine NAME            how script code runs: translator (x86-64 code made from\n"
         "                           it; the default where it can run) or interpreter\n"
         "  --print-config           print the resolved settings and paths, then exit\n"
         "  --no-save                do not write the window placement back at exit\n" +
         player::usage_text() +
         "  --help                   this text\n"
         "exit status: 0 normal end, 1 runtime error or compile failure, 2 bad arguments,\n"
         "124 timeout\n";
}

// Returns the parsed line, or nullopt with *error filled in, so error must point to a string
// whenever parsing can fail. Options and the game folder may come in any order. A repeated value
// option keeps its last value, while --set accumulates every occurrence in order.
std::optional<CommandLine> parse_command_line(int argc, const char* const* argv, std::string* error) {
  CommandLine line;
  bool have_game_dir = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    if (arg.starts_with("--")) {
      // Only arguments beginning with "--" are split, and only at the first '='. For example,
      // "--set=Window.X=5" gives the name "--set" and the value "Window.X=5". A single-dash
      // argument such as "-h=1" keeps its whole text as its name and later fails as an unknown
      // option.
      if (std::size_t eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
      }
    }
    // Takes the option's value from "=value" or from the next argument.
    auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return std::string(*inline_value);
      // Consumes the next argument by advancing the loop index, whatever it looks like. So "--name
      // --headless" sets the name to "--headless" rather than turning on headless mode.
      if (i + 1 < argc) return std::string(argv[++i]);
      *error = std::string(name) + " needs a value";
      return std::nullopt;
    };
    // An engaged inline value is rejected even when it is empty, so "--headless=" is an error just
    // like "--headless=1".
    auto flag = [&](bool& target) {
      if (inline_value) {
        *error = std::string(name) + " takes no value";
        return false;
      }
      target = true;
      return true;
    };

    if (name == "--name") {
      auto v = value();
      if (!v) return std::nullopt;
      line.name = *v;
    } else if (name == "--script") {
      auto v = value();
      if (!v) return std::nullopt;
      line.script = *v;
    } else if (name == "--set") {
      auto v = value();
      if (!v) return std::nullopt;
      line.overrides.push_back(*v);
    } else if (name == "--screenshot-dir") {
      auto v = value();
      if (!v) return std::nullopt;
      line.screenshot_dir = *v;
    } else if (name == "--cd-root") {
      auto v = value();
      if (!v) return std::nullopt;
      line.cd_root = *v;
    } else if (name == "--soundfont") {
      auto v = value();
      if (!v) return std::nullopt;
      line.soundfont = *v;
    } else if (name == "--timeout") {
      auto v = value();
      if (!v) return std::nullopt;
      char* end = nullptr;
      const double seconds = std::strtod(v->c_str(), &end);
      // Rejects an empty value, trailing text ("10s" leaves end on 's'), inf or nan, and zero or
      // negative values. "2.5" passes and becomes 2.5 seconds.
      if (v->empty() || *end != 0 || !std::isfinite(seconds) || seconds <= 0) {
        *error = "--timeout needs a positive number of seconds, got \"" + *v + "\"";
        return std::nullopt;
      }
      line.timeout_seconds = seconds;
    } else if (name == "--engine") {
      auto v = value();
      if (!v) return std::nullopt;
      if (*v != "translator" && *v != "interpreter") {
        *error = "--engine is translator or interpreter, got \"" + *v + "\"";
        return std::nullopt;
      }
      line.engine = *v;
    } else if (name == "--headless") {
      if (!flag(line.headless)) return std::nullopt;
    } else if (name == "--log-stdout") {
      if (!flag(line.log_stdout)) return std::nullopt;
    } else if (name == "--print-config") {
      if (!flag(line.print_config)) return std::nullopt;
    } else if (name == "--no-save") {
      if (!flag(line.no_save)) return std::nullopt;
    } else if (const player::OptionKind kind = player::option_kind(name); kind != player::OptionKind::none) {
      std::optional<std::string> v;
      if (kind == player::OptionKind::value && !(v = value())) return std::nullopt;
      if (kind == player::OptionKind::flag && inline_value) {
        *error = std::string(name) + " takes no value";
        return std::nullopt;
      }
      if (!player::set_option(line.player, name, v, error)) return std::nullopt;
    } else if (name == "--help" || name == "-h") {
      // Parsing goes on after --help, so a later bad argument still makes the whole call fail.
      line.help = true;
    } else if (arg.starts_with("-") && arg != "-") {
      *error = "unknown option " + std::string(arg);
      // Any other argument starting with '-' is refused here, apart from a lone "-".
      return std::nullopt;
    } else if (!have_game_dir) {
      // Reached for arguments that do not start with '-', or for a lone "-". The first one becomes
      // the game folder, and any second one is an error.
      line.game_dir = std::string(arg);
      have_game_dir = true;
    } else {
      *error = "more than one game folder given (\"" + line.game_dir + "\" and \"" + std::string(arg) + "\")";
      return std::nullopt;
    }
  }
  // With no arguments after the program name, this returns a default-constructed CommandLine with
  // every flag unset.
  return line;
}

}  // namespace vorane::shell
