// VM threads without the compiler: hand-encoded contexts on real slot threads, the stop
// reasons and the close hook, shutdown of busy threads, and the module name checks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "vm/vm.h"

namespace vorane::vm {
namespace {

std::atomic<int> g_closes{0};
void count_close() { g_closes.fetch_add(1); }

// A module context whose image holds `code` (built by the callback from the image base).
template <class Emit>
Context* context_with(Emit emit) {
  Context* ctx = create_module_context(256, 4096);
  std::uint32_t at = ctx->image_base;
  auto put = [&](Op op, unsigned low, unsigned high, std::uint32_t operand) {
    std::uint8_t bytes[kMaxInstructionBytes];
    const std::size_t n = encode({op, static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high), operand}, bytes);
    std::memcpy(ptr(at), bytes, n);
    at += static_cast<std::uint32_t>(n);
  };
  emit(put, ctx->image_base);
  return ctx;
}

Context* spinning() {
  return context_with([](auto put, std::uint32_t base) { put(Op::jmp, 0, 0, base); });
}
Context* calling_exit() {
  return context_with([](auto put, std::uint32_t) { put(Op::trap, 0, 0, static_cast<std::uint32_t>(find_builtin("exit"))); });
}
// for (;;) sleep(ms);
Context* sleeping(std::uint32_t ms) {
  Context* ctx = context_with([](auto put, std::uint32_t base) {
    put(Op::trap, 0, 0, static_cast<std::uint32_t>(find_builtin("sleep")));
    put(Op::jmp, 0, 0, base);
  });
  ctx->r[7] -= 8;
  store_word(ctx->r[7] + 4, ms);
  return ctx;
}
// Writes `value` into its own context record at `offset` (a byte or a word), then either
// spins or calls thd_end(0) and exit().
Context* forging(std::uint32_t offset, std::uint32_t value, bool byte, bool then_exit) {
  Context* ctx = create_module_context(256, 4096);
  std::uint32_t at = ctx->image_base;
  const std::uint32_t record = addr(ctx);
  auto put = [&](Op op, unsigned low, unsigned high, std::uint32_t operand) {
    std::uint8_t bytes[kMaxInstructionBytes];
    const std::size_t n = encode({op, static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high), operand}, bytes);
    std::memcpy(ptr(at), bytes, n);
    at += static_cast<std::uint32_t>(n);
  };
  put(Op::movl_ri, 1, 1, record + offset);
  put(Op::movl_ri, 2, 2, value);
  put(byte ? Op::movb_mr : Op::movl_mr, 1, 2, 0);
  if (then_exit) {  // thd_end(0) first: slot 0 is the thread's own
    put(Op::trap, 0, 0, static_cast<std::uint32_t>(find_builtin("thd_end")));
    put(Op::trap, 0, 0, static_cast<std::uint32_t>(find_builtin("exit")));
  }
  const std::uint32_t spin = at;
  put(Op::jmp, 0, 0, spin);
  ctx->r[7] -= 8;
  store_word(ctx->r[7] + 4, 0);  // thd_end's argument: slot 0, the thread's own
  return ctx;
}
Context* dividing_by_zero() {
  return context_with([](auto put, std::uint32_t) {
    put(Op::movl_ri, 1, 1, 0);
    put(Op::div, 0, 1, 0);
  });
}

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    init_address_space();
    install_fault_handler();
    platform::configure_reporter({.error_level = 0});
    set_builtin_handler(find_builtin("exit"), bi_exit);
    set_builtin_handler(find_builtin("sleep"), bi_sleep);
    set_builtin_handler(find_builtin("thd_end"), bi_thd_end);
    g_closes = 0;
    set_thread_hooks({.close_application = count_close});
    start_vm();
  }
  void TearDown() override {
    shutdown_vm();
    set_thread_hooks({});
    set_builtin_handler(find_builtin("exit"), nullptr);
    set_builtin_handler(find_builtin("sleep"), nullptr);
    set_builtin_handler(find_builtin("thd_end"), nullptr);
    install_trap_handler(nullptr);
    platform::configure_reporter({});
  }
  static bool wait_until_no_threads() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (live_thread_count() > 0)
      if (std::chrono::steady_clock::now() > limit) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
};

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A suspended slot and a slot sleeping a second at a time wait without running: over a
// second the whole process (this thread sleeps too) uses a small fraction of a core. A slot
// that polled would use most of one.
TEST_F(Threads, SuspendedAndSleepingThreadsUseNoProcessorTime) {
  ASSERT_EQ(create_vm_thread(spinning(), true), 0);
  ASSERT_EQ(create_vm_thread(sleeping(1000), false), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // both are waiting by now
  const double before = process_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(process_cpu_seconds() - before, 0.05);
  EXPECT_EQ(live_thread_count(), 2);
}

TEST_F(Threads, ShutdownEndsRunningAndSuspendedThreadsPromptly) {
  ASSERT_EQ(create_vm_thread(spinning(), false), 0);
  ASSERT_EQ(create_vm_thread(spinning(), true), 1);
  ASSERT_EQ(create_vm_thread(spinning(), false), 2);
  ASSERT_EQ(create_vm_thread(sleeping(1000000), false), 3);
  EXPECT_EQ(slot_suspend_count(1), 1);
  EXPECT_EQ(live_thread_count(), 4);
  // A hang guard, not a speed check: without the wake-up the sleeper would keep shutdown
  // waiting for 1000 s.
  const auto started = std::chrono::steady_clock::now();
  shutdown_vm();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(live_thread_count(), 0);
  EXPECT_EQ(slot_depth(0), -1);
  EXPECT_EQ(g_halt_all.load(), 0u);
  EXPECT_EQ(stop_reason(), StopReason::none);
  // The table is free again.
  EXPECT_EQ(create_vm_thread(spinning(), false), 0);
}

TEST_F(Threads, AStoppedContextHaltsEveryThreadAndClosesOnce) {
  struct Case {
    const char* what;
    Context* (*make)();
    StopReason reason;
  };
  for (const Case& c : {Case{"exit", calling_exit, StopReason::exit},
                        Case{"runtime error", dividing_by_zero, StopReason::error}}) {
    SCOPED_TRACE(c.what);
    start_vm();
    g_closes = 0;
    // Held until all three exist, so that both stopping threads do stop.
    ASSERT_GE(create_vm_thread(spinning(), false), 0);
    ASSERT_GE(create_vm_thread(c.make(), true), 0);
    ASSERT_GE(create_vm_thread(c.make(), true), 0);
    adjust_all_suspend_counts(-1);
    ASSERT_TRUE(wait_until_no_threads());
    EXPECT_EQ(stop_reason(), c.reason);
    EXPECT_EQ(g_closes.load(), 1);
    // Nothing new starts while halted.
    Context* refused = spinning();
    EXPECT_EQ(create_vm_thread(refused, false), -1);
    free_context(refused);
  }
}

// A script can write its own context record; the engine never takes control from it. Whatever
// status byte it writes (finished, stopped, or 3, which once made the loop spin without
// running), the thread runs on to its exit; a forged slot number does not make thd_end(0) of
// the thread's own slot wait for itself.
TEST_F(Threads, AForgedContextRecordCannotMisleadTheEngine) {
  for (std::uint32_t status : {1u, 2u, 3u}) {
    SCOPED_TRACE(status);
    start_vm();
    ASSERT_EQ(create_vm_thread(forging(offsetof(Context, status), status, true, true), false), 0);
    ASSERT_TRUE(wait_until_no_threads());
    EXPECT_EQ(stop_reason(), StopReason::exit);
  }
  start_vm();
  ASSERT_EQ(create_vm_thread(forging(offsetof(Context, slot), 7, false, true), false), 0);
  ASSERT_TRUE(wait_until_no_threads());
  EXPECT_EQ(stop_reason(), StopReason::exit);
}

// The thread and module built-ins on a real slot (slot 0, the caller's own): each call a script
// can get wrong gives the built-in's failure result and harms nothing.
TEST_F(Threads, ThreadAndModuleBuiltinsRefuseWhatTheyCannotDo) {
  const char* const handled[] = {"jump", "call", "setjmp", "longjmp", "thd_suspend", "thd_resume"};
  const BuiltinHandler handlers[] = {bi_jump, bi_call, bi_setjmp, bi_longjmp, bi_thd_suspend, bi_thd_resume};
  for (std::size_t k = 0; k < std::size(handled); ++k) set_builtin_handler(find_builtin(handled[k]), handlers[k]);
  set_module_loader(nullptr);
  const std::uint32_t result = alloc(4, true);
  const std::uint32_t zeros = alloc(sizeof(Context), true);  // a buffer setjmp never filled
  struct Case {
    const char* name;
    std::vector<std::uint32_t> arguments;
    std::uint32_t expected;
  };
  const std::uint32_t failed = 0xFFFFFFFFu;
  const Case cases[] = {
      {"thd_end", {0xFFFFFFFFu}, 0},  {"thd_end", {32}, 0},           {"thd_end", {0}, 0},  // itself
      {"thd_end", {5}, 0},            {"thd_suspend", {5}, failed},   {"thd_resume", {5}, failed},
      {"thd_suspend", {0xFFFFFFFFu}, failed}, {"thd_resume", {40}, failed}, {"thd_resume", {0}, 0},
      {"setjmp", {0}, 0},             {"setjmp", {0xFFFFFFF0u}, 0},   {"longjmp", {0, 1}, 0},
      {"longjmp", {zeros, 1}, 0},     {"call", {0}, 0},               {"jump", {0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ::testing::PrintToString(c.arguments));
    start_vm();
    store_word(result, 12345);
    Context* ctx = context_with([&](auto put, std::uint32_t) {
      put(Op::trap, 0, 0, static_cast<std::uint32_t>(find_builtin(c.name)));
      put(Op::movl_ri, 1, 1, result);
      put(Op::movl_mr, 1, 0, 0);
      put(Op::trap, 0, 0, static_cast<std::uint32_t>(find_builtin("exit")));
    });
    ctx->r[7] -= 4 * static_cast<std::uint32_t>(c.arguments.size() + 1);
    for (std::size_t i = 0; i < c.arguments.size(); ++i) store_word(ctx->r[7] + 4 * static_cast<std::uint32_t>(i + 1), c.arguments[i]);
    ASSERT_EQ(create_vm_thread(ctx, false), 0);
    ASSERT_TRUE(wait_until_no_threads());
    EXPECT_EQ(stop_reason(), StopReason::exit);
    EXPECT_EQ(load_word(result), c.expected);
  }
  for (const char* name : handled) set_builtin_handler(find_builtin(name), nullptr);
  free(result);
  free(zeros);
}

TEST(Modules, OnlyCFilesOfAtMost259BytesReachTheLoader) {
  std::string seen;
  set_module_loader([&](std::string_view name) -> Context* {
    seen = name;
    return nullptr;
  });
  struct Case {
    std::string name;
    bool loaded;
  };
  for (const Case& c : {Case{"main.c", true}, Case{"DIR\\MAIN.C", true}, Case{"a.b.c", true},
                        Case{"header.h", false}, Case{"noext", false}, Case{"main.cc", false},
                        Case{"c", false}, Case{std::string(257, 'x') + ".c", true},
                        Case{std::string(258, 'x') + ".c", false}}) {
    seen.clear();
    EXPECT_EQ(load_module(c.name), nullptr);
    EXPECT_EQ(seen == c.name, c.loaded) << c.name.substr(0, 40);
  }
  set_module_loader(nullptr);
  EXPECT_EQ(load_module("main.c"), nullptr);  // no loader installed
}

}  // namespace
}  // namespace vorane::vm
