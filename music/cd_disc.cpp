// The emulated disc: a folder whose files trackNN.wav, .flac or .ogg are the audio tracks. The
// table is read whole each time a disc goes in; libsndfile tells whether a file is audio and
// how long it is.
#include <dirent.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "music/music.h"

namespace vorane::music {
namespace {

constexpr int kMaxTracks = 99;

// Which track a name stands for ("track07.FLAC" → 7) and how much its extension is preferred
// (wav, flac, ogg; lower wins); 0 when it is no track file.
int track_number(const char* name, int* preference) {
  static const char* const kExtensions[] = {".wav", ".flac", ".ogg"};
  if (strncasecmp(name, "track", 5) != 0 || !std::isdigit(static_cast<unsigned char>(name[5])) ||
      !std::isdigit(static_cast<unsigned char>(name[6])))
    return 0;
  for (int i = 0; i < 3; ++i)
    if (strcasecmp(name + 7, kExtensions[i]) == 0) {
      *preference = i;
      return (name[5] - '0') * 10 + (name[6] - '0');
    }
  return 0;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Disc read_disc(const std::string& folder) {
  Disc disc;
  DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (!dir) return disc;
  std::string paths[kMaxTracks + 1];
  int preferences[kMaxTracks + 1];
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    int preference = 0;
    const int n = track_number(entry->d_name, &preference);
    if (n < 1 || n > kMaxTracks) continue;
    if (paths[n].empty() || preference < preferences[n] ||
        (preference == preferences[n] && std::strcmp(entry->d_name, paths[n].c_str() + folder.size() + 1) < 0)) {
      paths[n] = folder + "/" + entry->d_name;
      preferences[n] = preference;
    }
    count = std::max(count, n);
  }
  ::closedir(dir);
  disc.tracks.resize(static_cast<std::size_t>(count));
  for (int n = 1; n <= count; ++n) {
    if (paths[n].empty()) continue;  // a data track
    SF_INFO info{};
    SNDFILE* file = sf_open(paths[n].c_str(), SFM_READ, &info);
    if (!file) continue;
    sf_close(file);
    if (info.channels < 1 || info.channels > 2 || info.samplerate < 1 || info.samplerate > 1000000 || info.frames < 0)
      continue;
    CdTrack& track = disc.tracks[static_cast<std::size_t>(n - 1)];
    track.audio = true;
    track.seconds = static_cast<std::uint32_t>(std::min<sf_count_t>(info.frames / info.samplerate, INT32_MAX));
    track.path = paths[n];
  }
  return disc;
}

std::string find_disc_folder(const std::string& cd_root, const std::string& game_dir) {
  for (const std::string& base : {cd_root, game_dir}) {
    if (base.empty()) continue;
    const std::string prefix = base.back() == '/' ? base : base + "/";
    if (is_directory(prefix + "cdda")) return prefix + "cdda";
    // Any letter case, as the game's other paths.
    DIR* dir = ::opendir(base.c_str());
    if (!dir) continue;
    std::string found;
    while (const dirent* entry = ::readdir(dir))
      if (strcasecmp(entry->d_name, "cdda") == 0 && is_directory(prefix + entry->d_name)) {
        found = prefix + entry->d_name;
        break;
      }
    ::closedir(dir);
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace vorane::music
