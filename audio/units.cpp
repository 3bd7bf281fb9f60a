// Volume, pan and frequency between the scripts' units and hundredths of a decibel. Every step
// is single precision: the figures scripts read back depend on its rounding.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/audio.h"

namespace vorane::audio {
namespace {

constexpr float kLevelsPerDecade = 3322.0f;  // the scripts' scale: 100 × log2(10) × 10, cut

}  // namespace

std::int32_t volume_to_level(std::int32_t volume) {
  const float x = static_cast<float>(std::clamp(volume, 0, 100)) / 100.0f;
  if (x <= 0.002f) return kSilentLevel;
  return static_cast<std::int32_t>(std::log10(x) * kLevelsPerDecade);
}

std::int32_t level_to_volume(std::int32_t level) {
  if (level <= kSilentLevel) return 0;
  const float exponent = static_cast<float>(level) / kLevelsPerDecade;
  return static_cast<std::int32_t>(100.0f * std::pow(10.0f, exponent));
}

std::int32_t pan_to_level(std::int32_t pan) {
  pan = std::clamp(pan, -100, 100);
  const std::int32_t d = volume_to_level(100 - std::abs(pan));
  return pan > 0 ? -d : d;
}

std::int32_t level_to_pan(std::int32_t level) {
  const float exponent = -static_cast<float>(std::abs(level)) / kLevelsPerDecade;
  const auto magnitude = static_cast<std::int32_t>((1.0f - std::pow(10.0f, exponent)) * 100.0f);
  return level < 0 ? -magnitude : magnitude;
}

float level_gain(std::int32_t level) {
  if (level <= kSilentLevel) return 0.0f;
  return std::pow(10.0f, static_cast<float>(level) / 2000.0f);
}

std::int32_t clamp_frequency(std::int32_t hz) { return hz == 0 ? 0 : std::clamp(hz, 100, 100000); }

}  // namespace vorane::audio
