// The decoded sound between the player thread and the audio thread: one lock, held for a copy.
#include <algorithm>
#include <cstring>

#include "media/media.h"

namespace vorane::media {

std::size_t SoundQueue::read(float* stereo, std::size_t frames) {
  std::lock_guard lock(mutex_);
  const std::size_t waiting = (samples_.size() - head_) / 2;
  std::size_t n = std::min(frames, waiting);
  if (fading_) n = std::min(n, fade_left_);
  if (n != 0) std::memcpy(stereo, samples_.data() + head_, n * 2 * sizeof(float));  // an empty queue's data() may be null
  if (fading_) {
    // Linear ramp from the gain reached so far down to 0 at the fade's last frame.
    for (std::size_t i = 0; i < n; ++i) {
      const float gain = static_cast<float>(fade_left_ - i) / static_cast<float>(kFadeFrames + 1);
      stereo[2 * i] *= gain;
      stereo[2 * i + 1] *= gain;
    }
    fade_left_ -= n;
    if (fade_left_ == 0) {
      samples_.clear();
      head_ = 0;
      delivered_ += n;
      return n;
    }
  }
  head_ += 2 * n;
  delivered_ += n;
  if (head_ == samples_.size()) {
    samples_.clear();
    head_ = 0;
  }
  return n;
}

void SoundQueue::append(const float* stereo, std::size_t frames) {
  std::lock_guard lock(mutex_);
  if (fading_) return;
  // The consumed front goes once it outweighs what waits, so appends stay amortised O(1).
  if (head_ > 0 && head_ >= samples_.size() - head_) {
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  samples_.insert(samples_.end(), stereo, stereo + 2 * frames);
}

std::size_t SoundQueue::buffered() const {
  std::lock_guard lock(mutex_);
  return fading_ ? std::min(fade_left_, (samples_.size() - head_) / 2) : (samples_.size() - head_) / 2;
}

void SoundQueue::clear() {
  std::lock_guard lock(mutex_);
  samples_.clear();
  head_ = 0;
  delivered_ = 0;
  fading_ = false;
  fade_left_ = 0;
}

void SoundQueue::fade_out() {
  std::lock_guard lock(mutex_);
  if (fading_) return;
  fading_ = true;
  fade_left_ = kFadeFrames;
}

std::uint64_t SoundQueue::delivered() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

}  // namespace vorane::media
