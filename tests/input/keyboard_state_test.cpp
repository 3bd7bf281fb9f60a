// The keyboard record in both code sets: keys down, toggles, sided modifiers, the keypad by
// Num Lock, mouse buttons as virtual keys, focus loss.
#include <gtest/gtest.h>

#include <algorithm>

#include "input/input.h"

namespace vorane::input {
namespace {

struct Record {
  std::uint8_t bytes[256];
};

Record read(const KeyboardState& k, bool direct_input) {
  Record r;
  std::copy(k.record(direct_input).begin(), k.record(direct_input).end(), r.bytes);
  return r;
}

TEST(KeyboardState, KeysInBothSets) {
  KeyboardState k;
  k.press(4, false);    // A
  k.press(229, false);  // right Shift
  k.press(82, false);   // Up (extended)
  Record dik = read(k, true);
  EXPECT_EQ(dik.bytes[0x1E], 0x80);
  EXPECT_EQ(dik.bytes[0x36], 0x80);
  EXPECT_EQ(dik.bytes[0xC8], 0x80);
  int down = 0;
  for (std::uint8_t b : dik.bytes) down += b != 0;
  EXPECT_EQ(down, 3);
  Record vk = read(k, false);
  EXPECT_EQ(vk.bytes[0x41], 0x81);  // down, toggled once
  EXPECT_EQ(vk.bytes[0xA1], 0x81);  // right Shift
  EXPECT_EQ(vk.bytes[0x10], 0x81);  // and Shift itself
  EXPECT_EQ(vk.bytes[0xA0], 0x00);
  // A repeat does not toggle; a release keeps the toggle; a second press clears it.
  k.press(4, true);
  k.release(4);
  EXPECT_EQ(read(k, false).bytes[0x41], 0x01);
  k.press(4, false);
  EXPECT_EQ(read(k, false).bytes[0x41], 0x80);
  // Shift stays down while either side is.
  k.press(225, false);
  k.release(229);
  EXPECT_EQ(read(k, false).bytes[0x10] & 0x80, 0x80);
  k.release(225);
  EXPECT_EQ(read(k, false).bytes[0x10] & 0x80, 0x00);
}

TEST(KeyboardState, LocksKeypadButtonsAndFocusLoss) {
  KeyboardState k;
  k.seed_locks(true, false, true);
  Record vk = read(k, false);
  EXPECT_EQ(vk.bytes[0x14], 1);
  EXPECT_EQ(vk.bytes[0x90], 0);
  EXPECT_EQ(vk.bytes[0x91], 1);
  k.press(93, false);  // keypad 5 with Num Lock off: Clear
  EXPECT_EQ(read(k, false).bytes[0x0C] & 0x80, 0x80);
  k.release(93);
  k.press(83, false);  // Num Lock on
  k.release(83);
  EXPECT_TRUE(k.num_lock());
  k.press(93, false);  // now the digit
  EXPECT_EQ(read(k, false).bytes[0x65] & 0x80, 0x80);
  EXPECT_EQ(read(k, false).bytes[0x0C] & 0x80, 0x00);
  // The key goes up as what it went down as, whatever Num Lock did meanwhile.
  k.press(83, false);
  k.release(93);
  EXPECT_EQ(read(k, false).bytes[0x65] & 0x80, 0x00);
  // Buttons: left, right, middle, X1, X2 are virtual keys 1, 2, 4, 5, 6 (not in DirectInput's set).
  for (int b = 0; b < KeyboardState::kButtons; ++b) k.set_button(b, true);
  vk = read(k, false);
  for (int key : {1, 2, 4, 5, 6}) EXPECT_EQ(vk.bytes[key] & 0x80, 0x80) << key;
  EXPECT_EQ(vk.bytes[3], 0);
  EXPECT_EQ(read(k, true).bytes[1], 0);
  // Focus lost: everything up, the toggles kept.
  k.press(4, false);
  k.release_all();
  vk = read(k, false);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(vk.bytes[i] & 0x80, 0) << i;
  EXPECT_EQ(vk.bytes[0x14], 1);
  for (std::uint8_t b : read(k, true).bytes) EXPECT_EQ(b, 0);
  // Unknown keys are ignored.
  k.press(-1, false);
  k.press(300, false);
  k.release(1000);
}

}  // namespace
}  // namespace vorane::input
