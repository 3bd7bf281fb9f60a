// Main-thread requests: a VM thread's built-in hands a request (id, two parameters) to the
// window thread and waits for its result. Requests queue in order; the window thread serves
// them from its loop, and keeps serving while it waits for VM threads (shutdown), so a thread
// blocked in a request can always finish. The window thread never takes the built-in lock.
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "shell/shell.h"
#include "shell/state.h"

namespace vorane::shell {
namespace {

// This file's part of the shell state.
detail::RequestQueue& requests = detail::g_state.requests;

using detail::Request;

std::uint32_t perform(int id, RequestHandler work, std::uint32_t first, std::uint32_t second) {
  if (id != 0) {
    std::lock_guard lock(requests.mutex);
    work = requests.handlers[static_cast<std::size_t>(id - kFirstRequest)];
  }
  // A request whose work has no subsystem yet answers 0, like a window that ignores it.
  if (!work) return 0;
  // A failure the work did not expect (the host out of memory) answers 0 too, reported, and
  // leaves the window thread serving.
  try {
    return work(first, second);
  } catch (const std::exception& failure) {
    platform::report_error(1, "%s", failure.what());
    return 0;
  }
}

}  // namespace

void set_window_thread() {
  std::lock_guard lock(requests.mutex);
  requests.window_thread = std::this_thread::get_id();
}

bool on_window_thread() {
  std::lock_guard lock(requests.mutex);
  return requests.window_thread == std::this_thread::get_id();
}

void set_request_handler(int id, RequestHandler handler) {
  if (id < kFirstRequest || id > kLastRequest) return;
  std::lock_guard lock(requests.mutex);
  requests.handlers[static_cast<std::size_t>(id - kFirstRequest)] = handler;
}

void set_request_wakeup(void (*wake)()) {
  std::lock_guard lock(requests.mutex);
  requests.wake_window = wake;
}

namespace {

// Queues a request for the window thread and wakes it.
void enqueue(Request* request) {
  void (*wake)();
  {
    std::lock_guard lock(requests.mutex);
    requests.queue.push_back(request);
    wake = requests.wake_window;
  }
  requests.queued.notify_one();
  if (wake) wake();
}

std::uint32_t queue_and_wait(int id, RequestHandler work, std::uint32_t first, std::uint32_t second) {
  if (on_window_thread()) return perform(id, work, first, second);
  Request request{id, work, first, second};
  enqueue(&request);
  std::unique_lock lock(requests.mutex);
  requests.served.wait(lock, [&] { return request.done; });
  return request.result;
}

}  // namespace

std::uint32_t send_request(int id, std::uint32_t first, std::uint32_t second) {
  if (id < kFirstRequest || id > kLastRequest) return 0;
  return queue_and_wait(id, nullptr, first, second);
}

std::uint32_t run_on_window_thread(RequestHandler work, std::uint32_t first, std::uint32_t second) {
  return work ? queue_and_wait(0, work, first, second) : 0;
}

void post_to_window_thread(RequestHandler work, std::uint32_t first, std::uint32_t second) {
  if (!work) return;
  auto* request = new Request{0, work, first, second};
  request->posted = true;
  enqueue(request);
}

void wake_request_wait() {
  {
    std::lock_guard lock(requests.mutex);
    requests.woken = true;
  }
  requests.queued.notify_all();
}

int serve_requests(std::chrono::milliseconds wait) {
  int served = 0;
  std::unique_lock lock(requests.mutex);
  if (requests.queue.empty() && wait.count() > 0) requests.queued.wait_for(lock, wait, [] { return !requests.queue.empty() || requests.woken; });
  requests.woken = false;
  while (!requests.queue.empty()) {
    Request* request = requests.queue.front();
    requests.queue.pop_front();
    lock.unlock();
    const std::uint32_t result = perform(request->id, request->work, request->first, request->second);
    lock.lock();
    ++served;
    if (request->posted) {
      delete request;
      continue;
    }
    request->result = result;
    request->done = true;
    requests.served.notify_all();
  }
  return served;
}

}  // namespace vorane::shell
