// The thread table and the VM thread loop, the module and thread built-ins, VM start and
// shutdown.
//
// Ownership: a slot's context stack (entries and depth) is changed only by the slot's own
// thread (its loop, and the built-ins it runs: jump, call, longjmp) and by creation before
// the thread starts. Whether a slot is occupied, and its std::thread, change under
// table.table_mutex. Run flag, suspend count and wake time are atomics any thread may touch.
//
// Idle slots cost nothing: a suspended slot, or one sleeping until its wake time, blocks on
// one condition variable. Whoever changes what such a slot waits for (resume, end, halt-all,
// the background switch, shutdown) changes it first and then calls wake_slots(), which takes
// the wait mutex before it notifies, so no wake-up falls between a slot's check and its wait.
//
// thd_end and the built-in lock: the caller holds the built-in lock while it waits, and the
// target may be blocked on that very lock inside a trap. So thd_end clears the target's run
// flag, lets go of the built-in lock while it waits, and takes it again before it returns.
// It also stops waiting when its own run flag is cleared or halt-all is set, so two threads
// ending each other, or a shutdown, never leave it waiting forever.
#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "vm/state.h"

namespace vorane::vm {
namespace {

// This file's part of the VM state.
detail::ThreadTable& table = detail::g_state.threads;
using detail::ThreadSlot;

// The slot whose loop runs on this thread; -1 on every other thread. The context records in
// script memory carry a slot number too, but a script can write there: the built-ins of this
// file take a thread's identity from here only.
thread_local int t_own_slot = -1;

ThreadHooks hooks() {
  std::lock_guard lock(table.hooks_mutex);
  return table.hooks;
}

}  // namespace

std::uint32_t tick_ms() { return table.virtual_clock.load(std::memory_order_relaxed) ? table.virtual_now.load() : detail::real_tick_ms(); }

std::uint32_t detail::real_tick_ms() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

using detail::real_tick_ms;

// The clock tests control (VORANE_VIRTUAL_CLOCK=1 when the VM starts): its millisecond tick
// stands still while any VM thread can run, and when every live thread waits (for its wake
// time, a resume or another thread's end) it jumps to the earliest wake time. Sleeping threads
// then take turns by their wake times alone, however loaded the machine is.


// Under table.wait_mutex. Moves the virtual clock on when every live slot waits and none is due.
void advance_virtual_clock() {
  if (!table.virtual_clock.load() || table.blocked < table.live.load()) return;
  const std::uint32_t now = table.virtual_now.load();
  std::int32_t earliest = INT32_MAX;
  for (const ThreadSlot& slot : table.slots) {
    const std::uint32_t wake = slot.wake.load();
    if (!slot.occupied.load() || slot.ended.load() || wake == 0) continue;
    const std::int32_t left = static_cast<std::int32_t>(wake - now);
    if (left <= 0) return;  // due already: it runs before time moves on
    earliest = std::min(earliest, left);
  }
  if (earliest == INT32_MAX) return;  // nobody sleeps: only a resume or an end can help
  table.virtual_now.store(now + static_cast<std::uint32_t>(earliest));
  table.wait.notify_all();
}

// Counts a slot as waiting for as long as it is inside one of the waits (under table.wait_mutex).
class BlockedWait {
 public:
  BlockedWait() {
    ++table.blocked;
    advance_virtual_clock();
  }
  ~BlockedWait() { --table.blocked; }
  BlockedWait(const BlockedWait&) = delete;
  BlockedWait& operator=(const BlockedWait&) = delete;
};

void sleep_1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void wake_slots() {
  {
    std::lock_guard lock(table.wait_mutex);
    advance_virtual_clock();  // a thread that ended may have been the last one running
  }
  table.wait.notify_all();
}

bool must_leave(const ThreadSlot& slot) { return g_halt_all.load() != 0 || slot.run.load() == 0; }

// Blocks until the slot may run again (resumed) or must leave.
void wait_while_suspended(ThreadSlot& slot) {
  std::unique_lock lock(table.wait_mutex);
  const BlockedWait blocked;
  table.wait.wait(lock, [&] { return must_leave(slot) || slot.suspend.load() <= 0; });
}

// Blocks until `ms` milliseconds have passed or the slot must leave; the caller checks the
// wake time again afterwards.
void wait_for_wake_time(ThreadSlot& slot, std::int32_t ms) {
  std::unique_lock lock(table.wait_mutex);
  const BlockedWait blocked;
  if (table.virtual_clock.load()) {
    table.wait.wait(lock, [&] {
      return must_leave(slot) || static_cast<std::int32_t>(slot.wake.load() - table.virtual_now.load()) <= 0;
    });
  } else {
    table.wait.wait_for(lock, std::chrono::milliseconds(ms), [&] { return must_leave(slot); });
  }
}

// A context of this run stopped: halt everything and close the application, once.
void note_stop() {
  int none = 0;
  table.stop_reason.compare_exchange_strong(none, static_cast<int>(StopReason::error));
  g_halt_all.store(1);
  wake_slots();
  if (!table.close_hook_called.exchange(true))
    if (auto close = hooks().close_application) close();
}

// VORANE_SLICE_TRACE=FILE: every slice's end as one line per slot (slot, outcome, instructions,
// pc, flags, registers, a hash of the image), so that two runs of a script by the two engines
// can be compared slice by slice.
std::FILE* slice_trace() {
  static std::FILE* const file = [] {
    const char* path = std::getenv("VORANE_SLICE_TRACE");
    return path && *path ? std::fopen(path, "w") : nullptr;
  }();
  return file;
}
void trace_slice(int index, const Context* ctx, ContextStatus outcome) {
  static std::mutex mutex;
  std::uint64_t hash = 1469598103934665603ull;
  if (ctx->image_size > 0 && accessible(ctx->image_base, static_cast<std::uint32_t>(ctx->image_size))) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(ctx->image_size));
    read_bytes(ctx->image_base, image.data(), static_cast<std::uint32_t>(image.size()));
    for (const std::uint8_t b : image) hash = (hash ^ b) * 1099511628211ull;
  }
  std::lock_guard lock(mutex);
  std::fprintf(slice_trace(), "%d %d %d %08x %u%u%u", index, static_cast<int>(outcome), last_slice_instructions(), ctx->pc,
               ctx->equal, ctx->less, ctx->below);
  for (const std::uint32_t r : ctx->r) std::fprintf(slice_trace(), " %08x", r);
  std::fprintf(slice_trace(), " %016llx\n", static_cast<unsigned long long>(hash));
}

