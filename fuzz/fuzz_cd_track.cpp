// A CD track file over arbitrary bytes: written as track01 of a disc folder under each of the
// three names, read into the table (a file libsndfile cannot read as 1–2 channel audio is a data
// track) and, when audio, played for a few blocks with a fade and the repeat mode on. Seeds
// (corpus/cd_track): sox's `sox -n -r 8000 -c 2 t.wav synth 0.05 sine 440` and the same as
// FLAC and Ogg Vorbis.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz_input.h"
#include "music/music.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorane;
  static const std::string folder = std::filesystem::temp_directory_path() / ("vorane-fuzz-cd-" + std::to_string(::getpid()));
  static audio::Mixer mixer;
  std::filesystem::create_directories(folder);
  for (const char* name : {"track01.wav", "track01.flac", "track01.ogg"}) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    music::CdPlayer cd(mixer, folder, nullptr);
    fuzzing::check(cd.disc().count() == 1);
    if (!cd.disc().tracks[0].audio) {
      fuzzing::check(cd.length(1) == 0 && cd.play(1, 0) == 0);
      continue;
    }
    cd.set_repeat(1);
    if (cd.play(1, 100) == 0) continue;
    audio::OfflineOut out(mixer);
    for (int i = 0; i < 4; ++i) {
      out.render(2048);
      cd.serve_events();
      fuzzing::check(cd.position(3) >= 0);
    }
  }
  std::filesystem::remove_all(folder);
  return 0;
}
