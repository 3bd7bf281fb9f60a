// The mixer's voices: streams pulled on the audio thread at their own rate. At the output rate
// a block is read and added straight through; at another rate the frames read wait in the
// voice's queue and output frame j interpolates linearly between queued frames i and i + 1 at
// position fraction + j × step (32.32 fixed point, step = rate / output rate). Only whole
// frames passed leave the queue and count as played, so a source that runs dry leaves silence
// and the clock stands still until it delivers again.
#include <algorithm>
#include <cmath>

#include "audio/audio.h"

namespace vorane::audio {
namespace {

constexpr float kFractionScale = 1.0f / 4294967296.0f;  // 0.32 fixed point to float

}  // namespace

Voice::Voice(Mixer& mixer, VoiceSource& source, int rate, VoiceKind kind)
    : mixer_(mixer), source_(source), rate_(rate), kind_(kind) {}

Voice::~Voice() {
  {
    std::lock_guard lock(mixer_.voices_mutex_);
    std::erase(mixer_.voices_, this);
  }
  if (!paused_.load()) mixer_.unpaused_voices_.fetch_sub(1);
}

void Voice::set_gain(float linear) { gain_.store(linear > 0 ? linear : 0.0f); }  // NaN fails the test

void Voice::set_paused(bool paused) {
  if (paused_.exchange(paused) == paused) return;
  mixer_.unpaused_voices_.fetch_add(paused ? -1 : 1);
  if (!paused) mixer_.buffer_started();  // a sleeping device wakes for it
}

void Voice::discard_queued() {
  std::lock_guard lock(mixer_.voices_mutex_);
  queued_.clear();
  fraction_ = 0;
}

std::unique_ptr<Voice> Mixer::open_voice(VoiceSource& source, int rate, VoiceKind kind) {
  if (rate < 1 || rate > 1000000) return nullptr;
  std::unique_ptr<Voice> voice(new Voice(*this, source, rate, kind));
  {
    std::lock_guard lock(voices_mutex_);
    voices_.push_back(voice.get());
  }
  unpaused_voices_.fetch_add(1);
  buffer_started();
  return voice;
}

void Mixer::mix_voice(Voice& v, float* out, std::size_t frames) {
  const float gain = v.gain_.load();
  if (v.rate_ == output_rate_ && v.queued_.empty()) {
    voice_scratch_.resize(frames * 2);
    const std::size_t got = std::min(v.source_.read(voice_scratch_.data(), frames), frames);
    for (std::size_t i = 0; i < 2 * got; ++i) out[i] += voice_scratch_[i] * gain;
    v.played_.fetch_add(got);
    return;
  }
  const std::uint64_t step = (static_cast<std::uint64_t>(v.rate_) << 32) / static_cast<std::uint64_t>(output_rate_);
  // Frames the whole block needs queued: up to the last output frame's i + 1.
  const std::size_t need = static_cast<std::size_t>((v.fraction_ + step * (frames - 1)) >> 32) + 2;
  std::size_t have = v.queued_.size() / 2;
  if (have < need) {
    v.queued_.resize(need * 2);
    const std::size_t got = std::min(v.source_.read(v.queued_.data() + have * 2, need - have), need - have);
    have += got;
    v.queued_.resize(have * 2);
  }
  // Output frames that have both their frames: fraction + j × step < (have - 1) << 32.
  std::size_t n = frames;
  if (have < need) {
    const std::uint64_t limit = have >= 1 ? static_cast<std::uint64_t>(have - 1) << 32 : 0;
    n = limit > v.fraction_ ? static_cast<std::size_t>((limit - v.fraction_ + step - 1) / step) : 0;
    n = std::min(n, frames);
  }
  const float* q = v.queued_.data();
  std::uint64_t position = v.fraction_;
  for (std::size_t j = 0; j < n; ++j, position += step) {
    const float* p = q + 2 * (position >> 32);
    const float t = static_cast<float>(position & 0xFFFFFFFFu) * kFractionScale;
    out[2 * j] += (p[0] + (p[2] - p[0]) * t) * gain;
    out[2 * j + 1] += (p[1] + (p[3] - p[1]) * t) * gain;
  }
  const std::uint64_t end = v.fraction_ + step * n;
  const std::size_t passed = std::min(static_cast<std::size_t>(end >> 32), have);
  v.queued_.erase(v.queued_.begin(), v.queued_.begin() + static_cast<std::ptrdiff_t>(passed * 2));
  v.fraction_ = static_cast<std::uint32_t>(end);
  v.played_.fetch_add(passed);
}

}  // namespace vorane::audio
