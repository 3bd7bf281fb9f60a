// Sound buffers and the mix. A playing buffer is read frame by frame from its cursor, run
// through its effects at its own rate, then resampled to the output rate by linear
// interpolation between two frames, a and b, with the position between them a 0.32 fraction:
// each output frame moves the fraction on by rate / output rate, and each whole step takes
// the next frame (after the last one, a looping buffer's first). Volume and pan scale the
// buffer into the sum; the master volume and pan scale the sum.
#include <algorithm>
#include <cstring>

#include "audio/audio.h"

namespace vorane::audio {
namespace {

constexpr std::size_t kBlockFrames = 256;  // output frames mixed per step of one buffer
// Multiplies the low 32 bits of a 0.32 position into [0, 1): a fraction of 0x80000000 gives 0.5.
constexpr float kFractionScale = 1.0f / 4294967296.0f;  // 0.32 fixed point to float

// Gains of a pan level: a positive level attenuates the left channel, a negative the right.
void pan_gains(std::int32_t pan, float& left, float& right) {
  // Only the side away from the pan is attenuated. A pan of 2000 gives left = level_gain(-2000)
  // and right = 1.0, and a pan of 0 leaves both at 1.0.
  left = pan > 0 ? level_gain(-pan) : 1.0f;
  right = pan < 0 ? level_gain(pan) : 1.0f;
}

// create_buffer refuses any other format, so read_frames and mix_buffer can assume one or two
// channels. That is why a four-float array holds the two primed frames.
bool playable(const PcmFormat& f) {
  return (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16) && f.rate >= 1 && f.rate <= 1000000;
}

// Reads `count` frames from frame `next` on as float, wrapping when looping; past the end of a
// buffer that does not loop, silence.
void read_frames(const std::vector<std::uint8_t>& bytes, std::uint32_t& next, std::uint32_t frames, bool looping,
                 const PcmFormat& f, float* to, std::size_t count) {
  const int channels = f.channels;
  while (count > 0) {
    // create_buffer refuses buffers of zero frames, so a looping wrap always finds at least one
    // frame and the loop ends.
    if (next >= frames) {
      if (!looping) {
        std::fill_n(to, count * static_cast<std::size_t>(channels), 0.0f);
        return;
      }
      next = 0;
    }
    // Each run stops at the buffer's end. With 100 frames, next 90 and count 25, a looping read
    // takes 10 frames, wraps, then takes 15.
    const std::size_t run = std::min<std::size_t>(count, frames - next);
    const std::size_t samples = run * static_cast<std::size_t>(channels);
    if (f.bits == 8) {
      const std::uint8_t* s = bytes.data() + static_cast<std::size_t>(next) * channels;
      // 8-bit samples are unsigned with 128 as zero, so 0 maps to -1.0 and 255 to 0.9921875.
      for (std::size_t i = 0; i < samples; ++i) to[i] = (static_cast<float>(s[i]) - 128.0f) * (1.0f / 128.0f);
    } else {
      const std::uint8_t* s = bytes.data() + static_cast<std::size_t>(next) * channels * 2;
      for (std::size_t i = 0; i < samples; ++i) {
        // 16-bit samples are signed little-endian, assembled low byte first.
        const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(s[2 * i] | (s[2 * i + 1] << 8)));
        to[i] = static_cast<float>(v) * (1.0f / 32768.0f);
      }
    }
    to += samples;
    count -= run;
    next += static_cast<std::uint32_t>(run);
  }
}

}  // namespace

// The bytes start as silence for their width: 128 for 8-bit and 0 for 16-bit. frames_ rounds down,
// so trailing bytes short of a whole frame are never played.
SoundBuffer::SoundBuffer(Mixer& mixer, const PcmFormat& format, std::uint32_t bytes, bool global_focus)
    : mixer_(mixer), format_(format), global_focus_(global_focus), bytes_(bytes, format.bits == 8 ? 128 : 0) {
  frames_ = bytes / static_cast<std::uint32_t>(format.block_align());
}

