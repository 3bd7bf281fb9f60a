// The player's services in a run: the text stream, speech, the saves' list and the screenshot
// key's folder, from the command line over the settings; and the watched built-ins the text
// stream needs (copies, sprites and presentations tell it which planes reach the screen).
#include <filesystem>

#include "player/player.h"
#include "shell/shell.h"

namespace vorane::shell {

bool start_player(const Config& config, const RunOptions& options) {
  const Settings& s = config.settings;
  player::RunServices services;
  services.game_name = std::filesystem::path(config.program_dir).parent_path().filename().string();
  services.game_dir = config.program_dir;
  services.text_stream = options.text_stream ? *options.text_stream : platform::cp932_to_utf8_lossy(s.text_stream);
  services.speak = options.speak || s.speak != 0;
  services.screenshot_dir = platform::cp932_to_utf8_lossy(s.screenshot_dir);
  services.config_file = config.config_file;
  return player::start(services);
}

void stop_player() { player::stop(); }

namespace {

// Indexes from the built-in table, by name.
enum BuiltinIndex : int {
#define BUILTIN(index, name, arguments, yield, owner, meaning) k_##name = index,
#include "vm/builtins.def"
#undef BUILTIN
};

}  // namespace

void install_player_handlers() {
  if (!player::watching_text()) return;
  vm::set_builtin_handler(k_gcopy, player::bi_gcopy);
  vm::set_builtin_handler(k_gblit, player::bi_gblit);
  vm::set_builtin_handler(k_gblita, player::bi_gblita);
  vm::set_builtin_handler(k_sp_set, player::bi_sp_set);
  vm::set_builtin_handler(k_sp_draw, player::bi_sp_draw);
  vm::set_builtin_handler(k_update, player::bi_update);
}

}  // namespace vorane::shell
