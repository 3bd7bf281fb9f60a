// WAV reading over arbitrary bytes: a file that opens has a playable format, decodes to exactly
// decoded_bytes() however it is read in pieces, fills past the end with silence, and reads
// again from any position. The input is the file image; the piece sizes come from its bytes.
// Seeds (corpus/wav) are sox's: `sox -r 8000 -c 1 -n -b 8 pcm8-mono.wav synth 40s sine 500`,
// the same at 11025 Hz stereo 16-bit for 30 samples, and 700 (mono) and 300 (stereo) samples
// at 8 kHz passed through `sox in.wav -e ms-adpcm out.wav`: two 256-byte blocks each.
#include <algorithm>
#include <vector>

#include "audio/audio.h"
#include "fuzz_input.h"

namespace {

using namespace vorane;

// Reads `request` bytes and checks the count and the silence after the real data.
std::size_t read_checked(audio::SoundFile& file, std::size_t request, std::uint8_t silence) {
  std::vector<std::uint8_t> out(request, 0x5A);
  const std::size_t got = file.read(out);
  fuzzing::check(got <= request);
  for (std::size_t i = got; i < request; ++i) fuzzing::check(out[i] == silence);
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<audio::SoundFile> file = audio::SoundFile::open({data, data + size});
  if (!file) return 0;
  const audio::PcmFormat format = file->format();
  fuzzing::check(format.channels == 1 || format.channels == 2);
  fuzzing::check(format.bits == 8 || format.bits == 16);
  fuzzing::check(format.rate > 0);
  fuzzing::check(file->kind() != audio::SoundFile::Kind::ogg);
  const std::uint64_t total = file->decoded_bytes();
  // PCM is the data itself; an ADPCM block of B bytes decodes to at most 4B - 24c bytes.
  fuzzing::check(total <= std::uint64_t{size} * (file->kind() == audio::SoundFile::Kind::pcm ? 1 : 4));
  const std::uint8_t silence = format.bits == 8 ? 128 : 0;

  // The piece sizes and the later positions are taken from the end of the image, which is
  // mostly sample data and so changes them without breaking the header.
  fuzzing::Input input(data + size - std::min<std::size_t>(size, 16), std::min<std::size_t>(size, 16));
  const std::size_t pieces[] = {1, 2, 3, 509, 4093};
  std::uint64_t read = 0;
  for (std::size_t got = 1; got > 0;) {
    const std::size_t request = pieces[input.byte() % std::size(pieces)];
    got = read_checked(*file, request, silence);
    fuzzing::check(got == std::min<std::uint64_t>(request, total - read));
    read += got;
  }
  fuzzing::check(read == total);

  for (int i = 0; i < 3; ++i) {
    const std::uint64_t position = total == 0 ? input.byte() : input.word() % (total + 8);
    file->set_read_position(position);
    const std::size_t request = 1 + input.byte() * 37;
    const std::size_t got = read_checked(*file, request, silence);
    fuzzing::check(got == (position >= total ? 0 : std::min<std::uint64_t>(request, total - position)));
  }
  return 0;
}
