// The translator against the interpreter: every slice boundary of random programs, random
// bytes and the fuzz corpus must match (outcome, instruction count, the whole record, watched
// memory), and the whole heap must match at the end. Plus code that rewrites itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/platform.h"
#include "support/engines.h"
#include "support/machine.h"

namespace vorane::vm {
namespace {

using testing_support::compare_engines;
using testing_support::Machine;
using testing_support::WatchedRange;

// Trap 0xFFFF ends the program; 1 yields; any other changes r0 and r7's neighbour and goes on,
// so that the state coming back from a trap matters.
int trap_handler(std::uint16_t number, Context* ctx) {
  if (number == 0xFFFF) {
    end_context(ctx, kFinished);
    return 1;
  }
  if (number == 1) return 1;
  ctx->r[0] = ctx->r[0] * 3 + number;
  ctx->equal ^= 1;
  return 0;
}

class Translator : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::configure_reporter({.error_level = 0, .log_stdout = false});
    g_halt_all = 0;
    install_trap_handler(trap_handler);
  }
  void TearDown() override {
    g_halt_all = 0;
    install_trap_handler(nullptr);
    platform::configure_reporter({});
  }
  static std::vector<WatchedRange> watch(const Machine& m) {
    return {{m.ctx->image_base, static_cast<std::uint32_t>(m.ctx->image_size)},
            {m.ctx->stack_base, static_cast<std::uint32_t>(m.ctx->stack_size)}};
  }
  static void expect_same(Machine& m, const std::string& what, int limit = 400) {
    const testing_support::EngineComparison c = compare_engines(m.ctx, watch(m), limit);
    const int at = c.first_difference();
    EXPECT_EQ(at, -1) << what << "\n" << c.describe(at);
    EXPECT_TRUE(c.memory_equal) << what;
  }
};

// A function's instruction rewritten between two calls runs as rewritten; so does the
// instruction right after the store that rewrites it, in the same straight run of code.
TEST_F(Translator, CodeWrittenIntoARunningFunctionTakesEffect) {
  Machine m;
  const std::uint32_t skip = m.emit(Op::jmp);
  const std::uint32_t function = m.emit(Op::movl_ri, 0, 0, 1);
  m.emit(Op::ret);
  m.patch(skip, m.here());
  const std::uint32_t results = m.ctx->image_base + 0x8000;
  m.emit(Op::push_i);  // a return to the stack's very top would overflow it
  m.emit(Op::call_a, 0, 0, function);
  m.emit(Op::movl_ar, 0, 0, results);
  m.emit(Op::movl_ri, 1, 1, 2);
  m.emit(Op::movl_ar, 0, 1, function + 2);  // the move's operand becomes 2
  m.emit(Op::call_a, 0, 0, function);
  m.emit(Op::movl_ar, 0, 0, results + 4);
  // The next instruction's operand, rewritten by the store just before it.
  m.emit(Op::movl_ri, 1, 1, 9);
  const std::uint32_t store = m.emit(Op::movl_ar, 0, 1, 0);
  const std::uint32_t next = m.emit(Op::movl_ri, 2, 2, 5);
  m.patch(store, next + 2);
  m.emit(Op::trap, 0, 0, 0xFFFF);
  m.run_with(run_slice_translated);
  EXPECT_EQ(m.ctx->status, kFinished);
  EXPECT_EQ(*ptr<std::uint32_t>(results), 1u);
  EXPECT_EQ(*ptr<std::uint32_t>(results + 4), 2u);
  EXPECT_EQ(m.ctx->r[2], 9u);
}

// A loop of a few thousand instructions: every slice must end after the same instruction.
TEST_F(Translator, LoopsSwitchSlicesBetweenTheSameInstructions) {
  for (int body = 0; body < 7; ++body) {
    Machine m;
    m.emit(Op::movl_ri, 1, 1, 1000);
    const std::uint32_t top = m.emit(Op::sub_ri, 1, 1, 1);
    for (int i = 0; i < body; ++i) m.emit(Op::add_ri, 2, 2, static_cast<std::uint32_t>(i));
    m.emit(Op::cmp_ri, 1, 1, 0);
    m.emit(Op::jne, 0, 0, top);
    m.emit(Op::trap, 0, 0, 0xFFFF);
    expect_same(m, "loop body " + std::to_string(body));
  }
}

