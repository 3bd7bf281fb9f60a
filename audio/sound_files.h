// The sound file readers behind SoundFile::open, and the Microsoft ADPCM block decoder the WAV
// reader shares with the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/audio.h"

namespace vorane::audio {

// RIFF WAVE, PCM or Microsoft ADPCM; null for anything else.
std::unique_ptr<SoundFile> open_wav(std::vector<std::uint8_t> image);
// Ogg Vorbis through vorbisfile over the image in memory; null when vorbisfile refuses it.
std::unique_ptr<SoundFile> open_ogg(std::vector<std::uint8_t> image);

// Microsoft ADPCM predictor pair, 8.8 fixed point.
struct AdpcmCoefficient {
  std::int16_t c1 = 0;  // weight of the newer sample
  std::int16_t c2 = 0;  // weight of the older sample
};

// The most samples per channel a block of `block_align` bytes holds: two from the header,
// two per byte of nibbles shared among the channels. Negative when not even the headers fit.
constexpr std::int64_t adpcm_max_samples_per_block(std::int64_t block_align, std::int64_t channels) {
  return (block_align - 7 * channels) * 8 / (4 * channels) + 2;
}

// Decodes one whole block (`channels` 1 or 2, `samples_per_block` within what the block holds,
// `coefficients` not empty) into samples_per_block × channels interleaved samples at `out`.
void decode_adpcm_block(std::span<const std::uint8_t> block, int channels, int samples_per_block,
                        std::span<const AdpcmCoefficient> coefficients, std::int16_t* out);

}  // namespace vorane::audio
