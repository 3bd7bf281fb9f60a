// Which reader a file image goes to: an Ogg page's capture pattern at the start, else RIFF.
#include <cstring>

#include "audio/audio.h"
#include "audio/sound_files.h"

namespace vorane::audio {

std::unique_ptr<SoundFile> SoundFile::open(std::vector<std::uint8_t> image) {
  if (image.size() >= 4 && std::memcmp(image.data(), "OggS", 4) == 0) return open_ogg(std::move(image));
  return open_wav(std::move(image));
}

}  // namespace vorane::audio
