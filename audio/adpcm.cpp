// Microsoft ADPCM: blocks that each start over from a header per channel, then 4-bit codes.
// The header is laid out field by field across the channels: predictor index bytes, then the
// 16-bit deltas, then the newer samples, then the older ones. The older sample is played
// first. Codes follow high nibble first; in stereo they alternate left, right.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "audio/sound_files.h"

namespace vorane::audio {
namespace {

// How the step (delta) grows or shrinks after each code, 8.8 fixed point.
constexpr std::int32_t kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                          768, 614, 512, 409, 307, 230, 230, 230};
constexpr std::int32_t kMinDelta = 16;
// Keeps delta × 768 inside 32 bits; real encoders never come near it.
constexpr std::int32_t kMaxDelta = std::numeric_limits<std::int32_t>::max() / 768;

std::int16_t read16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

struct Channel {
  std::int32_t c1 = 0, c2 = 0;
  std::int32_t delta = 0;
  std::int32_t sample1 = 0;  // newer
  std::int32_t sample2 = 0;  // older

  std::int16_t next(unsigned code) {
    // 64-bit: two 16-bit samples times two 16-bit weights can pass 31 bits.
    const std::int64_t predicted = (std::int64_t{sample1} * c1 + std::int64_t{sample2} * c2) >> 8;
    const std::int32_t signed_code = static_cast<std::int32_t>(code) - ((code & 8) << 1);
    const std::int64_t value = std::clamp<std::int64_t>(predicted + std::int64_t{signed_code} * delta,
                                                        std::numeric_limits<std::int16_t>::min(),
                                                        std::numeric_limits<std::int16_t>::max());
    delta = std::clamp((delta * kAdaptation[code]) >> 8, kMinDelta, kMaxDelta);
    sample2 = sample1;
    sample1 = static_cast<std::int32_t>(value);
    return static_cast<std::int16_t>(value);
  }
};

}  // namespace

void decode_adpcm_block(std::span<const std::uint8_t> block, int channels, int samples_per_block,
                        std::span<const AdpcmCoefficient> coefficients, std::int16_t* out) {
  Channel state[2];
  const std::uint8_t* p = block.data();
  for (int ch = 0; ch < channels; ++ch) {
    std::size_t index = p[ch];
    if (index >= coefficients.size()) index = 0;  // as sox reads a damaged block
    state[ch].c1 = coefficients[index].c1;
    state[ch].c2 = coefficients[index].c2;
    // The delta is signed: a negative one scales the first code, then adapts up to the minimum.
    state[ch].delta = read16(p + channels + 2 * ch);
    state[ch].sample1 = read16(p + 3 * channels + 2 * ch);
    state[ch].sample2 = read16(p + 5 * channels + 2 * ch);
  }
  const std::uint8_t* codes = p + 7 * channels;

  const int header_samples = std::min(samples_per_block, 2);
  for (int ch = 0; ch < channels; ++ch) {
    out[ch] = static_cast<std::int16_t>(state[ch].sample2);
    if (header_samples == 2) out[channels + ch] = static_cast<std::int16_t>(state[ch].sample1);
  }
  const std::size_t code_count = static_cast<std::size_t>(samples_per_block - header_samples) * channels;
  std::int16_t* o = out + header_samples * channels;
  for (std::size_t n = 0; n < code_count; ++n) {
    const std::uint8_t byte = codes[n / 2];
    const unsigned code = (n & 1) ? (byte & 0x0F) : (byte >> 4);
    o[n] = state[n % channels].next(code);
  }
}

}  // namespace vorane::audio
