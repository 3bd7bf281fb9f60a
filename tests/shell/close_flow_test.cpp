// The window loop's close flow, driven through SDL's own event queue on the dummy video
// driver: a close without Confirmation ends the loop; with it the question is asked once
// however many closes come while it is open, a cancel keeps the run and an OK ends it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "shell/shell.h"
#include "support/dummy_video.h"

namespace vorane::shell {
namespace {

RunOptions timed(double seconds) {
  RunOptions options;
  options.timeout_seconds = seconds;
  return options;
}

class CloseFlow : public testing_support::DummyVideoTest {
 protected:
  Config config;
};

void push_close() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

// The question, answered by the test.
class Question {
 public:
  bool ask() {
    std::unique_lock lock(mutex_);
    ++asked_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !answers_.empty(); });
    const bool ok = answers_.front();
    answers_.pop_front();
    return ok;
  }
  void answer(bool ok) {
    std::lock_guard lock(mutex_);
    answers_.push_back(ok);
    changed_.notify_all();
  }
  // Whether the question has been asked `times` times within 5 s.
  bool asked(int times) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return asked_ >= times; });
  }
  int times_asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int asked_ = 0;
  std::deque<bool> answers_;
};

TEST_F(CloseFlow, WithoutConfirmationACloseEndsTheLoop) {
  config.settings.confirmation = false;
  Frame frame(config, nullptr);
  push_close();
  EXPECT_EQ(run_loop(config, &frame, nullptr, timed(20)), LoopEnd::closed);
}

TEST_F(CloseFlow, AskedOnceWhileOpenCancelKeepsTheRunOkCloses) {
  config.settings.confirmation = true;
  Frame frame(config, nullptr);
  Question question;
  LoopEnd end = LoopEnd::stopped;
  std::thread loop([&] {
    end = run_loop(config, &frame, nullptr, timed(20), {.confirm_close = [&] { return question.ask(); }});
  });
  push_close();
  EXPECT_TRUE(question.asked(1));  // no ASSERT while the loop's thread runs
  push_close();  // closes while the question is open ask nothing more
  push_close();
  question.answer(false);
  // The run goes on after the cancel: a new close asks again (closes queued meanwhile are
  // dropped, so the test closes until it does).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (question.times_asked() < 2 && std::chrono::steady_clock::now() < limit) {
    push_close();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(question.asked(2));
  question.answer(true);
  loop.join();  // the loop's own timeout ends it if the flow is broken
  EXPECT_EQ(end, LoopEnd::closed);
  EXPECT_EQ(question.times_asked(), 2);
}

}  // namespace
}  // namespace vorane::shell
