// The VM's state: one object per process, in host memory, each part written by the file named
// beside it. What the engine trusts about threads and contexts (occupancy, ownership, links)
// is kept here, never read back from script memory.
//
// Outside this object, on purpose:
// - the address space itself (vm.h's g_space_base and g_accessible_top, and the heap in
//   address_space.cpp): the process's memory, made once and never reset, read on every access;
// - the halt-all word (vm.h's g_halt_all), read by every slice;
// - per-thread facts (thread_local): the slot a VM thread runs (threads.cpp) and the fault
//   guard and outcome of the slice in hand (interpreter.cpp).
#pragma once

#include <signal.h>

#include <array>
#include <atomic>
#include <bitset>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "vm/vm.h"

namespace vorane::vm::detail {

// threads.cpp: the thread table. A slot's context stack changes only on the slot's own thread
// (and at creation); occupancy and the std::thread under `table_mutex`.
struct ThreadSlot {
  std::thread thread;                        // under table_mutex
  std::atomic<bool> occupied{false};         // written under table_mutex
  std::atomic<bool> ended{false};            // the loop has freed everything
  std::atomic<std::uint32_t> generation{0};  // bumped each time the slot is taken
  std::atomic<int> run{0};
  std::atomic<int> suspend{0};
  std::atomic<std::uint32_t> wake{0};        // millisecond tick; 0: not sleeping
  std::array<Context*, kContextStackDepth> stack{};
  std::atomic<int> depth{-1};
};
struct ThreadTable {
  std::array<ThreadSlot, kThreadSlots> slots;
  std::mutex table_mutex;
  std::atomic<int> live{0};
  std::atomic<bool> background{false};
  std::atomic<int> stop_reason{0};            // StopReason
  std::atomic<bool> close_hook_called{false};  // close_application went out once this run
  std::mutex hooks_mutex;
  ThreadHooks hooks;
  std::mutex wait_mutex;
  std::condition_variable wait;  // blocked slots and thd_end wait here
  // The virtual clock (VORANE_VIRTUAL_CLOCK=1): its tick, and how many slots are inside a
  // wait (under wait_mutex).
  std::atomic<bool> virtual_clock{false};
  std::atomic<std::uint32_t> virtual_now{0};
  int blocked = 0;
};

// dispatch.cpp: the built-in table's handlers and the trap dispatcher's own facts.
struct BuiltinTable {
  BuiltinHandler handlers[kBuiltinCount] = {};
  std::bitset<kBuiltinCount> reported_missing;  // under `lock`
  std::mutex lock;                              // the built-in lock
  Context* current_context = nullptr;           // under `lock`
  bool debug_mode = false;
};

// context.cpp: the extern area and what each context owns.
struct ContextOwnership {
  std::uint32_t image;      // image block
  std::uint32_t ref_count;  // address of its script-visible count
  std::uint32_t stack;      // stack block
  std::int32_t image_size;
  std::int32_t stack_size;
};
struct ContextTable {
  std::uint32_t extern_area = 0;
  std::uint32_t extern_size = 0;
  std::mutex mutex;  // contexts come and go on any VM thread
  std::unordered_map<std::uint32_t, ContextOwnership> owned;  // by record address
  std::unordered_map<std::uint32_t, std::int32_t> users;      // contexts per image block
  std::unordered_map<std::uint32_t, std::shared_ptr<const SourceMap>> source_maps;  // by image block (source_maps.cpp)
};

// modules.cpp: the loader the shell installs.
struct ModuleTable {
  std::mutex mutex;
  ModuleLoader loader;
};

// interpreter.cpp: where traps go, and the signal handlers the fault guard replaced.
struct Faults {
  std::atomic<TrapHandler> trap_handler{nullptr};  // null: the start-up stub
  struct sigaction previous_segv {}, previous_bus {};
};

struct State {
  ThreadTable threads;
  BuiltinTable builtins;
  ContextTable contexts;
  ModuleTable modules;
  Faults faults;

  // The facts of a new run (the thread table must be empty): no stop reason, the close hook
  // not yet called, foreground, the clock chosen from VORANE_VIRTUAL_CLOCK. What the shell
  // installs (handlers, hooks, the loader) and the extern area stay.
  void reset();
};
extern State g_state;

// The steady millisecond tick (threads.cpp).
std::uint32_t real_tick_ms();

}  // namespace vorane::vm::detail
