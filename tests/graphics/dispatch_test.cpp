// The graphics built-ins reached through the trap dispatcher: arguments from the script
// stack, results in r0.
#include "graphics_fixture.h"
#include "support/machine.h"

namespace vorane::graphics {
namespace {

using testing::ScriptBlock;
using testing_support::Machine;

constexpr std::pair<const char*, vm::BuiltinHandler> kPrimitiveHandlers[] = {
    {"galloc", bi_galloc}, {"gfill", bi_gfill}, {"getpixel", bi_getpixel}, {"rgbtohsv", bi_rgbtohsv}};

class GraphicsDispatch : public testing::DispatchTest {
 protected:
  GraphicsDispatch() : DispatchTest(kPrimitiveHandlers) {}
};

TEST_F(GraphicsDispatch, ArgumentsAndResultsThroughTheTrap) {
  Machine m;
  // The final ret pops the end-of-thread address (a spare word keeps r7 inside the stack).
  m.emit(vm::Op::push_i, 0, 0, 0);
  m.emit(vm::Op::push_i, 0, 0, 0xFFFFFFFF);
  ScriptBlock variable(4);
  call_builtin(m, "galloc", {variable.address(), 4, 3, 24});
  call_builtin(m, "gfill", {1023, 1, 1, 2, 1, 0xFF123456});
  call_builtin(m, "getpixel", {1023, 2, 1});
  call_builtin(m, "getpixel", {1023, 3, 1});
  call_builtin(m, "rgbtohsv", {0x00FF00});
  m.emit(vm::Op::ret);
  m.run();
  EXPECT_EQ(m.ctx->status, vm::kFinished);
  EXPECT_EQ(*variable.as<std::int32_t>(), 1023);
  EXPECT_EQ(m.ctx->r[1], 1u);
  EXPECT_EQ(m.ctx->r[2], 1u);
  EXPECT_EQ(m.ctx->r[3], 0x123456u);
  EXPECT_EQ(m.ctx->r[4], 0u);
  EXPECT_EQ(m.ctx->r[5], (682u << 16) | 0xFFFF);
}

}  // namespace
}  // namespace vorane::graphics
