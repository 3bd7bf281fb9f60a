// The player's command-line options: the text stream, speech, scaling and the saves' actions.
#include "player/player.h"

#include "platform/platform.h"

namespace vorane::player {

// Compares against the three names with ASCII case ignored, so "Nearest" and "NEAREST" both give
// nearest; an empty name or any other word gives nullopt.
std::optional<Scaling> parse_scaling(std::string_view name) {
  if (platform::equal_ignoring_ascii_case(name, "linear")) return Scaling::linear;
  if (platform::equal_ignoring_ascii_case(name, "nearest")) return Scaling::nearest;
  if (platform::equal_ignoring_ascii_case(name, "integer")) return Scaling::integer;
  return std::nullopt;
}

// Any value other than nearest and integer, linear included, falls to "linear", so the three names
// parse_scaling accepts come back unchanged.
const char* scaling_name(Scaling scaling) {
  switch (scaling) {
    case Scaling::nearest: return "nearest";
    case Scaling::integer: return "integer";
    default: return "linear";
  }
}

// A flag takes no value, a value option takes the next argument; any other name is none, and
// set_option refuses such a name as unknown.
OptionKind option_kind(std::string_view name) {
  if (name == "--speak" || name == "--list-saves") return OptionKind::flag;
  if (name == "--text-stream" || name == "--scaling" || name == "--export-saves" || name == "--import-saves")
    return OptionKind::value;
  return OptionKind::none;
}

bool set_option(Options& options, std::string_view name, const std::optional<std::string>& value, std::string* error) {
  // The same saves action may be given again, but a second, different one is refused: --list-saves
  // then --export-saves a.zip fails, while --export-saves a.zip twice passes.
  auto one_action = [&](SavesAction action) {
    if (options.saves != SavesAction::none && options.saves != action) {
      *error = "--list-saves, --export-saves and --import-saves go one at a time";
      return false;
    }
    options.saves = action;
    return true;
  };
  if (name == "--speak") {
    options.speak = true;
  } else if (name == "--list-saves") {
    return one_action(SavesAction::list);
  } else if (name == "--text-stream") {
    // Refuses a missing or empty value, and "unix:" with nothing after it, which would leave no
    // socket path.
    if (!value || value->empty() || *value == "unix:") {
      *error = "--text-stream needs a file, - or unix:PATH";
      return false;
    }
    options.text_stream = *value;
  } else if (name == "--scaling") {
    // A missing value takes the same path as an unknown name, so the message then quotes an empty
    // string; on failure an earlier --scaling is cleared to nullopt.
    options.scaling = value ? parse_scaling(*value) : std::nullopt;
    if (!options.scaling) {
      *error = "--scaling takes linear, nearest or integer, got \"" + value.value_or("") + "\"";
      return false;
    }
  } else if (name == "--export-saves" || name == "--import-saves") {
    if (!value || value->empty()) {
      *error = std::string(name) + " needs a zip file";
      return false;
    }
    // The zip is stored before one_action checks for a conflict, so it holds this value even when
    // the action is refused.
    options.saves_zip = *value;
    return one_action(name == "--export-saves" ? SavesAction::export_zip : SavesAction::import_zip);
  } else {
    *error = "unknown option " + std::string(name);
    return false;
  }
  return true;
}

// Only the player's options; each line is padded so the descriptions start in one column.
std::string usage_text() {
  return "  --text-stream DEST       write every string drawn as a JSON line to DEST: a file,\n"
         "                           - for stdout, or unix:PATH, a socket for many readers\n"
         "  --speak                  read each finished line aloud (speech-dispatcher)\n"
         "  --scaling MODE           linear, nearest or integer (whole multiples, centred)\n"
         "  --list-saves             name every file the game in GAME_DIR has written\n"
         "  --export-saves FILE.zip  copy those files into a zip\n"
         "  --import-saves FILE.zip  put them back from a zip made by --export-saves\n";
}

}  // namespace vorane::player
