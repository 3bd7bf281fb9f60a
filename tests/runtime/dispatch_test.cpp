// A few runtime built-ins through the real trap dispatcher: results in r0, a float result,
// the variadic sprintf reading the words its caller pushed.
#include "platform/platform.h"
#include "support/machine.h"
#include "script_fixture.h"

namespace vorane::runtime::testing {
namespace {

using testing_support::Machine;
using vm::Op;

class RuntimeDispatch : public ScriptTest {
 protected:
  void SetUp() override {
    platform::configure_reporter({.error_level = 1});
    vm::g_halt_all = 0;
    vm::install_trap_handler(vm::dispatch_trap);
    for (const auto& [name, handler] : kHandlers) vm::set_builtin_handler(vm::find_builtin(name), handler);
    start();
  }
  void TearDown() override {
    for (const auto& [name, handler] : kHandlers) vm::set_builtin_handler(vm::find_builtin(name), nullptr);
    vm::install_trap_handler(nullptr);
    vm::g_halt_all = 0;
    platform::configure_reporter({});
  }

  // Calls built-in `name` with the arguments pushed last first, then cleans them up; the
  // result is in r0 afterwards.
  static void call_builtin(Machine& m, const char* name, const std::vector<std::uint32_t>& arguments) {
    m.emit_builtin_call(vm::find_builtin(name), arguments);
  }

  // Ends the program with a thread's return (to the end-of-thread address) and runs it.
  static void finish_and_run(Machine& m) {
    m.emit(Op::ret);
    m.ctx->r[7] = m.stack_top() - 8;  // a thread's stack: the return address, then its argument
    vm::store_word(m.ctx->r[7], 0xFFFFFFFFu);
    m.run();
    EXPECT_EQ(m.ctx->status, vm::kFinished);
  }

  static constexpr std::pair<const char*, vm::BuiltinHandler> kHandlers[] = {
      {"sprintf", bi_sprintf}, {"strtok", bi_strtok}, {"tsin", bi_tsin}, {"sqrt", bi_sqrt}, {"strlen", bi_strlen}};
};

TEST_F(RuntimeDispatch, ResultsReachTheScript) {
  Machine m;
  call_builtin(m, "tsin", {512});
  finish_and_run(m);
  EXPECT_EQ(m.ctx->r[0], 65536u);

  Machine f;
  call_builtin(f, "sqrt", {word(9.0f)});
  finish_and_run(f);
  EXPECT_EQ(std::bit_cast<float>(f.ctx->r[0]), 3.0f);
}

TEST_F(RuntimeDispatch, SprintfTakesThePushedWords) {
  const std::uint32_t out = text("", 64);
  const double d = 2.5;
  const auto bits = std::bit_cast<std::uint64_t>(d);
  Machine m;
  call_builtin(m, "sprintf", {out, text("%d:%s:%.1f:%x"), 7, text("ab"), static_cast<std::uint32_t>(bits),
                              static_cast<std::uint32_t>(bits >> 32), 255});
  finish_and_run(m);
  EXPECT_EQ(read(out), "7:ab:2.5:ff");
  EXPECT_EQ(m.ctx->r[0], 11u);
}

}  // namespace
}  // namespace vorane::runtime::testing
