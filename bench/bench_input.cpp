// One frame's input poll as a game makes it: getkey, getmouse and getpoint, each under the
// built-in lock as the dispatcher runs it, copying the window thread's state into script
// memory. The peer asks SDL directly on the same thread: SDL_GetKeyboardState turned into the
// same 256-byte record through the key code table, and SDL_GetMouseState. Then one
// main-thread request's round trip (getkey as request 1214), served by a thread standing in
// for the window thread.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "bench_support.h"
#include "input/input.h"
#include "shell/shell.h"

namespace {

using namespace vorane;

// Script memory for the records and argument blocks, and a few keys and buttons held.
struct Frame {
  std::uint32_t keys = 0, mouse = 0, point = 0;
  std::uint32_t args_keys = 0, args_mouse = 0, args_point = 0;

  Frame() {
    vm::init_address_space();
    input::start({.direct_input = false, .logical = {1280, 720}});
    for (const int hid : {4, 22, 225, 82}) input::key_down(hid, false);  // A, S, left Shift, Up
    input::mouse_button(0, true, 1);
    input::mouse_moved({400, 300}, 3, 4, false);
    keys = vm::alloc(256, true);
    mouse = vm::alloc(16, true);
    point = vm::alloc(16, true);
    args_keys = arguments(keys);
    args_mouse = arguments(mouse);
    args_point = arguments(point);
  }
  static std::uint32_t arguments(std::uint32_t record) {
    const std::uint32_t block = vm::alloc(16, true);
    vm::store_word(block, record);
    return block;
  }
};

const Frame& frame() {
  static const Frame f;
  return f;
}

std::uint32_t locked(vm::BuiltinHandler handler, std::uint32_t args) {
  std::lock_guard lock(vm::builtin_lock());
  return handler(vm::Args(args));
}

void BM_frame_poll_vorane(benchmark::State& state) {
  const Frame& f = frame();
  for (auto _ : state) {
    benchmark::DoNotOptimize(locked(input::bi_getkey, f.args_keys));
    benchmark::DoNotOptimize(locked(input::bi_getmouse, f.args_mouse));
    benchmark::DoNotOptimize(locked(input::bi_getpoint, f.args_point));
  }
}
BENCHMARK(BM_frame_poll_vorane);

void BM_frame_poll_sdl(benchmark::State& state) {
  SDL_InitSubSystem(SDL_INIT_EVENTS);
  std::uint8_t record[256];
  for (auto _ : state) {
    int count = 0;
    const Uint8* held = SDL_GetKeyboardState(&count);
    std::fill(std::begin(record), std::end(record), std::uint8_t{0});
    for (int hid = 0; hid < count && hid < input::kKeyUsages; ++hid)
      if (held[hid])
        if (const std::uint8_t vk = input::virtual_key_code(hid, false)) record[vk] |= 0x80;
    int x = 0, y = 0;
    const Uint32 buttons = SDL_GetMouseState(&x, &y);
    benchmark::DoNotOptimize(record);
    benchmark::DoNotOptimize(buttons + static_cast<Uint32>(x + y));
  }
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
BENCHMARK(BM_frame_poll_sdl);

// getkey handed to another thread and waited for, as a request to the window thread is.
void BM_request_round_trip(benchmark::State& state) {
  const Frame& f = frame();
  std::atomic<bool> done{false};
  std::atomic<bool> ready{false};
  std::thread window([&] {
    shell::set_window_thread();
    ready.store(true);
    while (!done.load()) shell::serve_requests(std::chrono::milliseconds(100));
  });
  while (!ready.load()) std::this_thread::yield();
  shell::set_request_handler(input::kInputRequests[0].id, input::kInputRequests[0].serve);
  for (auto _ : state) benchmark::DoNotOptimize(shell::send_request(1214, f.keys, 256));
  done.store(true);
  shell::wake_request_wait();
  window.join();
  shell::set_request_handler(input::kInputRequests[0].id, nullptr);
}
BENCHMARK(BM_request_round_trip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return vorane::bench::run_benchmarks_with_ratios(argc, argv, "vorane", {"sdl"}); }
