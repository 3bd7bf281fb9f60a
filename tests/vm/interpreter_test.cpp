// The interpreter: instruction effects, flags, frames, slices, runtime errors and faults,
// each run through both dispatchers and through the translator, which must do the same.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/platform.h"
#include "support/machine.h"

namespace vorane::vm {
namespace {

using testing_support::Machine;

// Trap 0xFFFF ends a test program (status finished); any other is recorded and continues.
std::vector<int> g_traps;
int test_trap_handler(std::uint16_t number, Context* ctx) {
  if (number == 0xFFFF) {
    end_context(ctx, kFinished);
    return 1;
  }
  g_traps.push_back(number);
  return 0;
}

enum class Engine { goto_loop, switch_loop, translator };

class Interpreter : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    platform::configure_reporter({.error_level = 1, .log_stdout = false});
    g_halt_all = 0;
    g_traps.clear();
    install_trap_handler(test_trap_handler);
  }
  void TearDown() override {
    g_halt_all = 0;
    install_trap_handler(nullptr);
    platform::configure_reporter({});
  }
  ContextStatus slice(Context* ctx) const {
    switch (GetParam()) {
      case Engine::goto_loop: return run_slice_interpreted(ctx);
      case Engine::switch_loop: return run_slice_switch(ctx);
      case Engine::translator: return run_slice_translated(ctx);
    }
    return kStopped;
  }
  int run(Machine& m, int limit = 1000) {
    switch (GetParam()) {
      case Engine::goto_loop: return m.run_with(run_slice_interpreted, limit);
      case Engine::switch_loop: return m.run_with(run_slice_switch, limit);
      case Engine::translator: return m.run_with(run_slice_translated, limit);
    }
    return 0;
  }
  void end(Machine& m) { m.emit(Op::trap, 0, 0, 0xFFFF); }
  std::uint32_t& word(std::uint32_t address) { return *ptr<std::uint32_t>(address); }
};

INSTANTIATE_TEST_SUITE_P(Dispatch, Interpreter, ::testing::Values(Engine::goto_loop, Engine::switch_loop, Engine::translator),
                         [](const auto& info) {
                           return info.param == Engine::goto_loop ? "Goto" : info.param == Engine::switch_loop ? "Switch" : "Translator";
                         });

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST_P(Interpreter, RegisterOperations) {
  struct Case {
    Op op;
    std::uint32_t a, b;       // r1 (rL), r2 (rH) before
    std::uint32_t operand;
    std::uint32_t expected;   // r1 after
  } cases[] = {
      {Op::movl_rr, 1, 2, 0, 2},
      {Op::movl_ri, 1, 2, 77, 77},
      {Op::movl_rs, 1, 2, 0x5000, 0x5000},
      {Op::add_rr, 5, 7, 0, 12},
      {Op::add_ri, 5, 0, 0xFFFFFFFF, 4},
      {Op::sub_rr, 5, 7, 0, 0xFFFFFFFE},
      {Op::sub_ri, 5, 0, 3, 2},
      {Op::mul, 0x10000, 0x10001, 0, 0x10000},
      {Op::div, static_cast<std::uint32_t>(-7), 2, 0, static_cast<std::uint32_t>(-3)},
      {Op::mod, static_cast<std::uint32_t>(-7), 2, 0, static_cast<std::uint32_t>(-1)},
      {Op::div, 0x80000000, 0xFFFFFFFF, 0, 0x80000000},
      {Op::mod, 0x80000000, 0xFFFFFFFF, 0, 0},
      {Op::shl, 1, 33, 0, 2},
      {Op::shl, 1, 32, 0, 1},
      {Op::shr, 0x80000000, 31, 0, 1},
      {Op::sar, 0x80000000, 31, 0, 0xFFFFFFFF},
      {Op::neg, 9, 5, 0, static_cast<std::uint32_t>(-5)},
      {Op::not_, 9, 0, 0, 0xFFFFFFFF},
      {Op::set, 9, 0, 0, 1},
      {Op::set, 9, 123, 0, 0},
      {Op::and_, 0xF0F0, 0xFF00, 0, 0xF000},
      {Op::or_, 0xF0F0, 0xFF00, 0, 0xFFF0},
      {Op::xor_, 0xF0F0, 0xFF00, 0, 0x0FF0},
      {Op::ftoi, 0, bits(-2.7f), 0, static_cast<std::uint32_t>(-2)},
      {Op::ftoi, 0, bits(2.7f), 0, 2},
      {Op::ftoi, 0, bits(NAN), 0, 0x80000000},
      {Op::ftoi, 0, bits(3e9f), 0, 0x80000000},
      {Op::itof, 0, static_cast<std::uint32_t>(-3), 0, bits(-3.0f)},
      {Op::fadd, bits(1.5f), bits(2.25f), 0, bits(3.75f)},
      {Op::fsub, bits(1.5f), bits(2.25f), 0, bits(-0.75f)},
      {Op::fmul, bits(1.5f), bits(-2.0f), 0, bits(-3.0f)},
      {Op::fdiv, bits(1.0f), bits(0.0f), 0, bits(INFINITY)},
      {Op::fmod, bits(-7.5f), bits(2.0f), 0, bits(-1.5f)},
      {Op::fneg, 0, bits(2.0f), 0, bits(-2.0f)},
      {Op::xchg, 1, 2, 0, 2},
  };
  for (const Case& c : cases) {
    Machine m;
    m.ctx->r[1] = c.a;
    m.ctx->r[2] = c.b;
    m.emit(c.op, 1, 2, c.operand);
    end(m);
    run(m);
    EXPECT_EQ(m.ctx->status, kFinished) << op_info(static_cast<std::uint8_t>(c.op))->name;
    EXPECT_EQ(m.ctx->r[1], c.expected) << op_info(static_cast<std::uint8_t>(c.op))->name;
  }
}