void thread_loop(int index) {
  t_own_slot = index;
  ThreadSlot& slot = table.slots[index];
  // How the context on top of the stack stands, as its last slice said: the record's own
  // status byte is the script's to write and is never read.
  ContextStatus top_status = kRunning;
  while (g_halt_all.load(std::memory_order_relaxed) == 0 && slot.run.load(std::memory_order_relaxed)) {
    const int depth = slot.depth.load(std::memory_order_relaxed);
    Context* top = slot.stack[depth];
    if (top_status == kStopped) break;
    if (top_status == kFinished) {
      if (depth == 0) break;
      // The caller of `call` sees the callee's main result as the value of the call.
      const std::uint32_t result = top->r[0];
      free_context(top);
      slot.stack[depth] = nullptr;
      slot.depth.store(depth - 1);
      slot.stack[depth - 1]->r[0] = result;
      top_status = kRunning;  // the caller was running when it called
      continue;
    }
    if (const std::uint32_t wake = slot.wake.load(std::memory_order_relaxed)) {
      if (const std::int32_t left = static_cast<std::int32_t>(wake - tick_ms()); left > 0) {
        wait_for_wake_time(slot, left);
        continue;
      }
      slot.wake.store(0, std::memory_order_relaxed);
    }
    if (slot.suspend.load(std::memory_order_relaxed) > 0) {
      wait_while_suspended(slot);
      continue;
    }
    // The outcome belongs to whatever context is on top when the slice ends: call, jump and
    // longjmp change the top and leave it running.
    top_status = run_slice(top);
    if (slice_trace()) [[unlikely]] trace_slice(index, slot.stack[slot.depth.load()], top_status);  // the top now
    // Active: straight on to the next slice, the kernel shares the cores out anyway.
    if (table.background.load(std::memory_order_relaxed)) sleep_1ms();
  }
  const int depth = slot.depth.load();
  if (top_status == kStopped) note_stop();
  for (int d = depth; d >= 0; --d) {
    free_context(slot.stack[d]);
    slot.stack[d] = nullptr;
  }
  slot.depth.store(-1);
  const bool last = table.live.fetch_sub(1) == 1;
  slot.ended.store(true);
  wake_slots();  // a thd_end may be waiting for this slot
  if (last)
    if (auto ended = hooks().last_thread_ended) ended();
}

