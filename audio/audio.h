// audio — sound slots on our own mixer: WAV (PCM and Microsoft ADPCM) and Ogg Vorbis files,
// static sounds and streams, volume, pan, rate and the eight effects, mixed into an audio-out
// device (the window system's, a null sink paced in real time, or memory for tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorane::audio {

// ---- units.cpp: the scripts' units and the device's --------------------------------------
// The device speaks hundredths of a decibel: level 0 is full volume, -10000 silence; a pan
// level above 0 attenuates the left channel by that much, below 0 the right one. Each
// conversion runs in single precision, as the scripts have always seen it (volume 50 is
// level -1000 and reads back 50; pan 50 is level 1000 and reads back 49).
constexpr std::int32_t kSilentLevel = -10000;
// Volume 0..100 (clamped) to a level: -10000 at or below 0.2 %, else trunc(log10(v/100) × 3322).
std::int32_t volume_to_level(std::int32_t volume);
// A level back to volume 0..100: trunc(100 × 10^(level/3322)); 0 at or below -10000.
std::int32_t level_to_volume(std::int32_t level);
// Pan -100..100 (clamped) to a pan level: the level of volume 100 - |pan|, negated for a pan
// to the right.
std::int32_t pan_to_level(std::int32_t pan);
// A pan level back to -100..100: trunc((1 - 10^(-|level|/3322)) × 100) with the level's sign.
std::int32_t level_to_pan(std::int32_t level);
// Linear gain of a level: 10^(level/2000); 0 for -10000. Single precision.
float level_gain(std::int32_t level);
// A script's frequency: 0 stays 0 (the buffer's own rate), others are clamped to 100..100000 Hz.
std::int32_t clamp_frequency(std::int32_t hz);

// ---- sound_file.cpp, wav.cpp, adpcm.cpp, ogg.cpp: sound files in memory, decoded reading -----
// The samples a file decodes to: PCM's own (8-bit unsigned or 16-bit signed little-endian),
// 16-bit signed little-endian for Microsoft ADPCM and Ogg Vorbis. Interleaved frames.
struct PcmFormat {
  int channels = 0;     // 1 or 2
  int rate = 0;         // frames per second
  int bits = 0;         // 8 or 16
  int block_align() const { return channels * bits / 8; }  // bytes per frame
  std::uint32_t bytes_per_second() const { return static_cast<std::uint32_t>(rate) * static_cast<std::uint32_t>(block_align()); }
};

class SoundFile {
 public:
  enum class Kind { pcm, adpcm, ogg };
  // Parses a whole file image: "OggS" opens Ogg Vorbis, anything else must be RIFF WAVE with
  // format tag 1 (PCM, 8 or 16 bits) or 2 (Microsoft ADPCM), one or two channels. Null, with
  // no message, for anything else or a damaged header.
  static std::unique_ptr<SoundFile> open(std::vector<std::uint8_t> image);
  virtual ~SoundFile() = default;

  virtual Kind kind() const = 0;
  virtual PcmFormat format() const = 0;
  // Bytes the whole file decodes to: PCM, the data size; ADPCM, whole blocks × decoded bytes
  // per block; Ogg, channels × 2 × total samples.
  virtual std::uint64_t decoded_bytes() const = 0;
  // Length in milliseconds, 64-bit: Ogg total samples × 1000 / rate; PCM frames × 1000 / rate;
  // ADPCM whole blocks × samples per block × 1000 / rate.
  virtual std::uint64_t length_ms() const = 0;
  // Ogg: total samples of the first logical stream (0 when the decoder cannot tell).
  virtual std::uint64_t total_samples() const { return 0; }
  // Decodes from the read position into `out`, fills the rest with silence (128 for 8-bit
  // PCM, 0 otherwise) and returns the bytes of real data (without the fill).
  virtual std::size_t read(std::span<std::uint8_t> out) = 0;
  // WAV: the next read starts at decoded byte `bytes`; the ADPCM block state is cleared.
  virtual void set_read_position(std::uint64_t bytes) { (void)bytes; }
  // Ogg: the decoder seeks to frame `sample`; false when it cannot.
  virtual bool seek_sample(std::uint64_t sample) { (void)sample; return false; }
  // Ogg: the rest of the first user comment that begins "COMMENT="; nullopt otherwise.
  virtual std::optional<std::string> comment() const { return std::nullopt; }
};

}  // namespace vorane::audio
