// Where sprites land, derived by hand: fixed-point positions, pivots, scales (odd sizes, the
// flooring shifts), quarter turns, children of scaled and turned parents, layer origins.
#include "sprite_fixture.h"

namespace vorane::sprites::testing {
namespace {

class Transforms : public SpriteTest {
 protected:
  void SetUp() override { make_plane(2, 40, 40, 32); }
  Rect dest(std::uint32_t s) {
    const std::uint32_t out = block(16);
    EXPECT_EQ(call(bi_sp_rect, {s, out}), 1u);
    Rect r;
    vm::read_bytes(out, &r, sizeof r);
    return r;
  }
  static Rect bound(std::uint32_t s) { return place(static_cast<int>((s - sprite_address(0)) / sizeof(SpriteRecord))).bound; }
};

void expect_rect(const Rect& r, Rect want) {
  EXPECT_EQ(r.left, want.left);
  EXPECT_EQ(r.top, want.top);
  EXPECT_EQ(r.right, want.right);
  EXPECT_EQ(r.bottom, want.bottom);
}

TEST_F(Transforms, RootSprites) {
  struct Case {
    const char* what;
    std::int32_t x, y;
    std::uint8_t shift;
    Rect src;
    std::int32_t pivot_x, pivot_y, scale_x, scale_y;
    std::int16_t angle;
    Rect dest, bound;
  };
  const Case cases[] = {
      {"shift 4, x 160: 10 pixels", 160, 0, 4, {0, 0, 20, 10}, 0, 0, 0x10000, 0x10000, 0, {10, 0, 30, 10}, {10, 0, 30, 10}},
      {"centred pivot", 50, 40, 0, {0, 0, 20, 10}, 10, 5, 0x10000, 0x10000, 0, {40, 35, 60, 45}, {40, 35, 60, 45}},
      {"twice the size", 100, 100, 0, {0, 0, 20, 10}, 0, 0, 0x20000, 0x20000, 0, {100, 100, 140, 120}, {100, 100, 140, 120}},
      // 21 × 11 at 1.5: centre offset (15.75, 8.25) floors to (15, 8), size (31.5, 16.5) to (31, 16).
      {"1.5 times, odd sizes", 0, 0, 0, {3, 3, 24, 14}, 0, 0, 0x18000, 0x18000, 0, {0, 0, 31, 16}, {0, 0, 31, 16}},
      {"pivot past the centre", 100, 100, 0, {0, 0, 10, 10}, 15, 0, 0x10000, 0x10000, 0, {85, 100, 95, 110}, {85, 100, 95, 110}},
      // A quarter turn: the offset (10, 5) becomes (5, -10); the box stands upright.
      {"quarter turn", 100, 100, 0, {0, 0, 20, 10}, 0, 0, 0x10000, 0x10000, 512, {95, 85, 115, 95}, {100, 80, 110, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t s = sprite(0, c.x, c.y, 2, rect(c.src.left, c.src.top, c.src.right, c.src.bottom));
    SpriteRecord& r = rec(s);
    r.shift = c.shift;
    r.pivot_x = c.pivot_x;
    r.pivot_y = c.pivot_y;
    r.scale_x = c.scale_x;
    r.scale_y = c.scale_y;
    r.angle = c.angle;
    expect_rect(dest(s), c.dest);
    expect_rect(bound(s), c.bound);
    EXPECT_EQ(r.dest.left, 0) << "sp_rect writes the caller's rectangle only";
  }
}

TEST_F(Transforms, ChildrenComposeWithTheirParents) {
  // A parent at twice the size: a child at (10, 5) sits (20, 10) from its anchor, twice as big.
  const std::uint32_t scaled = sprite(0, 100, 100, 2, rect(0, 0, 4, 4));
  rec(scaled).scale_x = rec(scaled).scale_y = 0x20000;
  const std::uint32_t child = sprite(1, 10, 5, 2, rect(0, 0, 4, 4));
  ASSERT_EQ(call(bi_sp_link, {scaled, child}), 1u);
  expect_rect(dest(child), {120, 110, 128, 118});
  EXPECT_EQ(rec(child).world_scale_x, 0x20000);

  // A parent turned a quarter: the child's offset (10, 0) becomes (0, -10) and it turns too.
  const std::uint32_t turned = sprite(0, 100, 100, 2, rect(0, 0, 4, 4));
  rec(turned).angle = 512;
  const std::uint32_t child2 = sprite(0, 10, 0, 2, rect(0, 0, 4, 4));
  ASSERT_EQ(call(bi_sp_link, {turned, child2}), 1u);
  expect_rect(dest(child2), {100, 86, 104, 90});
  expect_rect(bound(child2), {100, 86, 104, 90});
  EXPECT_EQ(rec(child2).world_angle, 512);

  // Layer origins move roots only.
  EXPECT_EQ(call(bi_sp_org, {1, 50, 20}), 1u);
  const std::uint32_t root = sprite(0, 100, 100, 2, rect(0, 0, 4, 4));
  const std::uint32_t leaf = sprite(0, 10, 0, 2, rect(0, 0, 4, 4));
  ASSERT_EQ(call(bi_sp_link, {root, leaf}), 1u);
  expect_rect(dest(root), {50, 80, 54, 84});
  expect_rect(dest(leaf), {60, 80, 64, 84});

  // A chain as deep as the pool is placed without recursion.
  std::uint32_t parent = root;
  for (int i = 0; i < 3000; ++i) {
    const std::uint32_t next = sprite(0, 1, 0, 2, rect(0, 0, 1, 1));
    ASSERT_EQ(call(bi_sp_link, {parent, next}), 1u);
    parent = next;
  }
  expect_rect(dest(parent), {3050, 80, 3051, 81});
}

}  // namespace
}  // namespace vorane::sprites::testing
