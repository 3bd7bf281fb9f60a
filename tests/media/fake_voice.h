// A voice for the player tests: a thread that pulls the queue in real time, 5 ms at a time,
// counting what it got as played; a deaf one (no device pulling) never reads.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "media/media.h"

namespace vorane::media_testing {

class FakeVoice final : public media::SoundVoice {
 public:
  explicit FakeVoice(media::SoundQueue& queue, bool deaf = false) : queue_(queue), deaf_(deaf), thread_([this] { run(); }) {}
  ~FakeVoice() override {
    quit_.store(true);
    thread_.join();
  }
  void set_gain(float linear) override { gain_.store(linear); }
  void set_paused(bool paused) override { paused_.store(paused); }
  std::uint64_t played_frames() const override { return played_.load(); }
  float gain() const { return gain_.load(); }
  bool paused() const { return paused_.load(); }

 private:
  void run() {
    constexpr std::size_t kBlock = media::kSoundRate / 200;
    float block[2 * kBlock];
    auto next = std::chrono::steady_clock::now();
    while (!quit_.load()) {
      next += std::chrono::milliseconds(5);
      std::this_thread::sleep_until(next);
      if (!paused_.load() && !deaf_) played_.fetch_add(queue_.read(block, kBlock));
    }
  }
  media::SoundQueue& queue_;
  const bool deaf_;
  std::atomic<bool> quit_{false}, paused_{false};
  std::atomic<float> gain_{1.0f};
  std::atomic<std::uint64_t> played_{0};
  std::thread thread_;
};

}  // namespace vorane::media_testing
