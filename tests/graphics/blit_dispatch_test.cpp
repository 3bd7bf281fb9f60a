// gcopy, gblit and gblita reached through the trap dispatcher: arguments from the script
// stack, result in r0.
#include <cstring>

#include "graphics_fixture.h"
#include "support/machine.h"

namespace vorane::graphics {
namespace {

using testing::GraphicsTest;
using testing::ScriptBlock;
using testing_support::Machine;

class BlitDispatch : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    vm::g_halt_all = 0;
    vm::install_trap_handler(vm::dispatch_trap);
    for (const auto& [name, handler] : kHandlers) vm::set_builtin_handler(vm::find_builtin(name), handler);
  }
  void TearDown() override {
    for (const auto& [name, handler] : kHandlers) vm::set_builtin_handler(vm::find_builtin(name), nullptr);
    vm::install_trap_handler(nullptr);
    GraphicsTest::TearDown();
  }
  void call_builtin(Machine& m, const char* name, std::vector<std::uint32_t> arguments) {
    m.emit_builtin_call(vm::find_builtin(name), arguments);
    m.emit(vm::Op::movl_rr, ++result_register_, 0);
  }
  static constexpr std::pair<const char*, vm::BuiltinHandler> kHandlers[] = {
      {"gcopy", bi_gcopy}, {"gblit", bi_gblit}, {"gblita", bi_gblita}};
  unsigned result_register_ = 0;
};

TEST_F(BlitDispatch, BlitsThroughTheTrap) {
  Plane& src = make(1, 4, 4, 32);
  for (int k = 0; k < 64; ++k) src.bits[k] = static_cast<std::uint8_t>(k + 1);
  Plane& dst = make(2, 4, 4, 32);
  ScriptBlock blend(12);
  blend.as<std::uint8_t>()[0] = 3;  // fade at level 0 draws nothing
  Machine m;
  m.emit(vm::Op::push_i, 0, 0, 0);
  m.emit(vm::Op::push_i, 0, 0, 0xFFFFFFFF);
  call_builtin(m, "gcopy", {2, 0, 0, 1, 0, 0});
  call_builtin(m, "gcopy", {2, 0, 0, 1, 0, blend.address()});
  call_builtin(m, "gblit", {2, 0, 1, 0, 0, 1024});  // half a turn
  call_builtin(m, "gblita", {2, 0, 9, 0, 0, 0});    // empty source slot
  m.emit(vm::Op::ret);
  m.run();
  EXPECT_EQ(m.ctx->status, vm::kFinished);
  EXPECT_EQ(m.ctx->r[1], 1u);
  EXPECT_EQ(m.ctx->r[2], 0u);
  EXPECT_EQ(m.ctx->r[3], 1u);
  EXPECT_EQ(m.ctx->r[4], 0u);
  // Half a turn about the centre of an even-sized rectangle: positions are taken at pixel
  // corners, so destination (i, j) reads (4 − i, 4 − j) and the first row and column read
  // outside the source and stay as they were.
  EXPECT_EQ(std::memcmp(dst.row(1) + 4, src.row(3) + 12, 4), 0);
  EXPECT_EQ(std::memcmp(dst.row(3) + 12, src.row(1) + 4, 4), 0);
  EXPECT_EQ(std::memcmp(dst.row(0), src.row(0), 16), 0);  // still gcopy's copy
}

}  // namespace
}  // namespace vorane::graphics
