// Trap dispatch: the built-in table, bad numbers, the debug argument-count check, yield,
// results in r0 and the not-implemented report.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/platform.h"
#include "support/machine.h"

namespace vorane::vm {
namespace {

using testing_support::Machine;

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::configure_reporter({.error_level = 1});
    g_halt_all = 0;
    install_trap_handler(dispatch_trap);
  }
  void TearDown() override {
    for (int i : {find_builtin("strlen"), find_builtin("getcount"), find_builtin("sqrt"), find_builtin("strcpy")})
      set_builtin_handler(i, nullptr);
    set_debug_mode(false);
    install_trap_handler(nullptr);
    g_halt_all = 0;
    platform::configure_reporter({});
  }

  // Emits a stub for built-in `number` and a call of it with `arguments` pushed (last first)
  // and the caller's `add r7, $4n` clean-up unless `arguments` is empty; then a marker move.
  void call_builtin(Machine& m, int number, std::vector<std::uint32_t> arguments) {
    m.emit_builtin_call(number, arguments);
    m.emit(Op::movl_ri, 5, 5, 55);  // shows whether the slice went on after the call
  }
};

TEST_F(Dispatch, TableHasEveryBuiltInInOrder) {
  EXPECT_STREQ(builtin_record(0).name, "jump");
  EXPECT_STREQ(builtin_record(316).name, "log_out");
  EXPECT_EQ(builtin_record(316).arguments, -1);
  EXPECT_EQ(builtin_record(find_builtin("strlen")).yield, 0u);
  EXPECT_EQ(builtin_record(find_builtin("getcount")).yield, 1u);
  EXPECT_EQ(find_builtin("no_such_builtin"), -1);
  int variadic = 0;
  for (int i = 0; i < kBuiltinCount; ++i) {
    variadic += builtin_record(i).arguments == -1;
    EXPECT_EQ(find_builtin(builtin_record(i).name), i) << "duplicate name " << builtin_record(i).name;
  }
  EXPECT_EQ(variadic, 4);
}

TEST_F(Dispatch, ResultInR0AndTheYieldFlag) {
  set_builtin_handler(find_builtin("strlen"), [](Args args) { return args.u(0) + 1; });
  set_builtin_handler(find_builtin("getcount"), [](Args args) { return args.u(0) * 2; });
  set_builtin_handler(find_builtin("sqrt"), [](Args args) { return float_result(std::sqrt(args.f(0))); });

  Machine plain;
  call_builtin(plain, find_builtin("strlen"), {41});
  run_slice(plain.ctx);
  EXPECT_EQ(plain.ctx->r[0], 42u);
  EXPECT_EQ(plain.ctx->r[5], 55u);  // no yield: the slice went on

  Machine yielding;
  call_builtin(yielding, find_builtin("getcount"), {21});
  run_slice(yielding.ctx);
  EXPECT_EQ(yielding.ctx->r[0], 42u);
  EXPECT_EQ(yielding.ctx->r[5], 0u);  // the slice ended right after the trap

  Machine root;
  call_builtin(root, find_builtin("sqrt"), {std::bit_cast<std::uint32_t>(4.0f)});
  run_slice(root.ctx);
  EXPECT_EQ(root.ctx->r[0], std::bit_cast<std::uint32_t>(2.0f));
}

TEST_F(Dispatch, NumberPastTheTableStops) {
  Machine m;
  call_builtin(m, 317, {});
  ::testing::internal::CaptureStderr();
  run_slice(m.ctx);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "vorane: no built-in function has this number\nERROR : Error: 不正な命令コード - #317\n");
  EXPECT_EQ(m.ctx->status, kStopped);
  EXPECT_NE(g_halt_all.load(), 0u);
}

TEST_F(Dispatch, DebugModeChecksTheArgumentCount) {
  set_builtin_handler(find_builtin("strcpy"), [](Args) { return 7u; });
  set_builtin_handler(find_builtin("getcount"), [](Args) { return 8u; });
  set_debug_mode(true);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> arguments;
    bool passes;
  } cases[] = {
      {"strcpy", {1, 2}, true},
      {"strcpy", {1, 2, 3}, false},
      {"strcpy", {}, false},      // no marker after the call: none passed
      {"getcount", {5}, true},
      {"exit", {}, true},         // none expected, none marked
      {"log_out", {1, 2, 3}, true},  // variadic: never checked
  };
  for (const Case& c : cases) {
    g_halt_all = 0;
    Machine m;
    call_builtin(m, find_builtin(c.name), c.arguments);
    ::testing::internal::CaptureStderr();
    run_slice(m.ctx);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.passes) {
      EXPECT_NE(m.ctx->status, kStopped) << c.name << " " << c.arguments.size() << "\n" << err;
      EXPECT_EQ(err.find("引数の数"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, std::string("vorane: a built-in was called with the wrong number of arguments\nERROR : Error: ") + c.name +
                         " - 引数の数が違います。\n");
      EXPECT_EQ(m.ctx->status, kStopped);
    }
  }
}

// A script may point r7 anywhere before a call: a variadic built-in whose first word cannot be
// read stops with the memory fault; words past the end of accessible memory read as 0.
TEST_F(Dispatch, VariadicArgumentsAreReadOnlyWhereReadable) {
  static std::uint32_t seen[2];
  set_builtin_handler(find_builtin("log_out"), [](Args args) {
    seen[0] = args.u(0);
    seen[1] = args.u(1);
    return 1u;
  });
  // The top of accessible memory (4 GiB at most; the words past it wrap into the null region).
  const std::uint32_t top = static_cast<std::uint32_t>(g_accessible_top.load());
  struct Case {
    std::uint32_t r7;
    bool stops;
  } cases[] = {{0xFFFFFFFCu, true}, {0, true}, {top - 4, true}, {top - 8, false}};
  for (const Case& c : cases) {
    g_halt_all = 0;
    Context ctx{};
    ctx.r[7] = c.r7;
    ctx.status = kRunning;
    seen[0] = seen[1] = 99;
    ::testing::internal::CaptureStderr();
    dispatch_trap(static_cast<std::uint16_t>(find_builtin("log_out")), &ctx);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx.status == kStopped, c.stops) << std::hex << c.r7 << " " << err;
    if (!c.stops) {
      EXPECT_EQ(seen[1], 0u);  // the word at the top reads as 0
    }
  }
  set_builtin_handler(find_builtin("log_out"), nullptr);
}

TEST_F(Dispatch, MissingBuiltInReportsOnceAndReturnsZero) {
  const int index = find_builtin("net_state");  // vm_tests install no handlers
  ASSERT_FALSE(builtin_implemented(index));
  ::testing::internal::CaptureStderr();
  for (int round = 0; round < 2; ++round) {
    Machine m;
    m.ctx->r[0] = 99;
    call_builtin(m, index, {1, 2});
    run_slice(m.ctx);
    EXPECT_EQ(m.ctx->r[0], 0u);
    EXPECT_EQ(m.ctx->status, kRunning);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR : Error: net_state : not implemented\n");
}

}  // namespace
}  // namespace vorane::vm