// Joins and frees slots whose loops have ended. Under table.table_mutex.
void reap_ended() {
  for (ThreadSlot& slot : table.slots)
    if (slot.occupied.load() && slot.ended.load()) {
      if (slot.thread.joinable()) slot.thread.join();
      slot.occupied.store(false);
    }
}

// The slot of the thread running the built-in, or null when the built-ins of this file must
// refuse to act (halt-all, a thread that is not a VM thread).
ThreadSlot* caller_slot(Context* context) {
  if (g_halt_all.load() != 0 || !context || t_own_slot < 0) return nullptr;
  ThreadSlot& slot = table.slots[static_cast<std::size_t>(t_own_slot)];
  return slot.occupied.load() ? &slot : nullptr;
}

// The slot named by a script, or null as above.
ThreadSlot* named_slot(std::int32_t index) {
  if (g_halt_all.load() != 0 || index < 0 || index >= kThreadSlots) return nullptr;
  ThreadSlot& slot = table.slots[static_cast<std::size_t>(index)];
  return slot.occupied.load() ? &slot : nullptr;
}

Context* load_named_module(std::uint32_t name_address) {
  const std::optional<std::string> name = read_string(name_address);
  return name ? load_module(*name) : nullptr;
}

}  // namespace

void set_thread_hooks(const ThreadHooks& h) {
  std::lock_guard lock(table.hooks_mutex);
  table.hooks = h;
}

std::uint32_t send_window_request(int id, std::uint32_t first, std::uint32_t second) {
  const auto send = hooks().window_request;
  return send ? send(id, first, second) : 0;
}

int create_vm_thread(Context* context, bool start_suspended) {
  if (g_halt_all.load() != 0 || !context) return -1;
  std::lock_guard lock(table.table_mutex);
  reap_ended();
  for (int index = 0; index < kThreadSlots; ++index) {
    ThreadSlot& slot = table.slots[index];
    if (slot.occupied.load()) continue;
    context->slot = index;
    slot.stack.fill(nullptr);
    slot.stack[0] = context;
    slot.depth.store(0);
    slot.run.store(1);
    slot.suspend.store(start_suspended ? 1 : 0);
    slot.wake.store(0);
    slot.ended.store(false);
    slot.generation.fetch_add(1);
    table.live.fetch_add(1);
    // Occupied before the thread runs: its first built-ins look the slot up.
    slot.occupied.store(true);
    try {
      slot.thread = std::thread(thread_loop, index);
    } catch (const std::system_error&) {
      slot.occupied.store(false);
      table.live.fetch_sub(1);
      slot.stack[0] = nullptr;
      slot.depth.store(-1);
      return -1;
    }
    return index;
  }
  return -1;
}

int live_thread_count() { return table.live.load(); }
void set_background(bool background) { table.background.store(background); }
StopReason stop_reason() { return static_cast<StopReason>(table.stop_reason.load()); }

int slot_suspend_count(int index) {
  if (index < 0 || index >= kThreadSlots || !table.slots[index].occupied.load()) return 0;
  return table.slots[index].suspend.load();
}
int slot_depth(int index) {
  if (index < 0 || index >= kThreadSlots || !table.slots[index].occupied.load()) return -1;
  return table.slots[index].depth.load();
}
void adjust_all_suspend_counts(int delta) {
  std::lock_guard lock(table.table_mutex);
  for (ThreadSlot& slot : table.slots)
    if (slot.occupied.load()) slot.suspend.fetch_add(delta);
  wake_slots();
}