// Holds the mixer's mutex so a write cannot interleave with a mix step. An offset past the end is
// ignored, and data is cut at the buffer's end.
void SoundBuffer::write(std::uint32_t offset, std::span<const std::uint8_t> data) {
  std::lock_guard lock(mixer_.mutex_);
  if (offset >= bytes_.size()) return;
  const std::size_t count = std::min(data.size(), bytes_.size() - offset);
  std::memcpy(bytes_.data() + offset, data.data(), count);
}

// looping_ is updated even when the buffer is already playing. Otherwise playback resumes from
// heard_, the frame last heard, and clearing primed_ makes mix_buffer reload its two frames from
// there. buffer_started takes mutex_ itself, so it is called after this lock's scope ends.
void SoundBuffer::play(bool looping) {
  {
    std::lock_guard lock(mixer_.mutex_);
    looping_ = looping;
    if (playing_) return;
    playing_ = true;
    primed_ = false;
    next_ = heard_;
    fraction_ = 0;
  }
  mixer_.buffer_started();
}

// heard_ is kept, so a later play resumes where the sound was stopped.
void SoundBuffer::stop() {
  std::lock_guard lock(mixer_.mutex_);
  playing_ = false;
  primed_ = false;
}

bool SoundBuffer::playing() const {
  std::lock_guard lock(mixer_.mutex_);
  return playing_;
}

// The cursor is heard_, not next_: next_ runs ahead by the frames already read into a_, b_ and the
// effects.
std::uint32_t SoundBuffer::play_cursor() const {
  std::lock_guard lock(mixer_.mutex_);
  return heard_ * static_cast<std::uint32_t>(format_.block_align());
}

// The offset rounds down to a whole frame, and one past the last frame goes to 0. Both cursors
// move, and priming restarts from the new frame.
void SoundBuffer::set_play_cursor(std::uint32_t offset) {
  std::lock_guard lock(mixer_.mutex_);
  const std::uint32_t frame = offset / static_cast<std::uint32_t>(format_.block_align());
  heard_ = next_ = frame < frames_ ? frame : 0;
  primed_ = false;
  fraction_ = 0;
}

void SoundBuffer::set_volume_level(std::int32_t level) {
  std::lock_guard lock(mixer_.mutex_);
  // Levels are clamped to kSilentLevel..0, so no level raises a buffer above its own volume.
  volume_ = std::clamp(level, kSilentLevel, 0);
}
std::int32_t SoundBuffer::volume_level() const {
  std::lock_guard lock(mixer_.mutex_);
  return volume_;
}
void SoundBuffer::set_pan_level(std::int32_t level) {
  std::lock_guard lock(mixer_.mutex_);
  pan_ = std::clamp(level, -10000, 10000);
}
std::int32_t SoundBuffer::pan_level() const {
  std::lock_guard lock(mixer_.mutex_);
  return pan_;
}
void SoundBuffer::set_frequency(std::int32_t hz) {
  std::lock_guard lock(mixer_.mutex_);
  // A negative rate becomes 0, which frequency() and mix_buffer read as the format's own rate.
  frequency_ = std::max(hz, 0);
}
std::int32_t SoundBuffer::frequency() const {
  std::lock_guard lock(mixer_.mutex_);
  return frequency_ != 0 ? frequency_ : format_.rate;
}
void SoundBuffer::set_effects(std::vector<std::unique_ptr<Effect>> chain) {
  std::lock_guard lock(mixer_.mutex_);
  // Swapped under the lock, so render never runs a chain that is being replaced.
  effects_ = std::move(chain);
}

Mixer::Mixer(int output_rate) : output_rate_(output_rate) {}
Mixer::~Mixer() = default;

std::shared_ptr<SoundBuffer> Mixer::create_buffer(const PcmFormat& format, std::uint32_t bytes, bool global_focus) {
  // Returns null for a format the mixer cannot play, or for fewer bytes than one frame.
  if (!playable(format) || bytes / static_cast<std::uint32_t>(format.block_align()) == 0) return nullptr;
  std::shared_ptr<SoundBuffer> buffer(new SoundBuffer(*this, format, bytes, global_focus));
  std::lock_guard lock(mutex_);
  // Once listed here, the buffer is mixed by render until release removes it.
  buffers_.push_back(buffer);
  return buffer;
}

