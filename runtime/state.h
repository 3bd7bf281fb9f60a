// The runtime library's state: one object per process, under the built-in lock (the
// trigonometric tables are built once and never change, so they are not part of it).
#pragma once

#include <array>
#include <cstdint>

#include "runtime/runtime.h"
#include "vm/vm.h"

namespace vorane::runtime::detail {

struct State {
  Mt19937 generator;  // random.cpp: rand and random
  // tokenizer.cpp: where each thread slot's strtok goes on (script address; 0: nothing left),
  // and one more entry for code that runs on no VM thread.
  std::array<std::uint32_t, vm::kThreadSlots + 1> continuation{};

  // As a run starts: the generator seeded from the tick count, no tokenizer continuing.
  void reset();
};
extern State g_state;

}  // namespace vorane::runtime::detail
