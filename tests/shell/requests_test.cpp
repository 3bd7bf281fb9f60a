// Main-thread requests: results come back to many waiting threads, work runs on the window
// thread, unknown ids answer 0.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/shell.h"

namespace vorane::shell {
namespace {

std::thread::id g_ran_on;
std::uint32_t add_on_window(std::uint32_t a, std::uint32_t b) {
  g_ran_on = std::this_thread::get_id();
  return a + b;
}

TEST(Requests, ThreadsGetTheirOwnResultsFromTheWindowThread) {
  set_window_thread();
  set_request_handler(1130, add_on_window);
  constexpr int kThreads = 8;
  std::vector<std::uint32_t> results(kThreads);
  std::vector<std::thread> senders;
  for (int k = 0; k < kThreads; ++k)
    senders.emplace_back([&results, k] {
      for (int n = 0; n < 50; ++n) results[static_cast<std::size_t>(k)] += send_request(1130, static_cast<std::uint32_t>(k), 1000);
    });
  int served = 0;
  while (served < kThreads * 50) served += serve_requests(std::chrono::milliseconds(10));
  for (std::thread& t : senders) t.join();
  for (int k = 0; k < kThreads; ++k) EXPECT_EQ(results[static_cast<std::size_t>(k)], 50u * (1000u + static_cast<std::uint32_t>(k)));
  EXPECT_EQ(g_ran_on, std::this_thread::get_id());

  // From the window thread itself the work runs at once; ids without work or outside the
  // table answer 0 without waiting.
  EXPECT_EQ(send_request(1130, 2, 3), 5u);
  EXPECT_EQ(send_request(1131, 2, 3), 0u);
  std::uint32_t outside = 1;
  std::thread([&] { outside = send_request(1123, 1, 1) + send_request(1235, 1, 1); }).join();
  EXPECT_EQ(outside, 0u);
  set_request_handler(1130, nullptr);
}

}  // namespace
}  // namespace vorane::shell
