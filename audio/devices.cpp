// The null sink, a thread that mixes 10 ms at a time on a steady schedule and drops the
// result, and the offline output that mixes only when asked.
#include <atomic>
#include <chrono>
#include <thread>

#include "audio/audio.h"

namespace vorane::audio {
namespace {

constexpr std::chrono::milliseconds kPeriod{10};

class NullSink final : public AudioOut {
 public:
  explicit NullSink(Mixer& mixer) : mixer_(mixer), thread_([this] { run(); }) {}
  ~NullSink() override {
    stopping_.store(true);
    mixer_.wake_waiters();
    thread_.join();
  }

 private:
  void run() {
    const std::size_t frames = static_cast<std::size_t>(mixer_.output_rate()) * kPeriod.count() / 1000;
    std::vector<float> scratch(frames * kOutputChannels);
    while (!stopping_.load()) {
      // Idle until something plays; the schedule starts afresh from there.
      if (!mixer_.busy()) {
        mixer_.wait_until_busy();
        continue;
      }
      auto next = std::chrono::steady_clock::now();
      while (!stopping_.load() && mixer_.busy()) {
        mixer_.render(scratch.data(), frames);
        next += kPeriod;
        std::this_thread::sleep_until(next);
      }
    }
  }

  Mixer& mixer_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioOut> start_null_sink(Mixer& mixer) { return std::make_unique<NullSink>(mixer); }

std::vector<float> OfflineOut::render(std::size_t frames) {
  std::vector<float> out(frames * kOutputChannels);
  mixer_.render(out.data(), frames);
  return out;
}

}  // namespace vorane::audio
