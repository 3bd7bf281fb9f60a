// `vorane --list-saves`, `--export-saves FILE.zip` and `--import-saves FILE.zip` for a game
// folder: what they print and the exit status they end with.
#include <cstdio>
#include <cstdlib>

#include "player/player.h"

namespace vorane::player {

// Returns 0 after a listing (even an empty one) and after a finished export or import, 1 only when
// the archive step fails; an unset HOME is passed on as an empty string.
int run_saves_action(const Options& options, const std::string& game_dir) {
  const char* home_env = std::getenv("HOME");
  const std::string home = home_env ? home_env : "";
  switch (options.saves) {
    case SavesAction::list: {
      // read_manifest keeps only entries that are still regular files, so an empty list can also
      // mean every listed file was removed.
      const std::vector<SaveEntry> entries = read_manifest(game_dir);
      for (const SaveEntry& e : entries) std::printf("%s\t%s\n", save_kind_name(e.kind), e.path.c_str());
      if (entries.empty()) std::fprintf(stderr, "vorane: the game in %s has written no files yet\n", game_dir.c_str());
      return 0;
    }
    case SavesAction::export_zip:
    case SavesAction::import_zip: {
      const bool exporting = options.saves == SavesAction::export_zip;
      const ArchiveResult result = exporting ? export_saves(game_dir, home, options.saves_zip)
                                             : import_saves(game_dir, home, options.saves_zip);
      // Notes are printed even when the step fails, before its error, while members are printed
      // only on success.
      for (const std::string& note : result.notes) std::fprintf(stderr, "vorane: %s\n", note.c_str());
      if (!result.ok) {
        std::fprintf(stderr, "vorane: %s\n", result.error.c_str());
        return 1;
      }
      for (const std::string& member : result.members) std::printf("%s %s\n", exporting ? "exported" : "restored", member.c_str());
      return 0;
    }
    default: return 0;
  }
}

}  // namespace vorane::player
