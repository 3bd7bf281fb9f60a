// The screenshot key's pictures: where they go, what they are called, which key takes them.
// The PNG is written on a thread of its own from a copy of the screen, so the game goes on.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "display/display.h"
#include "platform/platform.h"
#include "player/player.h"

namespace vorane::player {
namespace {

std::string home_folder() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/tmp";
}

// XDG_PICTURES_DIR from user-dirs.dirs: a line XDG_PICTURES_DIR="$HOME/…" or "/…".
std::string pictures_from_user_dirs() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset, so the file is read from HOME/.config.
  const std::string file = (config && *config ? std::string(config) : home_folder() + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=\"";
    // The length check skips a line that is only the key with its opening quote, whose last quote
    // would be that same quote and whose value length would go below zero.
    if (!line.starts_with(kKey) || line.size() < kKey.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    // "$HOME" is five characters, so "$HOME/Pictures" becomes the home folder plus "/Pictures"; a
    // value still not absolute is skipped and the search goes on.
    if (value.starts_with("$HOME")) value = home_folder() + value.substr(5);
    if (value.starts_with("/")) return value;
  }
  return {};
}

// Detached writer threads started but not yet finished; only wait_for_screenshots reads it.
std::atomic<int> writes_in_flight{0};

}  // namespace

// A configured folder is used as given; otherwise an absolute XDG_PICTURES_DIR, then
// user-dirs.dirs, then HOME/Pictures, each with "/Vorane" added.
std::string screenshot_folder(const std::string& configured) {
  if (!configured.empty()) return configured;
  const char* env = std::getenv("XDG_PICTURES_DIR");
  std::string pictures = env && *env == '/' ? env : pictures_from_user_dirs();
  if (pictures.empty()) pictures = home_folder() + "/Pictures";
  return pictures + "/Vorane";
}

std::string screenshot_name(std::string_view game, std::chrono::system_clock::time_point when) {
  std::string name;
  // Path separators, control characters and colons become underscores, so "a/b:c" gives "a_b_c".
  for (char c : game) name += (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == ':') ? '_' : c;
  if (name.empty() || name == "." || name == "..") name = "vorane";
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[48];
  // The name ends "-YYYYMMDD-HHMMSS-mmm.png" in local time, so two shots in the same second still
  // differ by their milliseconds.
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d-%03d.png", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
  return name + stamp;
}

std::optional<int> screenshot_scancode(std::string_view name) {
  // 0 stands for no screenshot key, which is distinct from nullopt for a name that is not
  // understood.
  if (name.empty() || platform::equal_ignoring_ascii_case(name, "none")) return 0;
  // Function keys by USB HID usage: F1–F12 from 0x3A, F13–F24 from 0x68.
  if ((name[0] == 'F' || name[0] == 'f') && name.size() <= 3) {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // "F5" gives 0x3A + 4 = 0x3E and "F13" gives 0x68; "F0", "F25" and a bare "F" are refused.
    if (n >= 1 && n <= 12) return 0x3A + n - 1;
    if (n >= 13 && n <= 24) return 0x68 + n - 13;
    return std::nullopt;
  }
  static constexpr std::pair<std::string_view, int> kKeys[] = {
      {"PrintScreen", 0x46}, {"ScrollLock", 0x47}, {"Pause", 0x48}, {"Insert", 0x49}};
  for (const auto& [key, code] : kKeys)
    if (platform::equal_ignoring_ascii_case(name, key)) return code;
  return std::nullopt;
}

void save_screenshot_async(std::vector<std::uint8_t> texels, int pitch, int width, int height, std::string folder,
                           std::string name, std::function<void(const std::string&)> done) {
  // Counted before the thread starts, so a wait that begins right after this call already sees it.
  ++writes_in_flight;
  std::thread([texels = std::move(texels), pitch, width, height, folder = std::move(folder), name = std::move(name),
               done = std::move(done)] {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = folder + "/" + name;
    const bool ok = !error && display::write_screenshot(path, texels.data(), pitch, width, height);
    if (ok) std::fprintf(stderr, "vorane: screenshot saved as %s\n", path.c_str());
    else std::fprintf(stderr, "vorane: cannot save the screenshot %s\n", path.c_str());
    // The callback runs on the writer thread and gets an empty path when the write failed.
    if (done) done(ok ? path : std::string());
    --writes_in_flight;
  }).detach();
}

// The run's end waits this long for pictures still being written.
void wait_for_screenshots() {
  // At most 300 waits of 10 ms, about three seconds; after that it returns while writes may still
  // run.
  for (int i = 0; i < 300 && writes_in_flight.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace vorane::player
