// gcopy, gblit and gblita reached through the trap dispatcher: arguments from the script
// stack, result in r0.
#include <cstring>

#include "graphics_fixture.h"
#include "support/machine.h"

namespace vorane::graphics {
namespace {

using testing::ScriptBlock;
using testing_support::Machine;

constexpr std::pair<const char*, vm::BuiltinHandler> kBlitHandlers[] = {
    {"gcopy", bi_gcopy}, {"gblit", bi_gblit}, {"gblita", bi_gblita}};

class BlitDispatch : public testing::DispatchTest {
 protected:
  BlitDispatch() : DispatchTest(kBlitHandlers) {}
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
