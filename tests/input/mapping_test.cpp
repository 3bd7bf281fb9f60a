// The window ↔ logical screen arithmetic, joystick axes and the point flags.
#include <gtest/gtest.h>

#include <climits>

#include "input/input.h"

namespace vorane::input {
namespace {

TEST(Mapping, JoystickAxisOnTheScriptsScale) {
  // pos = SDL value + 32768: 0 → -1000, 8192 → -500, 16384 → 0, 49152 → 0, 57343 → 500, 65535 → 1000.
  const struct {
    std::int32_t sdl, expected;
  } cases[] = {{-32768, -1000}, {-24576, -500}, {-16384, 0}, {0, 0}, {16384, 0}, {24575, 500}, {32767, 1000},
               {-40000, -1000}, {40000, 1000}};
  for (const auto& c : cases) EXPECT_EQ(joystick_axis(c.sdl), c.expected) << c.sdl;
}

TEST(Mapping, ClientPointsOnTheLogicalScreen) {
  const LogicalSize logical{640, 480};
  const Presentation one_to_one{0, 0, 640, 480};
  const Presentation pillar_box{160, 0, 960, 720};  // 1280 × 720 window
  const Presentation letter_box{0, 60, 640, 480};   // 640 × 600 window
  const struct {
    Presentation shown;
    Point client, expected;
  } cases[] = {
      {one_to_one, {17, 33}, {17, 33}},
      {pillar_box, {160, 0}, {0, 0}},
      {pillar_box, {1119, 719}, {639, 479}},
      {pillar_box, {159, 0}, {0, 0}},        // -2/3 truncates toward zero
      {pillar_box, {100, 10}, {-40, 6}},     // left of the picture
      {pillar_box, {1300, 800}, {760, 533}},  // outside the window
      {letter_box, {5, 59}, {5, -1}},
      {letter_box, {5, 540}, {5, 480}},
      {{0, 0, 0, 0}, {5, 5}, {-1, -1}},      // minimised: nothing shown
      {one_to_one, {INT_MIN, INT_MAX}, {INT_MIN, INT_MAX}},
  };
  for (const auto& c : cases) {
    const Point got = client_to_logical(c.client, c.shown, logical);
    EXPECT_EQ(got.x, c.expected.x) << c.client.x << "," << c.client.y;
    EXPECT_EQ(got.y, c.expected.y) << c.client.x << "," << c.client.y;
  }
  // Huge logical sizes do not overflow either.
  const Point huge = client_to_logical({INT_MAX, INT_MIN}, {0, 0, 1, 1}, {INT_MAX, INT_MAX});
  EXPECT_EQ(huge.x, INT_MAX);
  EXPECT_EQ(huge.y, INT_MIN);
}

TEST(Mapping, LogicalPointsAndClipsInTheClientArea) {
  const LogicalSize logical{640, 480};
  const Presentation pillar_box{160, 0, 960, 720};
  const Point p = logical_to_client({320, 240}, pillar_box, logical);
  EXPECT_EQ(p.x, 640);
  EXPECT_EQ(p.y, 360);
  Rect client{1, 2, 3, 4};
  ASSERT_TRUE(logical_clip_to_client({-10, -10, 700, 500}, pillar_box, logical, client));
  EXPECT_EQ(client.left, 160);
  EXPECT_EQ(client.top, 0);
  EXPECT_EQ(client.right, 1120);
  EXPECT_EQ(client.bottom, 720);
  ASSERT_TRUE(logical_clip_to_client({INT_MIN, INT_MIN, INT_MAX, INT_MAX}, pillar_box, logical, client));
  EXPECT_EQ(client.right, 1120);
  // Nothing on the screen: the cursor is freed, the rectangle left alone.
  EXPECT_FALSE(logical_clip_to_client({700, 0, 800, 100}, pillar_box, logical, client));
  EXPECT_FALSE(logical_clip_to_client({10, 10, 10, 50}, pillar_box, logical, client));
  EXPECT_EQ(client.right, 1120);
}

TEST(Mapping, PointFlagsSinceTheThreadsSnapshot) {
  ClickCounters snapshot, now;
  EXPECT_EQ(point_flags(0, now, snapshot), 0u);
  // A double click counts a press and a double click: bits 16 and 24.
  now.presses[0] = 2;
  now.double_clicks[0] = 1;
  EXPECT_EQ(point_flags(1, now, snapshot), 0x01010001u);
  now.presses[2] = 1;
  EXPECT_EQ(point_flags(0xFF, now, snapshot), 0x01050007u);
  // Seen once: the same counters again give no click.
  EXPECT_EQ(point_flags(0, now, now), 0u);
}

}  // namespace
}  // namespace vorane::input
