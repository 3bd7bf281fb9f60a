// Ogg Vorbis reading over arbitrary bytes through vorbisfile and our memory callbacks: a file
// that opens has a playable format, reads end (holes, bad links and all) with zeros after the
// real data, and seeking anywhere leaves it readable. The input is the file image.
// Seeds (corpus/ogg) are oggenc's at -q -1 from sox sines: 400 samples mono 8 kHz with
// `-c COMMENT=loop`, 300 samples stereo 11025 Hz, and the two concatenated into a chain.
#include <algorithm>
#include <vector>

#include "audio/audio.h"
#include "fuzz_input.h"

namespace {

using namespace vorane;

// Bounds a run: a few kilobytes of pages can claim minutes of samples.
constexpr std::uint64_t kMostDecoded = 8u << 20;

std::size_t read_checked(audio::SoundFile& file, std::size_t request) {
  std::vector<std::uint8_t> out(request, 0x5A);
  const std::size_t got = file.read(out);
  fuzzing::check(got <= request);
  for (std::size_t i = got; i < request; ++i) fuzzing::check(out[i] == 0);
  return got;
}

}  // namespace

// libvorbisfile 1.3.7 leaks a link's serial number list (and at times its headers) when a
// later link of a damaged chained file fails to open during ov_open_callbacks (upstream
// xiph/vorbis issue 125). It is the library's own and cannot be freed from outside; the audio
// tests, run under the same sanitizer without this, still catch a missing ov_clear of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<audio::SoundFile> file = audio::SoundFile::open({data, data + size});
  if (!file) return 0;
  if (file->kind() != audio::SoundFile::Kind::ogg) return 0;
  const audio::PcmFormat format = file->format();
  fuzzing::check(format.channels == 1 || format.channels == 2);
  fuzzing::check(format.bits == 16 && format.rate > 0);
  if (std::optional<std::string> comment = file->comment()) fuzzing::check(comment->size() < size);
  // Totals stay small enough for the callers' sums: at most 2^40 samples.
  fuzzing::check(file->total_samples() <= (std::uint64_t{1} << 40));
  fuzzing::check(file->decoded_bytes() == file->total_samples() * 2 * static_cast<std::uint64_t>(format.channels));
  fuzzing::check(file->length_ms() == file->total_samples() * 1000 / static_cast<std::uint64_t>(format.rate));

  fuzzing::Input input(data + size - std::min<std::size_t>(size, 16), std::min<std::size_t>(size, 16));
  const std::size_t pieces[] = {1, 3, 4, 4093, 65536};
  std::uint64_t read = 0;
  for (std::size_t got = 1; got > 0 && read < kMostDecoded;) {
    const std::size_t request = pieces[input.byte() % std::size(pieces)];
    got = read_checked(*file, request);
    read += got;
  }

  for (int i = 0; i < 2; ++i) {
    const std::uint64_t total = file->total_samples();
    const std::uint64_t sample = input.byte() & 1 ? input.word() : total == 0 ? 0 : input.word() % total;
    if (file->seek_sample(sample)) read_checked(*file, 1 + input.byte() * 53);
  }
  return 0;
}