void Mixer::release(const std::shared_ptr<SoundBuffer>& buffer) {
  std::lock_guard lock(mutex_);
  // Only removes the mixer's reference; render stops mixing it, while other holders of the pointer
  // keep it alive.
  std::erase(buffers_, buffer);
}

void Mixer::set_master_volume_level(std::int32_t level) {
  std::lock_guard lock(mutex_);
  master_volume_ = std::clamp(level, kSilentLevel, 0);
}
std::int32_t Mixer::master_volume_level() const {
  std::lock_guard lock(mutex_);
  return master_volume_;
}
void Mixer::set_master_pan_level(std::int32_t level) {
  std::lock_guard lock(mutex_);
  master_pan_ = std::clamp(level, -10000, 10000);
}
std::int32_t Mixer::master_pan_level() const {
  std::lock_guard lock(mutex_);
  return master_pan_;
}
void Mixer::set_application_active(bool active) {
  std::lock_guard lock(mutex_);
  application_active_ = active;
}

// Takes no lock of its own: busy and wait_until_busy call it with mutex_ held.
bool Mixer::any_playing() const {
  return std::any_of(buffers_.begin(), buffers_.end(), [](const auto& b) { return b->playing_; });
}

bool Mixer::busy() const {
  // unpaused_voices_ is atomic, so the voice count is checked before taking the lock.
  if (unpaused_voices_.load() > 0) return true;
  std::lock_guard lock(mutex_);
  return any_playing();
}

void Mixer::buffer_started() {
  {
    std::lock_guard lock(mutex_);
    // Setting woken_ under the lock means a waiter cannot miss the notify between checking its
    // predicate and blocking.
    woken_ = true;
  }
  started_.notify_all();
}

void Mixer::wake_waiters() { buffer_started(); }

// Returns on a play or on wake_waiters. woken_ is consumed, and the result says whether there is
// work, so a wake with nothing playing returns false.
bool Mixer::wait_until_busy() {
  std::unique_lock lock(mutex_);
  const auto work = [&] { return any_playing() || unpaused_voices_.load() > 0; };
  started_.wait(lock, [&] { return woken_ || work(); });
  woken_ = false;
  return work();
}

void Mixer::render(float* out, std::size_t frames) {
  // out is interleaved stereo and is cleared first, because every buffer and voice adds into it.
  std::fill_n(out, frames * kOutputChannels, 0.0f);
  float left = 0, right = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& buffer : buffers_)
      if (buffer->playing_) mix_buffer(*buffer, out, frames);
    // The master gains are read under mutex_ but applied later, outside it, while only
    // voices_mutex_ is held.
    pan_gains(master_pan_, left, right);
    const float volume = level_gain(master_volume_);
    left *= volume;
    right *= volume;
  }
  // The master volume and pan scale the buffers and the music; CD audio and video are added
  // after it, each at its own gain only.
  std::lock_guard lock(voices_mutex_);
  for (std::size_t done = 0; done < frames; done += kBlockFrames) {
    const std::size_t n = std::min(kBlockFrames, frames - done);
    float* o = out + 2 * done;
    for (Voice* voice : voices_)
      if (voice->kind_ == VoiceKind::music && !voice->paused_.load()) mix_voice(*voice, o, n);
    // Master gains apply after the music voices and before the others, so only buffers and music
    // carry them.
    for (std::size_t i = 0; i < n; ++i) {
      o[2 * i] *= left;
      o[2 * i + 1] *= right;
    }
    for (Voice* voice : voices_)
      if (voice->kind_ != VoiceKind::music && !voice->paused_.load()) mix_voice(*voice, o, n);
    // Clamping comes last, after every source has been summed.
    for (std::size_t i = 0; i < 2 * n; ++i) o[i] = std::clamp(o[i], -1.0f, 1.0f);
  }
}