TEST_P(Interpreter, LoadsAndStoresOfEveryWidth) {
  Machine m;
  const std::uint32_t data = m.ctx->image_base + 0x8000;
  word(data) = 0x80FF8001;  // bytes 01 80 FF 80
  m.ctx->r[6] = data - 16;  // a frame base for the d(r6) forms
  m.ctx->r[3] = data + 1;
  m.emit(Op::movbl_ra, 0, 0, data + 1);   // r0 = 0x80
  m.emit(Op::movsbl_ra, 1, 0, data + 1);  // r1 = -128
  m.emit(Op::movwl_rd, 2, 6, 16 + 2);     // r2 = 0x80FF
  m.emit(Op::movswl_rm, 4, 3);            // [data+1] as 16 bits: 0xFF80 → -128
  m.emit(Op::movl_rd, 5, 6, 16);          // r5 = 0x80FF8001
  m.emit(Op::movb_ar, 0, 5, data + 4);    // byte 01
  m.emit(Op::movw_dr, 6, 5, 16 + 6);      // 16 bits 8001
  m.emit(Op::movl_mr, 3, 5);              // [data+1] = 0x80FF8001
  end(m);
  run(m);
  EXPECT_EQ(m.ctx->r[0], 0x80u);
  EXPECT_EQ(m.ctx->r[1], 0xFFFFFF80u);
  EXPECT_EQ(m.ctx->r[2], 0x80FFu);
  EXPECT_EQ(m.ctx->r[4], 0xFFFFFF80u);
  EXPECT_EQ(m.ctx->r[5], 0x80FF8001u);
  const std::uint8_t expected[] = {0x01, 0x01, 0x80, 0xFF, 0x80, 0x00, 0x01, 0x80};
  EXPECT_EQ(0, std::memcmp(ptr(data), expected, sizeof expected));
}