// Recursive calls with frames, as compiled code makes them: fib(15) by call/enter/leave/ret.
TEST_F(Translator, RecursiveCallsMatch) {
  Machine m;
  const std::uint32_t skip = m.emit(Op::jmp);
  const std::uint32_t fib = m.emit(Op::enter, 0, 0, 0);
  m.emit(Op::movl_rd, 1, 0, 8);  // the argument
  m.emit(Op::cmp_ri, 1, 1, 2);
  const std::uint32_t small = m.emit(Op::jl);
  m.emit(Op::sub_ri, 1, 1, 1);
  m.emit(Op::push_r, 0, 1);
  m.emit(Op::call_a, 0, 0, fib);
  m.emit(Op::add_ri, 7, 7, 4);
  m.emit(Op::movl_rr, 2, 0);
  m.emit(Op::movl_rd, 1, 0, 8);
  m.emit(Op::sub_ri, 1, 1, 2);
  m.emit(Op::push_r, 0, 2);
  m.emit(Op::push_r, 0, 1);
  m.emit(Op::call_a, 0, 0, fib);
  m.emit(Op::add_ri, 7, 7, 4);
  m.emit(Op::pop, 2);
  m.emit(Op::add_rr, 0, 2);
  m.emit(Op::leave, 0, 0, 0);
  m.emit(Op::ret);
  m.patch(small, m.here());
  m.emit(Op::movl_rr, 0, 1);
  m.emit(Op::leave, 0, 0, 0);
  m.emit(Op::ret);
  m.patch(skip, m.here());
  m.emit(Op::push_i, 0, 0, 15);
  m.emit(Op::call_a, 0, 0, fib);
  m.emit(Op::add_ri, 7, 7, 4);
  m.emit(Op::trap, 0, 0, 0xFFFF);
  expect_same(m, "fib", 10000);
  EXPECT_EQ(m.ctx->r[0], 610u);
}

// Random programs of every instruction, with forward and backward jumps, traps, calls and
// memory through registers pointing at the program's own data (and sometimes anywhere).
TEST_F(Translator, RandomProgramsMatchTheInterpreter) {
  // Wild stores land anywhere in the heap, so it must be small enough to be put back whole
  // between the runs: ctest runs this suite in a process of its own (vm.translator).
  if (g_accessible_top.load() > (std::uint64_t{64} << 20)) GTEST_SKIP() << "the heap is too large to put back";
  std::uint32_t seed = 777;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int program = 0; program < 150; ++program) {
    Machine m(1 << 14, 1024);
    const std::uint32_t data = m.ctx->image_base + 0x2000;
    std::vector<std::uint32_t> starts;
    std::vector<std::pair<std::uint32_t, bool>> jumps;  // instruction address, may go backwards
    for (int i = 0; i < 80; ++i) {
      const std::uint8_t op = static_cast<std::uint8_t>(next() % kOpCount);
      const Form form = op_info(op)->form;
      std::uint32_t operand = next();
      switch (form) {
        case Form::A: case Form::RA: operand = data + next() % 256; break;
        case Form::RD: case Form::D: operand = next() % 64 - 32; break;
        case Form::U: operand = next() % 4 == 0 ? 1 : next() % 16 + 2; break;
        default: if (next() % 2) operand %= 16; break;
      }
      if (static_cast<Op>(op) == Op::enter || static_cast<Op>(op) == Op::leave) operand %= 32;
      const std::uint32_t at = m.emit(static_cast<Op>(op), next() % 8, next() % 8, operand);
      starts.push_back(at);
      if (form == Form::A && (static_cast<Op>(op) >= Op::jmp || static_cast<Op>(op) == Op::call_a)) jumps.emplace_back(at, next() % 4 == 0);
    }
    starts.push_back(m.emit(Op::trap, 0, 0, 0xFFFF));
    for (const auto& [at, backwards] : jumps) {
      const std::size_t k = std::find(starts.begin(), starts.end(), at) - starts.begin();
      const std::size_t target = backwards ? next() % (k + 1) : k + 1 + next() % (starts.size() - k - 1);
      m.patch(at, starts[target]);
    }
    for (int r = 0; r < 6; ++r) m.ctx->r[r] = next() % 3 ? data + next() % 512 : next() % 4096;  // wild: the null region
    m.ctx->r[6] = data + 64;
    expect_same(m, "program " + std::to_string(program), 60);
  }
}

// Random bytes as a program: the same errors, faults and ends.
TEST_F(Translator, RandomBytesMatchTheInterpreter) {
  // Wild stores land anywhere in the heap, so it must be small enough to be put back whole
  // between the runs: ctest runs this suite in a process of its own (vm.translator).
  if (g_accessible_top.load() > (std::uint64_t{64} << 20)) GTEST_SKIP() << "the heap is too large to put back";
  std::uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int program = 0; program < 300; ++program) {
    Machine m(4096, 512);
    for (int i = 0; i < 512; ++i) {
      std::uint8_t b = static_cast<std::uint8_t>(next() >> 24);
      if (i % 7 == 0) b %= kOpCount;  // mostly valid opcodes
      *ptr<std::uint8_t>(m.ctx->image_base + static_cast<std::uint32_t>(i)) = b;
    }
    for (int r = 0; r < 7; ++r) m.ctx->r[r] = next() % 2 ? m.ctx->image_base + next() % 4096 : next() % 4096;
    expect_same(m, "bytes " + std::to_string(program), 40);
  }
}

// The interpreter fuzz target's corpus, run as its harness runs it.
TEST_F(Translator, FuzzCorpusMatchesTheInterpreter) {
  const std::filesystem::path corpus = std::filesystem::path(VORANE_SOURCE_DIR) / "fuzz/corpus/interpreter";
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) continue;
    Machine m(static_cast<std::int32_t>(bytes.size()), 4096);
    std::memcpy(ptr(m.ctx->image_base), bytes.data(), bytes.size());
    expect_same(m, entry.path().filename().string(), 256);
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace vorane::vm
