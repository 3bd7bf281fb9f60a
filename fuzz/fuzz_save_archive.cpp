// --import-saves over arbitrary bytes as the zip: the archive is refused or restored, and no
// file is ever written outside the game and home folders of a scratch tree.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "player/player.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Every regular file under `root` (the scratch tree) lies under game/ or home/, or is the zip.
void check_tree(const std::filesystem::path& root) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = std::filesystem::relative(entry.path(), root).string();
    check(relative == "in.zip" || relative.starts_with("game/") || relative.starts_with("home/") ||
          relative.starts_with("state/"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char pattern[] = "/tmp/vorane-fuzz-saves-XXXXXX";
  if (!::mkdtemp(pattern)) return 0;
  const std::filesystem::path root = pattern;
  std::filesystem::create_directories(root / "game");
  std::filesystem::create_directories(root / "home");
  ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  std::ofstream(root / "in.zip", std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const vorane::player::ArchiveResult result =
      vorane::player::import_saves((root / "game").string(), (root / "home").string(), (root / "in.zip").string());
  check(result.ok || !result.error.empty());
  check_tree(root);
  std::filesystem::remove_all(root);
  return 0;
}