// Every load, store and zero-test form: absolute (sym), frame (d(r6)) and register addresses.
TEST_P(Interpreter, EveryMemoryForm) {
  enum Mode { kSym, kFrame, kReg };
  struct Case {
    Op op;
    Mode mode;
    int width;      // bytes moved
    bool store;
    bool sign;
  } cases[] = {
      {Op::movbl_ra, kSym, 1, false, false},  {Op::movsbl_ra, kSym, 1, false, true},
      {Op::movwl_ra, kSym, 2, false, false},  {Op::movswl_ra, kSym, 2, false, true},
      {Op::movl_ra, kSym, 4, false, false},   {Op::movbl_rd, kFrame, 1, false, false},
      {Op::movsbl_rd, kFrame, 1, false, true}, {Op::movwl_rd, kFrame, 2, false, false},
      {Op::movswl_rd, kFrame, 2, false, true}, {Op::movl_rd, kFrame, 4, false, false},
      {Op::movbl_rm, kReg, 1, false, false},  {Op::movsbl_rm, kReg, 1, false, true},
      {Op::movwl_rm, kReg, 2, false, false},  {Op::movswl_rm, kReg, 2, false, true},
      {Op::movl_rm, kReg, 4, false, false},   {Op::movb_ar, kSym, 1, true, false},
      {Op::movw_ar, kSym, 2, true, false},    {Op::movl_ar, kSym, 4, true, false},
      {Op::movb_dr, kFrame, 1, true, false},  {Op::movw_dr, kFrame, 2, true, false},
      {Op::movl_dr, kFrame, 4, true, false},  {Op::movb_mr, kReg, 1, true, false},
      {Op::movw_mr, kReg, 2, true, false},    {Op::movl_mr, kReg, 4, true, false},
  };
  const std::uint8_t pattern[] = {0x80, 0xFF, 0x7F, 0x01, 0x55, 0x66};
  for (const Case& c : cases) {
    Machine m;
    const std::uint32_t data = m.ctx->image_base + 0x8000;
    std::memcpy(ptr(data), pattern, sizeof pattern);
    m.ctx->r[6] = data - 16;
    const unsigned address_register = c.store ? 1 : 2;  // rL for stores through a register, rH for loads
    m.ctx->r[address_register] = data;
    m.ctx->r[3] = 0xA1B2C3D4;  // the value a store writes
    const std::uint32_t operand = c.mode == kSym ? data : c.mode == kFrame ? 16 : 0;
    if (c.store) m.emit(c.op, c.mode == kReg ? 1 : 6, 3, operand);
    else m.emit(c.op, 4, c.mode == kReg ? 2 : 6, operand);
    end(m);
    run(m);
    const char* name = op_info(static_cast<std::uint8_t>(c.op))->name;
    if (c.store) {
      std::uint8_t expected[sizeof pattern];
      std::memcpy(expected, pattern, sizeof pattern);
      std::memcpy(expected, &m.ctx->r[3], static_cast<std::size_t>(c.width));
      EXPECT_EQ(0, std::memcmp(ptr(data), expected, sizeof pattern)) << name;
    } else {
      std::uint32_t expected = 0;
      std::memcpy(&expected, pattern, static_cast<std::size_t>(c.width));
      if (c.sign && c.width == 1) expected = static_cast<std::uint32_t>(static_cast<std::int8_t>(expected));
      if (c.sign && c.width == 2) expected = static_cast<std::uint32_t>(static_cast<std::int16_t>(expected));
      EXPECT_EQ(m.ctx->r[4], expected) << name;
    }
  }

  struct Zero {
    Op op;
    Mode mode;
    std::uint32_t cell;
    std::uint8_t equal;
  } zeros[] = {
      {Op::zerob_a, kSym, 0xFF00, 1}, {Op::zerow_a, kSym, 0xFF0000, 1}, {Op::zerol_a, kSym, 0xFF0000, 0},
      {Op::zerob_d, kFrame, 0x01, 0}, {Op::zerow_d, kFrame, 0x10000, 1}, {Op::zerol_d, kFrame, 0, 1},
  };
  for (const Zero& z : zeros) {
    Machine m;
    const std::uint32_t data = m.ctx->image_base + 0x8000;
    word(data) = z.cell;
    m.ctx->r[6] = data + 8;
    m.emit(z.op, 0, 0, z.mode == kSym ? data : static_cast<std::uint32_t>(-8));
    end(m);
    run(m);
    EXPECT_EQ(m.ctx->equal, z.equal) << op_info(static_cast<std::uint8_t>(z.op))->name;
  }

  Machine m;
  m.ctx->r[6] = 1000;
  m.emit(Op::nop);
  m.emit(Op::lea, 1, 6, static_cast<std::uint32_t>(-24));
  end(m);
  run(m);
  EXPECT_EQ(m.ctx->r[1], 976u);
}

