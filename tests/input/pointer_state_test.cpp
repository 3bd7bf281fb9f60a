// Buttons, clicks and wheel as getpoint sees them per thread, and getmouse's summed motion.
#include <gtest/gtest.h>

#include "input/input.h"

namespace vorane::input {
namespace {

const Presentation kShown{0, 0, 640, 480};
const LogicalSize kLogical{640, 480};

TEST(PointerState, EachThreadSeesAClickOnce) {
  PointerState p;
  p.set_position({10, 20});
  p.button_down(0, 1);
  p.button_up(0);
  for (int slot : {0, 5}) {  // two VM threads, independently
    const PointReading r = p.point(slot, true, kShown, kLogical);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 20);
    EXPECT_EQ(r.flags, 0x10000u) << slot;
    EXPECT_EQ(p.point(slot, true, kShown, kLogical).flags, 0u) << slot;
  }
  // A double click (an even click count) sets bits 16 and 24; held, bit 0 too.
  p.button_down(0, 2);
  EXPECT_EQ(p.point(0, true, kShown, kLogical).flags, 0x01010001u);
  // Four quick clicks: down, double, down, double.
  p.button_up(0);
  p.button_down(2, 1);
  p.button_down(2, 2);
  p.button_down(2, 3);
  p.button_down(2, 4);
  p.button_up(2);
  EXPECT_EQ(p.point(0, true, kShown, kLogical).flags, 0x04040000u);
}

TEST(PointerState, WheelInactiveAndEmptyPresentation) {
  PointerState p;
  p.wheel(2);
  p.wheel(-1);
  EXPECT_EQ(p.point(1, true, kShown, kLogical).wheel, 120);
  // Inactive: (-1, -1, 0, 0), and the snapshot still moves on.
  p.wheel(3);
  p.button_down(1, 1);
  const PointReading inactive = p.point(1, false, kShown, kLogical);
  EXPECT_EQ(inactive.x, -1);
  EXPECT_EQ(inactive.y, -1);
  EXPECT_EQ(inactive.wheel, 0);
  EXPECT_EQ(inactive.flags, 0u);
  EXPECT_EQ(p.point(1, true, kShown, kLogical).flags, 0x2u);  // held, but the press was seen
  // Minimised: no point, the rest as usual.
  p.wheel(1);
  const PointReading minimised = p.point(1, true, {0, 0, 0, 0}, kLogical);
  EXPECT_EQ(minimised.x, -1);
  EXPECT_EQ(minimised.wheel, 120);
  // The wheel total wraps without harm; out-of-range slots share the last snapshot.
  for (int i = 0; i < 100; ++i) p.wheel(INT32_MAX / 60);
  p.point(-3, true, kShown, kLogical);
  p.wheel(1);
  EXPECT_EQ(p.point(1000, true, kShown, kLogical).wheel, 120);
}

TEST(PointerState, MouseMotionSummedUntilRead) {
  PointerState p;
  p.motion(5, -3, true);
  p.motion(100, 100, false);  // a warp, or while inactive
  p.motion(1, 1, true);
  p.wheel(-2);
  p.button_down(3, 1);  // X1
  MouseReading m = p.take_mouse(true);
  EXPECT_EQ(m.dx, 6);
  EXPECT_EQ(m.dy, -2);
  EXPECT_EQ(m.dz, -240);
  EXPECT_EQ(m.buttons, 0x8u);
  m = p.take_mouse(true);
  EXPECT_EQ(m.dx, 0);
  EXPECT_EQ(m.dz, 0);
  // The Windows back end: no motion, three buttons.
  p.motion(9, 9, true);
  p.button_down(0, 1);
  m = p.take_mouse(false);
  EXPECT_EQ(m.dx, 0);
  EXPECT_EQ(m.buttons, 0x1u);
  // Huge sums clamp.
  for (int i = 0; i < 3; ++i) p.motion(INT32_MAX, INT32_MIN, true);
  m = p.take_mouse(true);
  EXPECT_EQ(m.dx, INT32_MAX);
  EXPECT_EQ(m.dy, INT32_MIN);
}

}  // namespace
}  // namespace vorane::input
