// The seven built-ins over the input state: the null layer of a run without a window, the
// inactive and bad-address answers, the presentation mapping with a cursor layer, and the
// keyboard, joystick and mouse requests reading the same as the built-ins.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "input/input.h"
#include "support/script_fixture.h"

namespace vorane::input {
namespace {

struct Words {
  std::int32_t a, b, c, d;
};

class InputBuiltins : public testing_support::ScriptTest {
 protected:
  InputBuiltins() {
    start({.direct_input = false, .logical = {640, 480}});
    set_cursor_layer({});
  }
  ~InputBuiltins() override { set_cursor_layer({}); }

  Words words(std::uint32_t address) {
    Words w;
    vm::read_bytes(address, &w, sizeof w);
    return w;
  }
  std::uint32_t rect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    const std::uint32_t address = block(16);
    const Words w{l, t, r, b};
    vm::write_bytes(address, &w, sizeof w);
    return address;
  }
  Words point() {
    const std::uint32_t record = block(16);
    EXPECT_EQ(call(bi_getpoint, {record}), 1u);
    return words(record);
  }
  static std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }
};

TEST_F(InputBuiltins, WithoutAWindowNothingIsHeldAndTheCursorIsVirtual) {
  const std::uint32_t keys = block(256), mouse = block(16), joy = block(12);
  EXPECT_EQ(call(bi_getkey, {keys}), 1u);
  EXPECT_EQ(bytes(keys, 256), std::string(256, '\0'));
  EXPECT_EQ(call(bi_getmouse, {mouse}), 1u);
  EXPECT_EQ(bytes(mouse, 16), std::string(16, '\0'));
  EXPECT_EQ(call(bi_getjoy, {0, joy}), 0u);
  Words p = point();
  EXPECT_EQ(p.a, 0);
  EXPECT_EQ(p.b, 0);

  EXPECT_EQ(call(bi_cur_setpos, {100, 200}), 1u);
  p = point();
  EXPECT_EQ(p.a, 100);
  EXPECT_EQ(p.b, 200);
  // A clip brings the cursor inside (right and bottom exclusive) and keeps set positions in.
  EXPECT_EQ(call(bi_cur_clip, {rect(10, 20, 50, 60)}), 1u);
  p = point();
  EXPECT_EQ(p.a, 49);
  EXPECT_EQ(p.b, 59);
  EXPECT_EQ(call(bi_cur_setpos, {0, 30}), 1u);
  EXPECT_EQ(point().a, 10);
  // Extreme points and rectangles clamp without overflow; a clip off the screen frees it.
  EXPECT_EQ(call(bi_cur_clip, {rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX)}), 1u);
  EXPECT_EQ(call(bi_cur_setpos, {u(INT_MIN), u(INT_MAX)}), 1u);
  p = point();
  EXPECT_EQ(p.a, 0);
  EXPECT_EQ(p.b, 479);
  EXPECT_EQ(call(bi_cur_clip, {rect(700, 0, 800, 10)}), 1u);
  EXPECT_FALSE(client_clip().has_value());
  EXPECT_EQ(call(bi_cur_setpos, {u(INT_MIN), u(INT_MAX)}), 1u);
  EXPECT_EQ(point().a, INT_MIN);
  EXPECT_EQ(call(bi_cur_clip, {0}), 1u);

  // cur_set: 0 and 1 only.
  EXPECT_EQ(call(bi_cur_set, {2}), 0u);
  EXPECT_TRUE(cursor_arrow());
  EXPECT_EQ(call(bi_cur_set, {0}), 1u);
  EXPECT_FALSE(cursor_arrow());
}

TEST_F(InputBuiltins, InactiveGivesZeroedRecordsAndBadAddressesWriteNothing) {
  key_down(4, false);
  mouse_button(0, true, 1);
  mouse_button(0, false, 0);
  joystick_added(7);
  const std::uint32_t keys = block(256), mouse = block(16), joy = block(12), pt = block(16);
  vm::write_bytes(keys, std::string(256, '\xFF').data(), 256);
  vm::write_bytes(mouse, std::string(16, '\xFF').data(), 16);
  vm::write_bytes(joy, std::string(12, '\xFF').data(), 12);
  set_active(false);
  EXPECT_EQ(call(bi_getkey, {keys}), 0u);
  EXPECT_EQ(bytes(keys, 256), std::string(256, '\0'));
  EXPECT_EQ(call(bi_getmouse, {mouse}), 0u);
  EXPECT_EQ(bytes(mouse, 16), std::string(16, '\0'));
  EXPECT_EQ(call(bi_getjoy, {0, joy}), 0u);
  EXPECT_EQ(bytes(joy, 12), std::string(12, '\0'));
  // Records that do not fit in accessible memory: 0, nothing written, getpoint's snapshot kept.
  for (const std::uint32_t bad : {0x100u, 0xFFFFFFF0u}) {
    EXPECT_EQ(call(bi_getkey, {bad}), 0u);
    EXPECT_EQ(call(bi_getmouse, {bad}), 0u);
    EXPECT_EQ(call(bi_getjoy, {0, bad}), 0u);
    EXPECT_EQ(call(bi_getpoint, {bad}), 0u);
    EXPECT_EQ(call(bi_cur_clip, {bad}), 0u);
  }
  EXPECT_EQ(call(bi_getpoint, {pt}), 1u);
  const Words inactive = words(pt);
  EXPECT_EQ(inactive.a, -1);
  EXPECT_EQ(inactive.b, -1);
  EXPECT_EQ(inactive.d, 0);
  // The inactive call moved the snapshot on: the click is not seen again.
  set_active(true);
  EXPECT_EQ(point().d, 0);

  // getpoint with 0 only stores the snapshot.
  mouse_button(1, true, 1);
  EXPECT_EQ(call(bi_getpoint, {0}), 1u);
  EXPECT_EQ(point().d, 0x2);
  // Joysticks: numbers outside 0..3 and empty slots give 0 and zeros.
  for (const std::int32_t n : {-1, 1, 4}) {
    vm::write_bytes(joy, std::string(12, '\xFF').data(), 12);
    EXPECT_EQ(call(bi_getjoy, {u(n), joy}), 0u);
    EXPECT_EQ(bytes(joy, 12), std::string(12, '\0'));
  }
  joystick_axis(7, 0, 32767);
  joystick_button(7, 31, true);
  EXPECT_EQ(call(bi_getjoy, {0, joy}), 1u);
  EXPECT_EQ(words(joy).a, 1000);
  EXPECT_EQ(static_cast<std::uint32_t>(words(joy).c), 0x80000000u);
}