void start_vm() {
  shutdown_vm();  // a restart begins with an empty table
  detail::g_state.reset();
  g_halt_all.store(0);
  install_trap_handler(dispatch_trap);
}

void shutdown_vm() {
  g_halt_all.store(1);
  wake_slots();
  const ThreadHooks h = hooks();
  // Threads may be blocked in main-thread requests: keep serving them until every loop ends.
  for (;;) {
    bool waiting = false;
    for (ThreadSlot& slot : table.slots) waiting |= slot.occupied.load() && !slot.ended.load();
    if (!waiting) break;
    if (h.pump_messages) h.pump_messages();
    sleep_1ms();
  }
  {
    std::lock_guard lock(table.table_mutex);
    reap_ended();
  }
  g_halt_all.store(0);
}

// ---- built-ins ------------------------------------------------------------------------------

std::uint32_t bi_jump(Args args) {
  Context* module = load_named_module(args.u(0));
  if (!module) return 0;
  Context* caller = current_context();
  ThreadSlot* slot = caller_slot(caller);
  if (!slot) {
    free_context(module);
    return 0;
  }
  // The trap ends the slice right after this handler, so the caller's record is not touched
  // again once it is freed.
  module->slot = t_own_slot;
  slot->stack[static_cast<std::size_t>(slot->depth.load())] = module;
  free_context(caller);
  set_current_context(module);
  return 1;
}

std::uint32_t bi_call(Args args) {
  Context* module = load_named_module(args.u(0));
  if (!module) return 0;
  Context* caller = current_context();
  ThreadSlot* slot = caller_slot(caller);
  const int depth = slot ? slot->depth.load() : 0;
  if (!slot || depth >= kContextStackDepth - 1) {
    free_context(module);
    return 0;
  }
  module->slot = t_own_slot;
  slot->stack[static_cast<std::size_t>(depth + 1)] = module;
  slot->depth.store(depth + 1);
  return 1;
}

std::uint32_t bi_exit(Args) {
  int none = 0;
  table.stop_reason.compare_exchange_strong(none, static_cast<int>(StopReason::exit));
  end_context(current_context(), kStopped);
  return 0;
}

std::uint32_t bi_setjmp(Args args) {
  Context* context = current_context();
  const std::uint32_t buffer = args.u(0);
  ThreadSlot* slot = caller_slot(context);
  if (!slot || !accessible(buffer, sizeof(Context)) || !accessible(context->r[7], 4)) return 0;
  Context copy = *context;
  copy.slot = t_own_slot;  // the record's own field may have been overwritten
  copy.pc = load_word(context->r[7]);  // the return address of the stub's caller
  copy.r[7] = context->r[7] + 4;
  copy.r[0] = static_cast<std::uint32_t>(slot->depth.load());
  write_bytes(buffer, &copy, sizeof copy);
  return 0;
}

std::uint32_t bi_longjmp(Args args) {
  Context* context = current_context();
  ThreadSlot* slot = caller_slot(context);
  Context saved;
  if (!slot || !read_bytes(args.u(0), &saved, sizeof saved)) return 0;
  const int depth = slot->depth.load();
  const std::int32_t d = static_cast<std::int32_t>(saved.r[0]);
  if (saved.slot != t_own_slot || d < 0 || d > depth) return 0;
  Context* target = slot->stack[static_cast<std::size_t>(d)];
  // The frame that called setjmp must still be live: same module and stack, and the saved
  // stack pointer not below the context's present one (nor above its stack).
  const std::uint32_t stack_top = target->stack_base + static_cast<std::uint32_t>(target->stack_size);
  if (saved.image_base != target->image_base || saved.stack_base != target->stack_base ||
      saved.r[7] < target->r[7] || saved.r[7] > stack_top)
    return 0;
  for (int k = depth; k > d; --k) {
    free_context(slot->stack[static_cast<std::size_t>(k)]);
    slot->stack[static_cast<std::size_t>(k)] = nullptr;
  }
  slot->depth.store(d);
  // Only the machine state comes from the script's buffer; the record's own bookkeeping
  // (slot, status, image and stack sizes, the reference count address) stays as it is.
  target->pc = saved.pc;
  target->equal = saved.equal;
  target->less = saved.less;
  target->below = saved.below;
  std::memcpy(target->r, saved.r, sizeof target->r);
  target->status = kRunning;
  set_current_context(target);
  const std::uint32_t value = args.u(1);
  return value == 0 ? 1 : value;
}

