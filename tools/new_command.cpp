// `vorane-tool new GAME`: lays out a game folder that `vorane GAME` runs at once. GAME's last
// component is the game's NAME: GAME/NAME.cfg, the script folder GAME/NAME/ with main.c and
// the script header vorane.h (from the compiler's own table, so an installed tool needs no
// other file). An existing folder is used only when it is empty.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "compiler/compiler.h"
#include "platform/platform.h"
#include "tools/tools.h"

namespace vorane::tools {
namespace {

// Names of up to this many characters keep NAME.cfg within a file name's 255 bytes (3 bytes a
// character in UTF-8) and NAME\main.c well within a script path's 260 (2 in code page 932).
constexpr std::size_t kMaxNameCharacters = 80;

// Characters a script path, an INI line or a quoted script string cannot carry in a name.
constexpr std::string_view kReservedCharacters = "\\/:*?\"<>|";

std::size_t utf8_characters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  out.close();
  return !out.fail();
}

// A name or folder the command cannot use: a usage error, like bad arguments.
int refuse(const std::string& message) {
  std::fprintf(stderr, "vorane-tool new: %s\n", message.c_str());
  return 2;
}

}  // namespace

std::string game_name_problem(std::string_view name) {
  if (name.empty()) return "the path names no folder";
  if (name == "." || name == "..") return "name the game's folder itself, not \".\" or \"..\"";
  if (utf8_characters(name) > kMaxNameCharacters)
    return "the name is longer than " + std::to_string(kMaxNameCharacters) + " characters";
  const std::optional<std::string> cp932 = platform::utf8_to_cp932(name);
  if (!cp932) return "the name cannot be written in code page 932, the scripts' code page";
  // Looked for in code page 932, a character at a time: a trail byte 0x5C (表) is no '\'.
  for (std::size_t i = 0; i < cp932->size(); i += platform::char_length(*cp932, i)) {
    const char c = (*cp932)[i];
    if (platform::char_length(*cp932, i) != 1) continue;
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "the name holds a control character";
    if (kReservedCharacters.find(c) != std::string_view::npos)
      return std::string("the name holds '") + c + "', which a script path cannot (none of " +
             std::string(kReservedCharacters) + ")";
  }
  if (name.front() == '-') return "the name starts with '-', which vorane would take for an option";
  if (name.front() == ' ' || name.back() == ' ' || name.back() == '.')
    return "the name starts or ends with a space, or ends with a dot";
  return {};
}

int run_new(int argc, char** argv) {
  if (argc != 2 || std::string_view(argv[1]).starts_with("-")) {
    std::fprintf(stderr, "usage: vorane-tool new GAME\n"
                         "  makes the folder GAME with GAME.cfg, GAME/main.c and GAME/vorane.h\n");
    return 2;
  }
  // Trailing separators name the same folder: "games/hello/" is the game "hello".
  std::string folder = argv[1];
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string name = std::filesystem::path(folder).filename().string();
  if (const std::string problem = game_name_problem(name); !problem.empty())
    return refuse("cannot make a game of \"" + std::string(argv[1]) + "\": " + problem);

  std::error_code failed;
  const std::filesystem::path root(folder);
  if (std::filesystem::exists(root, failed) &&
      !(std::filesystem::is_directory(root, failed) && std::filesystem::is_empty(root, failed)))
    return refuse("\"" + folder + "\" already exists and is not an empty folder; choose a new one");

  const std::string cp932_name = platform::utf8_to_cp932(name).value();
  const std::filesystem::path scripts = root / name;
  std::filesystem::create_directories(scripts, failed);
  if (failed) {
    std::fprintf(stderr, "vorane-tool new: cannot make \"%s\": %s\n", scripts.c_str(), failed.message().c_str());
    return 1;
  }
  const struct {
    std::filesystem::path path;
    std::string bytes;
  } files[] = {
      {root / (name + ".cfg"), new_game_config(cp932_name)},
      {scripts / "main.c", new_game_main_script(cp932_name)},
      {scripts / "vorane.h", compiler::script_header()},
  };
  for (const auto& file : files)
    if (!write_file(file.path, file.bytes)) {
      std::fprintf(stderr, "vorane-tool new: cannot write \"%s\"\n", file.path.c_str());
      return 1;
    }
  std::printf("made the game \"%s\" in %s: run it with\n  vorane %s\n", name.c_str(), folder.c_str(), folder.c_str());
  return 0;
}

}  // namespace vorane::tools
