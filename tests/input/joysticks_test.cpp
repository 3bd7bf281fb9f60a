// The joystick slots: hot-plug into the lowest free slot, empty slots read nothing, axes on
// the scripts' scale, buttons, the d-pad while the stick rests.
#include <gtest/gtest.h>

#include "input/input.h"

namespace vorane::input {
namespace {

TEST(Joysticks, HotPlugTakesTheLowestFreeSlot) {
  JoystickSlots slots;
  EXPECT_EQ(slots.attach(10), 0);
  EXPECT_EQ(slots.attach(11), 1);
  EXPECT_EQ(slots.attach(12), 2);
  EXPECT_EQ(slots.attach(10), 0);  // already there
  slots.set_axis(11, 0, 32767);
  slots.set_button(11, 3, true);
  slots.detach(11);
  EXPECT_FALSE(slots.read(1));     // freed: empty, never stale
  EXPECT_EQ(slots.attach(13), 1);  // the lowest free slot again
  EXPECT_EQ(slots.read(1)->x, 0);
  EXPECT_EQ(slots.read(1)->buttons, 0u);
  EXPECT_EQ(slots.attach(14), 3);
  EXPECT_EQ(slots.attach(15), -1);  // a fifth device is ignored
  slots.set_axis(15, 0, 32767);     // and so are its events
  for (int n : {-1, 4, 100}) EXPECT_FALSE(slots.read(n));
  slots.detach_all();
  for (int n = 0; n < JoystickSlots::kSlots; ++n) EXPECT_FALSE(slots.read(n));
}

TEST(Joysticks, AxesButtonsAndThePad) {
  JoystickSlots slots;
  slots.attach(7);
  slots.set_axis(7, 0, -32768);
  slots.set_axis(7, 1, 24575);
  slots.set_axis(7, 2, 100);  // no third axis
  slots.set_button(7, 0, true);
  slots.set_button(7, 31, true);
  slots.set_button(7, 32, true);  // none past 31
  JoystickReading r = *slots.read(0);
  EXPECT_EQ(r.x, -1000);
  EXPECT_EQ(r.y, 500);
  EXPECT_EQ(r.buttons, 0x80000001u);
  slots.set_button(7, 0, false);
  EXPECT_EQ(slots.read(0)->buttons, 0x80000000u);
  // The d-pad reads full deflection while the stick rests (inside the dead zone), not otherwise.
  slots.set_pad(7, 1, -1);
  EXPECT_EQ(slots.read(0)->x, -1000);
  slots.set_axis(7, 0, 1000);
  slots.set_axis(7, 1, -2000);
  r = *slots.read(0);
  EXPECT_EQ(r.x, 1000);
  EXPECT_EQ(r.y, -1000);
}

}  // namespace
}  // namespace vorane::input
