// audio — sound slots on our own mixer: WAV (PCM and Microsoft ADPCM) and Ogg Vorbis files,
// static sounds and streams, volume, pan, rate and the eight effects, mixed into an audio-out
// device (the window system's, a null sink paced in real time, or memory for tests).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vm/vm.h"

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
  // Ogg: total samples of the links that play (up to a change of channels or rate); 0 when the
  // decoder cannot tell, or past 2^40.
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

// ---- mixer.cpp, voices.cpp: sound buffers, streamed voices and the mix --------------------
// The mix is 48 kHz stereo float. Each playing buffer's frames run through its effects at the
// buffer's own rate, are resampled (linear, 32.32 fixed-point position, the loop's end joined
// to its start) to the output rate, scaled by volume and pan, summed, then scaled by the
// master volume and pan and clipped to [-1, 1].
constexpr int kOutputRate = 48000;
constexpr int kOutputChannels = 2;

// An effect in a buffer's chain: works in place on interleaved float frames at the buffer's
// rate and channel count.
class Effect {
 public:
  virtual ~Effect() = default;
  virtual void process(float* frames, std::size_t count, int channels) = 0;
};

class Mixer;

// A stream the mixer pulls on the audio thread (music, CD audio, a video's sound).
class VoiceSource {
 public:
  virtual ~VoiceSource() = default;
  // Writes up to `frames` interleaved stereo float frames at the voice's rate and returns how
  // many it wrote; fewer means nothing more is ready now (the rest of the block is silence).
  virtual std::size_t read(float* stereo, std::size_t frames) = 0;
};
enum class VoiceKind { music, cd, video };  // the master volume scales slots and music only

// A streamed voice of the mix: its source is read at the voice's own rate, resampled to the
// output rate (straight through when they are equal), scaled by the voice's gain and summed.
// It has its own gain and pause, apart from the sound buffers. A new voice plays at once (gain
// 1, not paused). Owned by the caller; destroying it detaches it from the mixer, after which
// its source is never read again. Never destroy a voice or call discard_queued while holding
// a lock that the source's read takes (the mixer reads under its voice lock).
class Voice {
 public:
  ~Voice();
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  // Linear gain (1 = as the source gives it); negative or NaN is 0.
  void set_gain(float linear);
  float gain() const { return gain_.load(); }
  // A paused voice is not read: its source and its played frames stand still.
  void set_paused(bool paused);
  bool paused() const { return paused_.load(); }
  // Frames at the voice's rate actually mixed while not paused (a source that ran dry adds
  // nothing for the silence).
  std::uint64_t played_frames() const { return played_.load(); }
  int rate() const { return rate_; }
  VoiceKind kind() const { return kind_; }
  // Forgets the frames read from the source but not yet heard (at most a few, when the rates
  // differ), so that the next frame mixed is the source's next one: a seek or a restart.
  void discard_queued();

 private:
  friend class Mixer;
  Voice(Mixer& mixer, VoiceSource& source, int rate, VoiceKind kind);

  Mixer& mixer_;
  VoiceSource& source_;
  const int rate_;
  const VoiceKind kind_;
  std::atomic<float> gain_{1.0f};
  std::atomic<bool> paused_{false};
  std::atomic<std::uint64_t> played_{0};
  // The audio thread's, under the mixer's voice lock: frames read and not yet passed, and the
  // position between the first two of them, 0.32 fixed point.
  std::vector<float> queued_;
  std::uint32_t fraction_ = 0;
};

// The eight effects, in chain order, and the bytes of each one's parameter record.
enum EffectKind { kChorus, kCompressor, kDistortion, kEcho, kFlanger, kGargle, kParamEq, kReverb, kEffectCount };
constexpr std::size_t kEffectRecordSizes[kEffectCount] = {28, 24, 20, 20, 28, 8, 12, 16};