TEST_P(Interpreter, IncrementsWrapWithinTheirWidth) {
  struct Case {
    Op op;
    std::uint32_t before, result, after;
  } cases[] = {
      {Op::preinc_b, 0x12FF, 0x00, 0x1200},  {Op::postinc_b, 0x12FF, 0xFF, 0x1200},
      {Op::predec_b, 0x1200, 0xFF, 0x12FF},  {Op::postdec_b, 0x1200, 0x00, 0x12FF},
      {Op::preinc_w, 0x1FFFF, 0, 0x10000},   {Op::postinc_w, 0x1FFFF, 0xFFFF, 0x10000},
      {Op::predec_w, 0x10000, 0xFFFF, 0x1FFFF}, {Op::postdec_w, 0x10000, 0, 0x1FFFF},
      {Op::preop, 10, 13, 13},               {Op::postop, 10, 10, 13},
  };
  for (const Case& c : cases) {
    Machine m;
    const std::uint32_t cell = m.ctx->image_base + 0x8000;
    word(cell) = c.before;
    m.ctx->r[2] = cell;
    m.emit(c.op, 1, 2, 3);
    end(m);
    run(m);
    EXPECT_EQ(m.ctx->r[1], c.result) << op_info(static_cast<std::uint8_t>(c.op))->name;
    EXPECT_EQ(word(cell), c.after) << op_info(static_cast<std::uint8_t>(c.op))->name;
  }
}

// Which conditional jumps are taken after a compare of a against b.
TEST_P(Interpreter, FlagsAndConditionalJumps) {
  const Op jumps[] = {Op::je, Op::jne, Op::jg, Op::jge, Op::jl, Op::jle, Op::ja, Op::jae, Op::jb, Op::jbe};
  struct Case {
    Op compare;
    std::uint32_t a, b;
    const char* taken;  // one letter per jump above: 1 taken, 0 not
  } cases[] = {
      {Op::cmp_rr, 5, 5, "1001010101"},
      {Op::cmp_rr, 3, 5, "0100110011"},
      {Op::cmp_rr, 5, 3, "0111001100"},
      {Op::sub_rr, 0xFFFFFFFF, 1, "0100111100"},  // -1 < 1 signed, above unsigned
      {Op::cmp_ri, 1, 0xFFFFFFFF, "0111000011"},
      {Op::fsub, bits(1.0f), bits(2.0f), "0100111100"}  /* below is 0 */,
      {Op::fsub, bits(2.0f), bits(1.0f), "0111001100"},
      {Op::fsub, bits(2.0f), bits(2.0f), "1001010101"},
      {Op::fsub, bits(NAN), bits(1.0f), "0111001100"},  // unordered: neither equal nor less
  };
  for (const Case& c : cases) {
    for (std::size_t j = 0; j < std::size(jumps); ++j) {
      Machine m;
      m.ctx->r[1] = c.a;
      m.ctx->r[2] = c.b;
      m.emit(c.compare, 1, 2, c.b);
      const std::uint32_t jump = m.emit(jumps[j]);
      m.emit(Op::movl_ri, 0, 0, 0);  // not taken
      end(m);
      m.patch(jump, m.emit(Op::movl_ri, 0, 0, 1));  // taken
      end(m);
      run(m);
      EXPECT_EQ(m.ctx->r[0], static_cast<std::uint32_t>(c.taken[j] - '0'))
          << op_info(static_cast<std::uint8_t>(c.compare))->name << " " << c.a << "," << c.b << " then "
          << op_info(static_cast<std::uint8_t>(jumps[j]))->name;
    }
  }
}

TEST_P(Interpreter, ZeroTestsKeepLessAndBelow) {
  Machine m;
  const std::uint32_t cell = m.ctx->image_base + 0x8000;
  word(cell) = 0x100;  // low byte zero, 32-bit value not
  m.ctx->r[1] = 1;
  m.ctx->r[2] = 2;
  m.emit(Op::cmp_rr, 1, 2);         // less and below set
  m.emit(Op::zerob_a, 0, 0, cell);  // equal = 1
  m.emit(Op::jl, 0, 0, 0);          // less and not equal: not taken
  m.emit(Op::zerol_a, 0, 0, cell);  // equal = 0
  const std::uint32_t jump = m.emit(Op::jb);
  m.emit(Op::movl_ri, 0, 0, 0);
  end(m);
  m.patch(jump, m.emit(Op::movl_ri, 0, 0, 1));
  end(m);
  run(m);
  EXPECT_EQ(m.ctx->r[0], 1u);
  EXPECT_EQ(m.ctx->less, 1);
  EXPECT_EQ(m.ctx->below, 1);
}