void Mixer::mix_buffer(SoundBuffer& b, float* out, std::size_t frames) {
  const int channels = b.format_.channels;
  const std::uint64_t rate = static_cast<std::uint64_t>(b.frequency_ != 0 ? b.frequency_ : b.format_.rate);
  // step is source frames per output frame in 0.32 fixed point. With 22050 Hz into 44100, step is
  // 2^31, half a source frame per output frame.
  const std::uint64_t step = (rate << 32) / static_cast<std::uint64_t>(output_rate_);
  float left = 0, right = 0;
  pan_gains(b.pan_, left, right);
  // Without global focus, a buffer goes silent while the application is inactive, but its cursors
  // still advance.
  const bool silent = !b.global_focus_ && !application_active_;
  const float volume = silent ? 0.0f : level_gain(b.volume_);
  left *= volume;
  right *= volume;

  const auto pull = [&](float* to, std::size_t count) {
    read_frames(b.bytes_, b.next_, b.frames_, b.looping_, b.format_, to, count);
    for (const auto& effect : b.effects_) effect->process(to, count, channels);
  };
  if (!b.primed_) {
    float first[4];
    // Priming reads two frames, so next_ runs two frames ahead of heard_ from the start.
    pull(first, 2);
    std::copy_n(first, channels, b.a_);
    std::copy_n(first + channels, channels, b.b_);
    b.primed_ = true;
  }
  for (std::size_t done = 0; done < frames && b.playing_;) {
    const std::size_t n = std::min(kBlockFrames, frames - done);
    // With fraction 0, step 2^31 and n 256, end is 128·2^32, so 128 new source frames are read.
    const std::uint64_t end = b.fraction_ + step * n;
    const std::size_t taken = static_cast<std::size_t>(end >> 32);  // source frames passed
    // The scratch holds a, b and the taken new frames. position stays below end, so index i is at
    // most taken and i + 1 is at most taken + 1, inside the scratch.
    source_.resize((taken + 2) * static_cast<std::size_t>(channels));
    float* src = source_.data();
    std::copy_n(b.a_, channels, src);
    std::copy_n(b.b_, channels, src + channels);
    pull(src + 2 * channels, taken);
    float* o = out + 2 * done;
    std::uint64_t position = b.fraction_;
    if (channels == 1) {
      for (std::size_t j = 0; j < n; ++j, position += step) {
        const std::size_t i = static_cast<std::size_t>(position >> 32);
        const float t = static_cast<float>(position & 0xFFFFFFFFu) * kFractionScale;
        const float s = src[i] + (src[i + 1] - src[i]) * t;
        o[2 * j] += s * left;
        o[2 * j + 1] += s * right;
      }
    } else {
      for (std::size_t j = 0; j < n; ++j, position += step) {
        const std::size_t i = static_cast<std::size_t>(position >> 32);
        const float t = static_cast<float>(position & 0xFFFFFFFFu) * kFractionScale;
        const float* p = src + 2 * i;
        o[2 * j] += (p[0] + (p[2] - p[0]) * t) * left;
        o[2 * j + 1] += (p[1] + (p[3] - p[1]) * t) * right;
      }
    }
    // The pair around end becomes the next block's a and b.
    std::copy_n(src + taken * channels, channels, b.a_);
    std::copy_n(src + (taken + 1) * channels, channels, b.b_);
    // Only the fraction below one frame is kept; the whole frames have already been consumed.
    b.fraction_ = static_cast<std::uint32_t>(end);
    done += n;
    // The frame being heard moves on; a buffer that does not loop stops past its last frame.
    const std::uint64_t heard = static_cast<std::uint64_t>(b.heard_) + taken;
    if (b.looping_) {
      b.heard_ = static_cast<std::uint32_t>(heard % b.frames_);
    } else if (heard >= b.frames_) {
      b.playing_ = false;
      b.primed_ = false;
      b.heard_ = b.next_ = 0;
      b.fraction_ = 0;
    } else {
      b.heard_ = static_cast<std::uint32_t>(heard);
    }
  }
}

}  // namespace vorane::audio