// A buffer of samples in its own format (8-bit unsigned or 16-bit signed PCM), played by the
// mixer. Every call is safe from any thread; the mix sees each change whole.
class SoundBuffer {
 public:
  const PcmFormat& format() const { return format_; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
  bool global_focus() const { return global_focus_; }

  // Copies `data` into the buffer at byte `offset` (cut at the buffer's end).
  void write(std::uint32_t offset, std::span<const std::uint8_t> data);
  // Plays from the play cursor; looping wraps at the end, otherwise the buffer stops there
  // and its cursor returns to 0.
  void play(bool looping);
  // Stops, keeping the cursor.
  void stop();
  bool playing() const;
  // Byte offset of the frame being heard, a whole frame.
  std::uint32_t play_cursor() const;
  void set_play_cursor(std::uint32_t offset);
  // Hundredths of a decibel: volume 0 … -10000; pan -10000 (right only) … 10000 (left only).
  void set_volume_level(std::int32_t level);
  std::int32_t volume_level() const;
  void set_pan_level(std::int32_t level);
  std::int32_t pan_level() const;
  // Frames per second; 0 plays at the format's own rate. frequency() reports the rate in use.
  void set_frequency(std::int32_t hz);
  std::int32_t frequency() const;
  // The effects, replaced whole (empty: none); their state starts afresh.
  void set_effects(std::vector<std::unique_ptr<Effect>> chain);

 private:
  friend class Mixer;
  SoundBuffer(Mixer& mixer, const PcmFormat& format, std::uint32_t bytes, bool global_focus);

  Mixer& mixer_;
  const PcmFormat format_;
  const bool global_focus_;
  std::vector<std::uint8_t> bytes_;
  // The rest is guarded by the mixer's lock.
  bool playing_ = false;
  bool looping_ = false;
  std::uint32_t frames_ = 0;     // whole frames in the buffer
  std::uint32_t heard_ = 0;      // frame index of `a` below
  std::uint32_t next_ = 0;       // frame index of the next frame to read after `b`
  std::uint32_t fraction_ = 0;   // position between a and b, 0.32 fixed point
  bool primed_ = false;          // a and b hold frames
  float a_[2] = {}, b_[2] = {};
  std::int32_t volume_ = 0, pan_ = 0, frequency_ = 0;
  std::vector<std::unique_ptr<Effect>> effects_;
};

class Mixer {
 public:
  explicit Mixer(int output_rate = kOutputRate);
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // A silent, stopped buffer of `bytes` (rounded down to whole frames in the mix); null when
  // the format is not one the mixer plays (1–2 channels, 8 or 16 bits, rate 1–1000000) or the
  // size is 0.
  std::shared_ptr<SoundBuffer> create_buffer(const PcmFormat& format, std::uint32_t bytes, bool global_focus);
  // The mixer forgets the buffer: it is no longer heard (the caller's pointer stays valid).
  void release(const std::shared_ptr<SoundBuffer>& buffer);
  // A voice reading `source` at `rate` frames per second (1..1000000; null otherwise). The
  // voice must be destroyed before the mixer, the source after the voice.
  std::unique_ptr<Voice> open_voice(VoiceSource& source, int rate, VoiceKind kind);

  // The primary buffer's volume and pan levels.
  void set_master_volume_level(std::int32_t level);
  std::int32_t master_volume_level() const;
  void set_master_pan_level(std::int32_t level);
  std::int32_t master_pan_level() const;
  // While the application is inactive, buffers without global focus are silent (their cursors run).
  void set_application_active(bool active);

  // Mixes `frames` stereo frames into `out` (interleaved float), moving every playing buffer on.
  void render(float* out, std::size_t frames);
  // True while some buffer plays or some voice is not paused (a device may sleep otherwise).
  bool busy() const;
  // Blocks until busy() or wake_waiters is called; false when woken without work.
  bool wait_until_busy();
  void wake_waiters();

  int output_rate() const { return output_rate_; }

 private:
  friend class SoundBuffer;
  friend class Voice;
  bool any_playing() const;  // under the lock
  void mix_buffer(SoundBuffer& buffer, float* out, std::size_t frames);
  void buffer_started();
  void mix_voice(Voice& voice, float* out, std::size_t frames);  // under the voice lock

  const int output_rate_;
  mutable std::mutex mutex_;
  std::condition_variable started_;
  bool woken_ = false;
  std::vector<std::shared_ptr<SoundBuffer>> buffers_;
  std::int32_t master_volume_ = 0, master_pan_ = 0;
  bool application_active_ = true;
  std::vector<float> source_;  // scratch: one block of source frames
  // The voices, apart from the buffers so that a slow source never holds up a buffer's change.
  std::mutex voices_mutex_;
  std::vector<Voice*> voices_;
  std::vector<float> voice_scratch_;   // one block at the output rate
  std::atomic<int> unpaused_voices_{0};
};

// ---- effects.cpp: the eight effects ------------------------------------------------------------
// An effect for a buffer of `format`, set from its parameter record (the published layouts,
// little-endian). A record holding a value out of range (NaN, infinity, outside the published
// limits) leaves that effect at its defaults.
std::unique_ptr<Effect> make_effect(int kind, std::span<const std::uint8_t> record, const PcmFormat& format);

// ---- devices.cpp: where the mix goes --------------------------------------------------------
// An audio output pulls the mix while it exists; destroying it stops the pulling.
class AudioOut {
 public:
  virtual ~AudioOut() = default;
};
// Pulls the mix in real time and drops it, so that sounds play and end as they would in a
// window (headless runs). It sleeps while no buffer plays.
std::unique_ptr<AudioOut> start_null_sink(Mixer& mixer);
// Nothing pulls the mix by itself: render() hands the next frames over (tests and tools).
class OfflineOut final : public AudioOut {
 public:
  explicit OfflineOut(Mixer& mixer) : mixer_(mixer) {}
  // The next `frames` stereo frames, interleaved.
  std::vector<float> render(std::size_t frames);