// A function called with two arguments: enter saves r1–r6, leave restores them, ret returns.
TEST_P(Interpreter, CallFrameAndReturn) {
  Machine m;
  const std::uint32_t entry = m.emit(Op::jmp);  // image offset 0 jumps to main
  // int add(a, b) { int local; local = a + b; return local; }
  const std::uint32_t add = m.here();
  m.emit(Op::enter, 0, 0, 4);
  m.emit(Op::movl_rd, 1, 6, 8);
  m.emit(Op::movl_rd, 2, 6, 12);
  m.emit(Op::add_rr, 1, 2);
  m.emit(Op::movl_dr, 6, 1, static_cast<std::uint32_t>(-24));
  m.emit(Op::movl_rd, 0, 6, static_cast<std::uint32_t>(-24));
  m.emit(Op::leave, 0, 0, 4);
  m.emit(Op::ret);
  // main: r1 = 1000; add(30, 12); r1 survives; return r0 + r1
  m.patch(entry, m.here());
  m.emit(Op::enter, 0, 0, 0);
  m.emit(Op::movl_ri, 1, 1, 1000);
  m.emit(Op::push_i, 0, 0, 12);
  m.emit(Op::push_i, 0, 0, 30);
  m.emit(Op::call_a, 0, 0, add);
  m.emit(Op::add_ri, 7, 7, 8);
  m.emit(Op::add_rr, 0, 1);
  m.emit(Op::leave, 0, 0, 0);  // reaches the stack top: main has returned
  m.emit(Op::ret);             // never runs
  run(m);
  EXPECT_EQ(m.ctx->status, kFinished);
  EXPECT_EQ(m.ctx->r[0], 1042u);
  EXPECT_EQ(m.ctx->r[7], m.stack_top() - 24);  // leave at the top keeps r7 as it was
}

TEST_P(Interpreter, CallThroughRegisterAndThreadReturn) {
  Machine m;
  const std::uint32_t function = m.ctx->image_base + 0x100;
  // A thread's stack: the end-of-thread return address at top − 8, its argument at top − 4.
  word(m.stack_top() - 4) = 21;
  word(m.stack_top() - 8) = 0xFFFFFFFF;
  m.ctx->r[7] = m.stack_top() - 8;
  m.ctx->r[3] = function;
  m.emit(Op::call_r, 3, 3);
  m.emit(Op::ret);  // the thread function returns: pops 0xFFFFFFFF
  // function: r0 = [r7 + 4] * 2 from the caller's frame without enter, then ret
  std::uint8_t* code = ptr<std::uint8_t>(function);
  std::size_t n = encode({Op::movl_rr, 2, 7}, code);
  n += encode({Op::add_ri, 2, 2, 8}, code + n);
  n += encode({Op::movl_rm, 0, 2}, code + n);
  n += encode({Op::add_rr, 0, 0}, code + n);
  encode({Op::ret}, code + n);
  run(m);
  EXPECT_EQ(m.ctx->r[0], 42u);
  EXPECT_EQ(m.ctx->status, kFinished);
  EXPECT_EQ(m.ctx->pc, 0xFFFFFFFFu);
}

TEST_P(Interpreter, RuntimeErrorsStopWithTheirMessages) {
  struct Case {
    std::function<void(Machine&)> program;
    const char* message;
  } cases[] = {
      {[](Machine& m) { m.ctx->r[2] = 0; m.emit(Op::div, 1, 2); }, "除以0了"},
      {[](Machine& m) { m.ctx->r[2] = 0; m.emit(Op::mod, 1, 2); }, "除以0了"},
      {[](Machine& m) { m.ctx->r[3] = 0; m.emit(Op::call_r, 3, 3); }, "程序区溢出了"},
      {[](Machine& m) { m.ctx->r[7] = m.ctx->stack_base; m.emit(Op::push_r, 1, 1); }, "栈区溢出了"},
      {[](Machine& m) { m.emit(Op::pop, 1, 7); }, "栈区溢出了"},  // r7 at the top: underflow
      {[](Machine& m) { m.ctx->r[7] = m.stack_top() - 4; m.emit(Op::pop, 1, 7); }, "栈区溢出了"},
      {[](Machine& m) {
         m.ctx->r[7] = m.ctx->stack_base + 4;
         m.emit(Op::call_a, 0, 0, m.here() + 5);  // fills the last word
         m.emit(Op::call_a, 0, 0, m.here() + 5);
       },
       "栈区溢出了"},
      {[](Machine& m) { m.emit(Op::enter, 0, 0, 4096); }, "栈区溢出了"},
      {[](Machine& m) { m.emit(Op::ret); }, "栈区溢出了"},
      {[](Machine& m) { m.emit_bytes({92}); }, "出现了非法指令代码"},
      {[](Machine& m) { m.emit_bytes({255}); }, "出现了非法指令代码"},
      {[](Machine& m) { m.emit_bytes({0x03, 0x18}); }, "出现了非法指令代码"},  // r8 as a source
      {[](Machine& m) { m.emit_bytes({0x03, 0x81}); }, "出现了非法指令代码"},
  };
  for (const Case& c : cases) {
    g_halt_all = 0;
    Machine m;
    c.program(m);
    m.emit(Op::movl_ri, 5, 5, 99);  // must not run
    ::testing::internal::CaptureStderr();
    run(m);
    // The English gloss first, then the box's line (no source map: no position).
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.substr(err.find("ERROR")), std::string("ERROR : Error: ") + c.message + "\n");
    EXPECT_EQ(err.rfind("vorane: ", 0), 0u) << err;
    EXPECT_EQ(m.ctx->status, kStopped) << c.message;
    EXPECT_NE(g_halt_all.load(), 0u);
    EXPECT_NE(m.ctx->r[5], 99u) << c.message;
  }
}