std::vector<Point> g_warps;
int g_confines = 0;

TEST_F(InputBuiltins, PresentationMapsPointsAndTheClipFollowsIt) {
  set_cursor_layer({.show = nullptr, .confine = [] { ++g_confines; }, .warp = [](Point p) { g_warps.push_back(p); }});
  g_warps.clear();
  g_confines = 0;
  // Pillar boxes: 640 × 480 shown at 960 × 720 from x = 160 in a 1280 × 720 client area.
  set_presentation({160, 0, 960, 720});
  mouse_moved({160 + 480, 360}, 0, 0, false);
  Words p = point();
  EXPECT_EQ(p.a, 320);
  EXPECT_EQ(p.b, 240);
  mouse_moved({100, -7}, 0, 0, false);  // left of the picture and above it: truncation toward 0
  p = point();
  EXPECT_EQ(p.a, -40);
  EXPECT_EQ(p.b, -4);

  EXPECT_EQ(call(bi_cur_setpos, {320, 240}), 1u);
  ASSERT_EQ(g_warps.size(), 1u);
  EXPECT_EQ(g_warps[0].x, 640);
  EXPECT_EQ(g_warps[0].y, 360);
  EXPECT_EQ(call(bi_cur_clip, {rect(0, 0, 100, 100)}), 1u);
  EXPECT_EQ(g_confines, 1);
  ASSERT_EQ(client_clip().has_value(), true);
  EXPECT_EQ(client_clip()->left, 160);
  EXPECT_EQ(client_clip()->right, 310);
  EXPECT_EQ(g_warps.back().x, 309);  // the outside cursor brought in
  // A size change maps the kept logical clip again.
  set_presentation({0, 0, 640, 480});
  EXPECT_EQ(g_confines, 2);
  EXPECT_EQ(client_clip()->right, 100);
  // Minimised: no point, the clip freed on screen until the picture is back.
  set_presentation({});
  EXPECT_EQ(point().a, -1);
  EXPECT_FALSE(client_clip().has_value());
}

TEST_F(InputBuiltins, MotionCountsOnlyFromThePlayerWhileActive) {
  start({.direct_input = true, .logical = {640, 480}});
  mouse_moved({5, 5}, 5, 5, false);
  mouse_moved({50, 50}, 45, 45, true);  // the engine's warp
  set_active(false);
  mouse_moved({60, 60}, 10, 10, false);
  set_active(true);
  mouse_wheel(-1);
  mouse_button(3, true, 1);
  const std::uint32_t mouse = block(16);
  EXPECT_EQ(call(bi_getmouse, {mouse}), 1u);
  const Words m = words(mouse);
  EXPECT_EQ(m.a, 5);
  EXPECT_EQ(m.b, 5);
  EXPECT_EQ(m.c, -120);
  EXPECT_EQ(m.d, 0x8);
  // DirectInput key codes.
  key_down(4, false);
  const std::uint32_t keys = block(256);
  EXPECT_EQ(call(bi_getkey, {keys}), 1u);
  EXPECT_EQ(bytes(keys, 256)[0x1E], '\x80');
}

TEST_F(InputBuiltins, RequestsReadTheSameAsTheBuiltIns) {
  key_down(40, false);  // Enter
  joystick_added(3);
  joystick_axis(3, 1, -32768);
  mouse_button(2, true, 1);
  const std::uint32_t a = block(256), b = block(256);
  EXPECT_EQ(kInputRequests[0].id, 1214);
  EXPECT_EQ(kInputRequests[0].serve(a, 256), call(bi_getkey, {b}));
  EXPECT_EQ(bytes(a, 256), bytes(b, 256));
  EXPECT_EQ(bytes(a, 256)[0x0D], '\x81');
  EXPECT_EQ(kInputRequests[1].id, 1215);
  EXPECT_EQ(kInputRequests[1].serve(0, a), call(bi_getjoy, {0, b}));
  EXPECT_EQ(bytes(a, 12), bytes(b, 12));
  EXPECT_EQ(words(a).b, -1000);
  EXPECT_EQ(kInputRequests[2].id, 1216);
  EXPECT_EQ(kInputRequests[2].serve(0, a), 1u);
  EXPECT_EQ(words(a).d, 0x4);  // VK back end: buttons only
}

}  // namespace
}  // namespace vorane::input
