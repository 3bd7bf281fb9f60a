// The files a game wrote, listed per game folder so that a player can find, copy and restore
// them. The list lives outside the game folder (which may be read-only) under the player's
// state folder, one line per file: kind, a tab, the absolute path.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "player/player.h"

namespace vorane::player {
namespace {

std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : bytes) h = (h ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ull;
  return h;
}

std::optional<SaveKind> kind_named(std::string_view name) {
  for (SaveKind k : {SaveKind::system_file, SaveKind::ini, SaveKind::stream, SaveKind::settings})
    if (name == save_kind_name(k)) return k;
  return std::nullopt;
}

bool inside_folder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace

const char* save_kind_name(SaveKind kind) {
  switch (kind) {
    case SaveKind::system_file: return "save";
    case SaveKind::ini: return "ini";
    case SaveKind::stream: return "file";
    default: return "settings";
  }
}

std::string manifest_path(const std::string& game_dir) {
  const std::string folder = without_trailing_slash(game_dir);
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  const std::string root = state && *state == '/' ? state : std::string(home && *home ? home : "/tmp") + "/.local/state";
  std::string name = std::filesystem::path(folder).filename().string();
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  char hash[20];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(folder)));
  return root + "/vorane/saves/" + name + "-" + hash + ".list";
}

SaveManifest::SaveManifest(std::string game_dir)
    : game_dir_(without_trailing_slash(std::move(game_dir))), list_path_(manifest_path(game_dir_)) {
  std::ifstream in(list_path_);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    if (const std::optional<SaveKind> kind = kind_named(std::string_view(line).substr(0, tab)))
      entries_.push_back({*kind, line.substr(tab + 1)});
  }
}

void SaveManifest::note(SaveKind kind, const std::string& path) {
  // Stream files inside the game folder are the game's own data, not the player's; a path with
  // a line break cannot be listed.
  if (path.empty() || path[0] != '/' || path.find('\n') != std::string::npos) return;
  if (kind == SaveKind::stream && inside_folder(path, game_dir_)) return;
  std::lock_guard lock(mutex_);
  for (const SaveEntry& e : entries_)
    if (e.path == path) return;
  entries_.push_back({kind, path});
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(list_path_).parent_path(), error);
  const int fd = ::open(list_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string line = std::string(save_kind_name(kind)) + "\t" + path + "\n";
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

std::vector<SaveEntry> read_manifest(const std::string& game_dir) {
  SaveManifest manifest(game_dir);
  std::vector<SaveEntry> existing;
  for (const SaveEntry& e : manifest.entries()) {
    std::error_code error;
    if (std::filesystem::is_regular_file(e.path, error)) existing.push_back(e);
  }
  return existing;
}

}  // namespace vorane::player