TEST_P(Interpreter, WordBelowTheTopIsWrittenButNeverPopped) {
  Machine m;
  m.emit(Op::push_i, 0, 0, 5);  // r7 = top − 4: allowed
  m.emit(Op::movl_ri, 1, 1, 1);
  end(m);
  run(m);
  EXPECT_EQ(m.ctx->status, kFinished);
  EXPECT_EQ(m.ctx->r[7], m.stack_top() - 4);
  EXPECT_EQ(m.ctx->r[1], 1u);
}

TEST_P(Interpreter, ThousandStraightInstructionsTakeFourSlices) {
  Machine m;
  for (int i = 0; i < 999; ++i) m.emit(Op::movl_rr, 1, 2);  // two bytes each
  m.emit(Op::leave, 0, 0, 0);  // the 1000th ends the context: r7 is at the top
  std::vector<std::uint32_t> offsets;
  while (m.ctx->status == kRunning && offsets.size() < 10) {
    slice(m.ctx);
    offsets.push_back(m.ctx->pc - m.ctx->image_base);
  }
  // 255, 255, 255, then 234 moves and the leave: 235.
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{510, 1020, 1530, 1998 + 5}));
  EXPECT_EQ(m.ctx->status, kFinished);
}

// The record's status byte is a mirror the script can write: the slice never reads it.
TEST_P(Interpreter, TheRecordsStatusByteNeitherEndsNorStopsASlice) {
  for (int status : {1, 2, 3}) {  // finished, stopped, neither
    Machine m;
    m.emit(Op::movl_ri, 1, 1, 7);
    m.emit(Op::leave, 0, 0, 0);
    m.ctx->status = static_cast<std::uint8_t>(status);
    const ContextStatus outcome = slice(m.ctx);
    EXPECT_EQ(m.ctx->r[1], 7u);
    EXPECT_EQ(outcome, kFinished);
    EXPECT_EQ(m.ctx->status, kFinished);
  }
}

TEST_P(Interpreter, NonYieldingTrapKeepsTheSlice) {
  Machine m;
  m.emit(Op::trap, 0, 0, 7);
  m.emit(Op::movl_ri, 1, 1, 5);
  m.emit(Op::trap, 0, 0, 8);
  end(m);
  m.emit(Op::movl_ri, 1, 1, 6);
  EXPECT_EQ(run(m, 1), 1);
  EXPECT_EQ(g_traps, (std::vector<int>{7, 8}));
  EXPECT_EQ(m.ctx->r[1], 5u);  // the yielding trap ended the slice before the second move
}

// Another thread sets halt-all while the slice waits inside a trap: the next instruction
// must not run.
int halt_from_other_thread(std::uint16_t, Context*) {
  std::thread([] { g_halt_all = 1; }).join();
  return 0;
}

TEST_P(Interpreter, HaltAllStopsARunningSliceAfterItsInstruction) {
  install_trap_handler(halt_from_other_thread);
  Machine m;
  m.emit(Op::movl_ri, 1, 1, 1);
  m.emit(Op::trap, 0, 0, 1);
  m.emit(Op::movl_ri, 1, 1, 2);
  slice(m.ctx);
  EXPECT_EQ(m.ctx->r[1], 1u);
  EXPECT_EQ(m.ctx->status, kRunning);
  // With the flag still set a slice does nothing at all.
  slice(m.ctx);
  EXPECT_EQ(m.ctx->r[1], 1u);
}