int own_slot() { return t_own_slot; }

std::uint32_t bi_thd_begin(Args args) {
  std::int32_t stack_size = args.i(3);
  if (stack_size > 0 && stack_size < 1024) stack_size = 1024;
  if (g_halt_all.load() != 0) return static_cast<std::uint32_t>(-1);
  Context* thread = create_thread_context(current_context(), stack_size);
  if (!thread) return static_cast<std::uint32_t>(-1);
  // The function's frame: its argument, and a return address that finishes the thread. Another
  // thread of the script could already have written over the new record, so the stores are
  // the checked ones.
  const std::uint32_t top = thread->stack_base + static_cast<std::uint32_t>(thread->stack_size);
  const std::uint32_t frame[2] = {0xFFFFFFFFu, args.u(1)};
  thread->r[7] = top - 8;
  write_bytes(top - 8, frame, sizeof frame);
  thread->pc = args.u(0);
  const int index = create_vm_thread(thread, args.u(2) != 0);
  if (index < 0) {
    free_context(thread);
    return static_cast<std::uint32_t>(-1);
  }
  if (auto reset = hooks().reset_slot_font) reset(index);
  return static_cast<std::uint32_t>(index);
}

std::uint32_t bi_thd_end(Args args) {
  Context* caller = current_context();
  ThreadSlot* target = named_slot(args.i(0));
  // Ending one's own thread would wait for itself.
  if (!target || t_own_slot == args.i(0)) return 0;
  ThreadSlot* own = caller_slot(caller);
  const std::uint32_t generation = target->generation.load();
  target->run.store(0);
  wake_slots();
  builtin_lock().unlock();
  {
    std::unique_lock wait_lock(table.wait_mutex);
    std::optional<BlockedWait> blocked;
    if (own) blocked.emplace();  // a VM thread waiting: the virtual clock may move on
    table.wait.wait(wait_lock, [&] { return target->ended.load() || g_halt_all.load() != 0 || (own && !own->run.load()); });
  }
  builtin_lock().lock();
  set_current_context(caller);
  std::lock_guard lock(table.table_mutex);
  if (target->generation.load() != generation || !target->occupied.load()) return 1;  // reaped meanwhile
  if (!target->ended.load()) return 0;
  if (target->thread.joinable()) target->thread.join();
  target->occupied.store(false);
  return 1;
}

std::uint32_t bi_thd_suspend(Args args) {
  ThreadSlot* slot = named_slot(args.i(0));
  if (!slot) return static_cast<std::uint32_t>(-1);
  return static_cast<std::uint32_t>(slot->suspend.fetch_add(1) + 1);
}

std::uint32_t bi_thd_resume(Args args) {
  ThreadSlot* slot = named_slot(args.i(0));
  if (!slot) return static_cast<std::uint32_t>(-1);
  int count = slot->suspend.load();
  while (count > 0 && !slot->suspend.compare_exchange_weak(count, count - 1)) {
  }
  if (count == 1) wake_slots();
  return count > 0 ? static_cast<std::uint32_t>(count - 1) : 0;
}

std::uint32_t bi_sleep(Args args) {
  ThreadSlot* slot = caller_slot(current_context());
  if (!slot) return 0;
  const std::uint32_t wake = tick_ms() + args.u(0);
  slot->wake.store(wake == 0 ? 1 : wake);
  return 1;
}

}  // namespace vorane::vm
