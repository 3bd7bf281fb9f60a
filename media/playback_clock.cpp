// The media time pictures are shown by: the voice's played frames while the sound lasts, then
// (or without sound) the steady clock, each carrying on from where the other left off.
#include <chrono>

#include "media/media.h"

namespace vorane::media {

std::int64_t PlaybackClock::wall_now() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void PlaybackClock::restart(std::int64_t time, Frames frames) {
  std::lock_guard lock(mutex_);
  frames_ = std::move(frames);
  frames_at_start_ = frames_ ? frames_() : 0;
  base_ = time;
  running_ = false;
  wall_started_ = wall_now();
}

void PlaybackClock::set_running(bool running) {
  std::lock_guard lock(mutex_);
  if (running == running_) return;
  // The wall clock's time so far is kept in the base; the sound's stands still with its voice.
  if (!frames_) {
    if (running_) base_ += wall_now() - wall_started_;
    wall_started_ = wall_now();
  }
  running_ = running;
}

void PlaybackClock::sound_ended() {
  std::lock_guard lock(mutex_);
  if (!frames_) return;
  base_ += static_cast<std::int64_t>((frames_() - frames_at_start_) * 1000000 / kSoundRate);
  frames_ = nullptr;
  wall_started_ = wall_now();
}

std::int64_t PlaybackClock::now() const {
  std::lock_guard lock(mutex_);
  if (frames_) return base_ + static_cast<std::int64_t>((frames_() - frames_at_start_) * 1000000 / kSoundRate);
  return running_ ? base_ + (wall_now() - wall_started_) : base_;
}

}  // namespace vorane::media