TEST_P(Interpreter, FaultingAccessStopsTheContextNotTheProcess) {
  struct Case {
    std::uint32_t address;
    const char* expected;
  } cases[] = {
      {0, "ERROR : Error: 访问了无效的内存地址 - 0x00000000\n"},
      // A word across the end of the space faults at its first byte that cannot be reached:
      // the end itself once the space is in use up to there (earlier tests may have filled it).
      {0xFFFFFFFE, g_accessible_top.load() > 0xFFFFFFFEu ? "ERROR : Error: 访问了无效的内存地址 - 0x100000000\n"
                                                         : "ERROR : Error: 访问了无效的内存地址 - 0xFFFFFFFE\n"},
  };
  for (const Case& c : cases) {
    g_halt_all = 0;
    Machine m;
    m.ctx->r[2] = c.address;
    m.emit(Op::movl_rm, 1, 2);
    ::testing::internal::CaptureStderr();
    run(m);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.ctx->status, kStopped);
    EXPECT_EQ(err, "vorane: " + std::string(platform::system_message_gloss(platform::SystemMessage::memory_fault)) + "\n" +
                       c.expected);
  }
  // Execution running off the end of the space faults too.
  g_halt_all = 0;
  Machine m;
  m.emit(Op::jmp, 0, 0, 0xFFFFFFFF);
  ::testing::internal::CaptureStderr();
  run(m);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.ctx->status, kStopped);
}

// Random register programs with forward jumps run identically through both dispatchers.
TEST(InterpreterDispatch, GotoAndSwitchAgree) {
  platform::configure_reporter({.error_level = 1});
  install_trap_handler(test_trap_handler);
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const Op ops[] = {Op::movl_rr, Op::movl_ri, Op::add_rr, Op::add_ri, Op::sub_rr, Op::mul, Op::div, Op::mod,
                    Op::shl, Op::shr, Op::sar, Op::neg, Op::not_, Op::and_, Op::or_, Op::xor_, Op::set,
                    Op::cmp_rr, Op::cmp_ri, Op::fadd, Op::fsub, Op::fmul, Op::fdiv, Op::fmod, Op::ftoi,
                    Op::itof, Op::fneg, Op::xchg, Op::jg, Op::jb, Op::jne, Op::jle};
  for (int program = 0; program < 200; ++program) {
    std::vector<Instruction> code;
    for (int i = 0; i < 60; ++i)
      code.push_back({ops[next() % std::size(ops)], static_cast<std::uint8_t>(next() % 6),
                      static_cast<std::uint8_t>(next() % 6), next()});
    std::uint32_t registers[6];
    for (std::uint32_t& r : registers) r = next();
    Machine a, b;
    for (Machine* m : {&a, &b}) {
      std::memcpy(m->ctx->r, registers, sizeof registers);
      std::vector<std::uint32_t> addresses;
      for (const Instruction& i : code) addresses.push_back(m->emit(i.op, i.low, i.high, i.operand));
      const std::uint32_t end = m->emit(Op::trap, 0, 0, 0xFFFF);
      addresses.push_back(end);
      // Jumps skip forward over one or two instructions.
      for (std::size_t i = 0; i < code.size(); ++i)
        if (op_info(static_cast<std::uint8_t>(code[i].op))->form == Form::A)
          m->patch(addresses[i], addresses[std::min(addresses.size() - 1, i + 2 + code[i].operand % 2)]);
    }
    ::testing::internal::CaptureStderr();
    g_halt_all = 0;
    a.run(1000, false);
    g_halt_all = 0;
    b.run(1000, true);
    g_halt_all = 0;
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, std::memcmp(a.ctx->r, b.ctx->r, 6 * 4)) << program;  // r7 differs: two stacks
    EXPECT_EQ(a.ctx->status, b.ctx->status) << program;
    EXPECT_EQ(a.ctx->pc - a.ctx->image_base, b.ctx->pc - b.ctx->image_base) << program;
    EXPECT_EQ(a.ctx->equal, b.ctx->equal);
    EXPECT_EQ(a.ctx->less, b.ctx->less);
    EXPECT_EQ(a.ctx->below, b.ctx->below);
  }
  install_trap_handler(nullptr);
  platform::configure_reporter({});
}

}  // namespace
}  // namespace vorane::vm
