// The rectangle built-ins with the Windows functions' results: empty and touching
// rectangles, null arguments, a destination that is also a source, wrapping arithmetic.
#include "script_fixture.h"

namespace vorane::runtime {
// Lets GoogleTest print a Rect in failure messages as {left,top,right,bottom} instead of as raw
// bytes.
void PrintTo(const Rect& r, std::ostream* os) { *os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}"; }
}  // namespace vorane::runtime

namespace vorane::runtime::testing {
namespace {

// Adds helpers that place a Rect in script memory and read it back, so the built-ins can be called
// with script addresses.
class Rectangles : public ScriptTest {
 protected:
  // Allocates a Rect-sized block and copies r into it, returning the script address to pass as an
  // argument.
  std::uint32_t rect(Rect r) {
    const std::uint32_t address = block(sizeof(Rect));
    vm::write_bytes(address, &r, sizeof r);
    return address;
  }
  Rect at(std::uint32_t address) {
    Rect r{};
    vm::read_bytes(address, &r, sizeof r);
    return r;
  }
  // Reinterprets a signed edge or offset as the unsigned argument word, so -6 is passed as
  // 0xFFFFFFFA.
  static std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }
};

TEST_F(Rectangles, SetMoveInflateCopy) {
  const std::uint32_t r = rect({9, 9, 9, 9});
  EXPECT_EQ(call(bi_rc_set, {r, 1, 2, 3, 4}), 1u);
  EXPECT_EQ(at(r), (Rect{1, 2, 3, 4}));
  // Width and height are added to left and top: right 10 + 5 = 15, bottom 20 + (-6) = 14.
  EXPECT_EQ(call(bi_rc_setwh, {r, 10, 20, 5, u(-6)}), 1u);
  EXPECT_EQ(at(r), (Rect{10, 20, 15, 14}));
  // Move adds dx and dy to both edges: {10,20,15,14} becomes {0,21,5,15}.
  EXPECT_EQ(call(bi_rc_move, {r, u(-10), 1}), 1u);
  EXPECT_EQ(at(r), (Rect{0, 21, 5, 15}));
  // Inflate widens both sides: left 0 - 2 = -2, top 21 - (-1) = 22, right 5 + 2 = 7, bottom 15 +
  // (-1) = 14.
  EXPECT_EQ(call(bi_rc_inflate, {r, 2, u(-1)}), 1u);
  EXPECT_EQ(at(r), (Rect{-2, 22, 7, 14}));
  const std::uint32_t copy = rect({});
  EXPECT_EQ(call(bi_rc_copy, {copy, r}), 1u);
  EXPECT_EQ(at(copy), (Rect{-2, 22, 7, 14}));
  EXPECT_NE(call(bi_rc_empty, {copy}), 0u);
  EXPECT_EQ(at(copy), (Rect{0, 0, 0, 0}));
  // Edges wrap as 32-bit numbers.
  EXPECT_EQ(call(bi_rc_setwh, {r, u(INT32_MAX), 0, 1, 1}), 1u);
  // INT32_MAX + 1 wraps to INT32_MIN rather than saturating.
  EXPECT_EQ(at(r).right, INT32_MIN);
  EXPECT_EQ(call(bi_rc_inflate, {r, u(INT32_MIN), 0}), 1u);

  // Each of these gives 0 when its rectangle argument is null.
  for (vm::BuiltinHandler f : {bi_rc_empty, bi_rc_set, bi_rc_setwh, bi_rc_move, bi_rc_inflate})
    EXPECT_EQ(call(f, {0, 1, 2, 3, 4}), 0u);
  EXPECT_EQ(call(bi_rc_copy, {copy, 0}), 0u);
  EXPECT_EQ(call(bi_rc_copy, {0, r}), 0u);
}

TEST_F(Rectangles, IntersectAndUnion) {
  struct Case {
    Rect a, b, intersection;
    std::uint32_t intersects;
    Rect union_;
    std::uint32_t unites;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, 1, {0, 0, 15, 15}, 1},
      {{0, 0, 5, 5}, {5, 0, 10, 5}, {}, 0, {0, 0, 10, 5}, 1},            // touching edges
      {{0, 0, 1, 1}, {5, 5, 6, 6}, {}, 0, {0, 0, 6, 6}, 1},
      {{3, 3, 3, 9}, {1, 1, 2, 2}, {}, 0, {1, 1, 2, 2}, 1},              // an empty one takes no part
      {{0, 0, 0, 0}, {4, 4, 1, 1}, {}, 0, {}, 0},                        // both empty
  };
  for (const Case& c : cases) {
    // The destination starts as {7,7,7,7}, so the checks show that every call overwrites it, with
    // zeros when the result is empty.
    const std::uint32_t a = rect(c.a), b = rect(c.b), out = rect({7, 7, 7, 7});
    EXPECT_EQ(call(bi_rc_intersect, {out, a, b}), c.intersects);
    EXPECT_EQ(at(out), c.intersection);
    EXPECT_EQ(call(bi_rc_union, {out, a, b}), c.unites);
    EXPECT_EQ(at(out), c.union_);
  }
  // The destination may be one of the sources.
  const std::uint32_t a = rect({0, 0, 10, 10}), b = rect({5, 5, 15, 15});
  EXPECT_EQ(call(bi_rc_intersect, {a, a, b}), 1u);
  EXPECT_EQ(at(a), (Rect{5, 5, 10, 10}));
  // Null arguments.
  const std::uint32_t out = rect({7, 7, 7, 7});
  // A null source still zeroes the destination before the call returns 0.
  EXPECT_EQ(call(bi_rc_intersect, {out, 0, b}), 0u);
  EXPECT_EQ(at(out), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(call(bi_rc_intersect, {0, a, b}), 0u);
  EXPECT_EQ(call(bi_rc_union, {out, a, 0}), 0u);
  EXPECT_EQ(call(bi_rc_union, {0, a, b}), 0u);
}

TEST_F(Rectangles, PointInsideAndEmptiness) {
  const std::uint32_t r = rect({0, 0, 10, 5});
  struct Case {
    std::int32_t x, y;
    std::uint32_t inside;
  } cases[] = {{0, 0, 1}, {9, 4, 1}, {10, 0, 0}, {0, 5, 0}, {-1, 2, 0}};
  // Points on the left and top edges are inside, while the right and bottom edges are excluded, so
  // (10,0) and (0,5) are outside.
  for (const Case& c : cases) EXPECT_EQ(call(bi_rc_in, {r, u(c.x), u(c.y)}), c.inside) << c.x << "," << c.y;
  EXPECT_EQ(call(bi_rc_in, {0, 0, 0}), 0u);

  // Returns 1 for an empty rectangle: {0,0,0,5} has zero width and {5,5,6,2} has its bottom above
  // its top.
  EXPECT_EQ(call(bi_rc_check, {r}), 0u);
  EXPECT_EQ(call(bi_rc_check, {rect({0, 0, 0, 5})}), 1u);
  EXPECT_EQ(call(bi_rc_check, {rect({5, 5, 6, 2})}), 1u);
  EXPECT_EQ(call(bi_rc_check, {0}), 1u);  // as IsRectEmpty of a null rectangle
}

}  // namespace
}  // namespace vorane::runtime::testing