 private:
  Mixer& mixer_;
};

// ---- sound_slots.cpp: the 64 sound slots --------------------------------------------------------
// Every operation runs on the window thread and answers what its built-in returns. A slot
// outside 0..63 answers 0 (slot -1 means all of them where a built-in says so).
constexpr int kSoundSlots = 64;
struct SoundOptions {
  bool stream_threads = true;  // false: streams refill only when poll_stream is called (tests)
};
// The layer on `output`, pulling from mixer(); null: no device (loads fail, the rest answers
// as for empty slots).
void start_sound(std::unique_ptr<AudioOut> output, const SoundOptions& options = {});
// Frees every slot (stream threads joined first) and drops the output.
void stop_sound();
Mixer& mixer();
// The live GlobalSound value: buffers created while it is 0 fall silent in the background.
void set_global_sound(int value);
// The background switch: every slot paused, and replayed (as snd_pause and snd_replay).
void pause_all_sounds();
void resume_all_sounds();

std::uint32_t sound_load(int slot, std::string_view name, bool stream);
std::uint32_t sound_free(int slot);
std::uint32_t sound_play(int slot, bool looping);
std::uint32_t sound_stop(int slot);
std::uint32_t sound_pause(int slot);
std::uint32_t sound_replay(int slot);
std::uint32_t sound_set_volume(int slot, std::int32_t volume);  // slot -1: the master volume
std::int32_t sound_volume(int slot);
std::uint32_t sound_set_pan(int slot, std::int32_t pan);        // slot -1: the master pan
std::int32_t sound_pan(int slot);
std::uint32_t sound_set_frequency(int slot, std::int32_t hz);   // slot -1: every loaded slot
std::int32_t sound_frequency(int slot);
std::uint32_t sound_playing(int slot);
std::uint32_t sound_set_loop(int slot, std::int32_t ms);
std::uint32_t sound_set_position(int slot, std::int32_t ms);
std::int32_t sound_position(int slot);
std::int32_t sound_length(int slot);
// The Ogg comment, at most 255 bytes; nullopt (the script gets an empty string) otherwise.
std::optional<std::string> sound_comment(int slot);
std::uint32_t sound_set_margin(std::int32_t ms);
// Stores an effect's record (nullopt clears its bit) for the next play; 0 for an empty slot.
std::uint32_t sound_set_effect(int slot, int effect, std::optional<std::span<const std::uint8_t>> record);
// One refill step of a playing stream: the thread's 10-ms poll.
void poll_stream(int slot);

// ---- sound_builtins.cpp: the snd_ built-ins and their main-thread requests --------------------
// Requests 1164–1195: what the window thread runs for each, installed by the shell (none while
// the DirectSound setting is off, so every one answers 0).
constexpr int kSoundRequestCount = 32;
extern const vm::WindowRequest kSoundRequests[kSoundRequestCount];

#define VORANE_SOUND_BUILTIN(name) std::uint32_t bi_##name(vm::Args args);
VORANE_SOUND_BUILTIN(snd_load)
VORANE_SOUND_BUILTIN(snd_loads)
VORANE_SOUND_BUILTIN(snd_free)
VORANE_SOUND_BUILTIN(snd_play)
VORANE_SOUND_BUILTIN(snd_stop)
VORANE_SOUND_BUILTIN(snd_pause)
VORANE_SOUND_BUILTIN(snd_replay)
VORANE_SOUND_BUILTIN(snd_setvol)
VORANE_SOUND_BUILTIN(snd_getvol)
VORANE_SOUND_BUILTIN(snd_setpan)
VORANE_SOUND_BUILTIN(snd_getpan)
VORANE_SOUND_BUILTIN(snd_setfreq)
VORANE_SOUND_BUILTIN(snd_getfreq)
VORANE_SOUND_BUILTIN(snd_isplay)
VORANE_SOUND_BUILTIN(snd_setloop)
VORANE_SOUND_BUILTIN(snd_setpos)
VORANE_SOUND_BUILTIN(snd_getpos)
VORANE_SOUND_BUILTIN(snd_getlen)
VORANE_SOUND_BUILTIN(snd_gettext)
VORANE_SOUND_BUILTIN(snd_setmargin)
VORANE_SOUND_BUILTIN(snd_setchorus)
VORANE_SOUND_BUILTIN(snd_setcompressor)
VORANE_SOUND_BUILTIN(snd_setdistortion)
VORANE_SOUND_BUILTIN(snd_setecho)
VORANE_SOUND_BUILTIN(snd_setflanger)
VORANE_SOUND_BUILTIN(snd_setgargle)
VORANE_SOUND_BUILTIN(snd_setparameq)
VORANE_SOUND_BUILTIN(snd_setreverb)
#undef VORANE_SOUND_BUILTIN

}  // namespace vorane::audio
