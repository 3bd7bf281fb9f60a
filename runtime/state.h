// The runtime library's state: one object per process, under the built-in lock (the
// trigonometric tables are built once and never change, so they are not part of it).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "runtime/runtime.h"
#include "vm/vm.h"

struct re_pattern_buffer;
struct re_registers;

namespace vorane::runtime::detail {

// clocks.cpp. The pause fields are shared with the window thread (the background switch) under
// `mutex`; the counters and fps fields are the built-ins', under the built-in lock.
struct Clocks {
  std::mutex mutex;
  std::uint32_t (*raw)() = nullptr;  // null: the monotonic clock
  int pause_depth = 0;
  std::uint32_t paused_at = 0;
  std::uint32_t paused_total = 0;
  std::array<std::uint32_t, kCounters> counters{};
  std::uint32_t fps_window_start = 0, fps_calls = 0, fps_result = 0;
};

// regex.cpp: compiled patterns (handles) and the regions made by match_new (by address).
struct Pattern {
  re_pattern_buffer* regex = nullptr;
  ~Pattern();
};
struct ScriptRegion {
  std::uint32_t allocated = 0;       // ints in each array
  std::uint32_t begin = 0, end = 0;  // the arrays' script addresses
  std::uint32_t count = 0;           // registers the last call filled
};
struct Regexes {
  platform::HandleTable<Pattern, 4096> patterns;
  std::unordered_map<std::uint32_t, ScriptRegion> regions;
  re_registers* host_region = nullptr;  // the library's region every call fills
  void release();
};

// libraries.cpp: the 256 library handles and the procedure records by address.
struct Procedure {
  int library;
  void* function;
};
struct Libraries {
  std::array<void*, kLibraries> handles{};
  std::unordered_map<std::uint32_t, Procedure> procedures;
  void release();
};

struct State {
  Mt19937 generator;  // random.cpp: rand and random
  // tokenizer.cpp: where each thread slot's strtok goes on (script address; 0: nothing left),
  // and one more entry for code that runs on no VM thread.
  std::array<std::uint32_t, vm::kThreadSlots + 1> continuation{};
  Clocks clocks;
  Regexes regexes;
  Libraries libraries;

  // As a run starts: the generator seeded from the tick count, no tokenizer continuing, the
  // clock unpaused with every counter 0, the fps window starting now. Patterns, regions and
  // libraries are released at the run's end (release_regexes, release_libraries).
  void reset();
};
extern State g_state;

}  // namespace vorane::runtime::detail
