// The sprite built-ins' bookkeeping: the spare record, default flags, links and their
// mirrors, resets freed at the next sp_draw, sorting, arguments that name no sprite.
#include "sprite_fixture.h"

namespace vorane::sprites::testing {
namespace {

class SpriteBuiltins : public SpriteTest {
 protected:
  void SetUp() override { make_plane(2, 8, 8, 32); }
  std::uint32_t draw() { return call(bi_sp_draw, {0xFFFFFFFFu, 0}); }
};

TEST_F(SpriteBuiltins, FailuresGiveTheSpareRecord) {
  const std::uint32_t spare = spare_address();
  EXPECT_EQ(call(bi_sp_set, {32, 2, 0, 0, 2, 0, 0}), spare);    // layer
  EXPECT_EQ(call(bi_sp_set, {0, 2, 0, 0, 1024, 0, 0}), spare);  // plane index
  EXPECT_EQ(call(bi_sp_set, {0, 2, 0, 0, 3, 0, 0}), spare);     // no plane, no source rectangle
  EXPECT_EQ(call(bi_sp_set, {0, 0, 0, 0, 2, 0, 0}), spare);     // state 0 would count as free
  EXPECT_EQ(call(bi_sp_set, {0, 2, 0, 0, 2, 0x100, 0}), spare); // unreadable rectangle
  EXPECT_EQ(sprite_count(), 0);
  for (int i = 0; i < kSprites; ++i) ASSERT_NE(sprite(i % kLayers, 0, 0, 2), spare);
  EXPECT_EQ(sprite(0, 0, 0, 2), spare);
  EXPECT_EQ(sprite_count(), kSprites);
  // The spare, a misaligned address, a free record: no sprite, nothing changes.
  for (const std::uint32_t wild : {spare, sprite_address(1) + 4, 0x100u, 0u}) {
    EXPECT_EQ(call(bi_sp_reset, {wild}), 0u);
    EXPECT_EQ(call(bi_sp_link, {sprite_address(0), wild}), 0u);
    EXPECT_EQ(call(bi_sp_unlink, {wild}), 0u);
    EXPECT_EQ(call(bi_sp_rect, {wild, block(16)}), 0u);
  }
}

TEST_F(SpriteBuiltins, DefaultFlagsSmoothingAndTheNewRecord) {
  const std::uint32_t blend = block(12);
  vm::write_bytes(blend, "\x07\x00\xff\x00\x01\x00\x00\x00\x02\x00\x00\x00", 12);
  const std::uint32_t s = call(bi_sp_set, {3, 1, 7, 9, 2, rect(1, 2, 5, 6), blend});
  const SpriteRecord& r = rec(s);
  EXPECT_EQ(r.flags, kRedrawAlways | kSmooth);
  EXPECT_EQ(r.state, 1);
  EXPECT_EQ(r.layer, 3);
  EXPECT_EQ(r.scale_x, 0x10000);
  EXPECT_EQ(r.src.right, 5);
  EXPECT_EQ(r.blend.mode, 7);
  EXPECT_EQ(r.blend.level, 255);
  EXPECT_EQ(r.prev, layer_head_address(3));
  EXPECT_EQ(call(bi_sp_flag, {0}), kRedrawAlways);
  set_smoothing(0);
  EXPECT_EQ(rec(sprite(0, 0, 0, 2)).flags, 0);
  EXPECT_EQ(call(bi_sp_flag, {0x1234}), 0u);
}

TEST_F(SpriteBuiltins, LinksCyclesAndOrder) {
  const std::uint32_t a = sprite(0, 0, 0, 2), b = sprite(0, 0, 0, 2), c = sprite(0, 0, 0, 2), d = sprite(1, 0, 0, 2);
  // Linking moves a same-layer child right after its parent: a later child lies under an
  // earlier one. Another layer keeps its place.
  ASSERT_EQ(call(bi_sp_link, {a, b}), 1u);
  ASSERT_EQ(call(bi_sp_link, {a, c}), 1u);
  ASSERT_EQ(call(bi_sp_link, {a, d}), 1u);
  EXPECT_EQ(layer_order(0), (std::vector<std::uint32_t>{a, c, b}));
  EXPECT_EQ(layer_order(1), (std::vector<std::uint32_t>{d}));
  EXPECT_EQ(rec(a).child_count, 3);
  EXPECT_EQ(vm::load_word(rec(a).children - 4), 8u);  // the capacity word
  EXPECT_EQ(vm::load_word(rec(a).children + 4), c);
  EXPECT_EQ(rec(c).parent, a);
  // Cycles: a sprite under itself or under its own descendant.
  EXPECT_EQ(call(bi_sp_link, {a, a}), 0u);
  EXPECT_EQ(call(bi_sp_link, {b, a}), 0u);
  EXPECT_EQ(g_messages, "LinkSprite : 循環参照してます。\nLinkSprite : 循環参照してます。\n");
  EXPECT_EQ(rec(a).parent, 0u);
  // Unlinking keeps the other children's order; the array doubles past 8.
  ASSERT_EQ(call(bi_sp_unlink, {c}), 1u);
  EXPECT_EQ(vm::load_word(rec(a).children), b);
  EXPECT_EQ(vm::load_word(rec(a).children + 4), d);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(call(bi_sp_link, {a, sprite(2, 0, 0, 2)}), 1u);
  EXPECT_EQ(rec(a).child_count, 10);
  EXPECT_EQ(vm::load_word(rec(a).children - 4), 16u);
}

TEST_F(SpriteBuiltins, ResetFreesTheSubtreeAtTheNextDraw) {
  const std::uint32_t root = sprite(0, 0, 0, 2), kid = sprite(0, 0, 0, 2), grandkid = sprite(5, 0, 0, 2);
  ASSERT_EQ(call(bi_sp_link, {root, kid}), 1u);
  ASSERT_EQ(call(bi_sp_link, {kid, grandkid}), 1u);
  const std::uint32_t entry = call(bi_hit_set, {0, 1, grandkid, 0, 7});
  ASSERT_NE(entry, 0u);
  EXPECT_EQ(call(bi_sp_reset, {root}), 1u);
  for (const std::uint32_t s : {root, kid, grandkid}) {
    EXPECT_EQ(rec(s).state, 1);
    EXPECT_TRUE(rec(s).flags & kPendingFree);
    EXPECT_EQ(rec(s).child_count, 0);
  }
  EXPECT_EQ(hit(entry).prev, 0u);  // its hit entries are free at once
  EXPECT_EQ(sprite_count(), 3);
  // An entry attached after the reset goes with the record.
  const std::uint32_t late = call(bi_hit_set, {0, 1, kid, 0, 8});
  ASSERT_NE(late, 0u);
  EXPECT_EQ(call(bi_sp_draw, {1, 0}), 1u);  // frees pending records in every layer
  EXPECT_EQ(sprite_count(), 0);
  EXPECT_EQ(rec(grandkid).state, 0);
  EXPECT_EQ(hit(late).prev, 0u);
  EXPECT_TRUE(layer_order(0).empty());
  // A child linked to a reset parent is let go when the parent's record is freed, so a new
  // sprite in that record has no stray child.
  const std::uint32_t parent = sprite(0, 0, 0, 2), orphan = sprite(0, 0, 0, 2);
  call(bi_sp_reset, {parent});
  ASSERT_EQ(call(bi_sp_link, {parent, orphan}), 1u);
  draw();
  EXPECT_EQ(rec(orphan).parent, 0u);
  EXPECT_EQ(sprite(0, 0, 0, 2), parent);
  EXPECT_EQ(call(bi_sp_unlink, {orphan}), 1u);
  EXPECT_EQ(rec(parent).child_count, 0);
}

TEST_F(SpriteBuiltins, InitWithAMaskResetsItsLayersAndMinusOneEverything) {
  const std::uint32_t kept = sprite(1, 0, 0, 2);
  sprite(0, 0, 0, 2);
  EXPECT_EQ(call(bi_sp_init, {1}), 1u);
  draw();
  EXPECT_EQ(sprite_count(), 1);
  EXPECT_EQ(rec(kept).state, 2);
  call(bi_hit_set, {3, 1, 0, rect(0, 0, 1, 1), 0});
  EXPECT_EQ(call(bi_sp_org, {0xFFFFFFFFu, 5, 5}), 1u);
  EXPECT_EQ(call(bi_sp_init, {0xFFFFFFFFu}), 1u);
  EXPECT_EQ(sprite_count(), 0);
  EXPECT_EQ(rec(kept).state, 0);
  EXPECT_EQ(call(bi_hit_point, {0, 0, 0xFFFFFFFFu}), 0u);
  const std::uint32_t out = block(16);
  ASSERT_EQ(call(bi_sp_rect, {sprite(0, 0, 0, 2), out}), 1u);
  EXPECT_EQ(vm::load_word(out), 0u) << "origins back to (0, 0)";
}

TEST_F(SpriteBuiltins, SortIsStableOnAccumulatedYThenZ) {
  const std::uint32_t a = sprite(0, 0, 30, 2), b = sprite(0, 0, 10, 2), c = sprite(0, 0, 30, 2), d = sprite(0, 0, 20, 2);
  rec(d).shift = 1;  // 10 pixels
  EXPECT_EQ(call(bi_sp_sort, {1, 1}), 1u);
  EXPECT_EQ(layer_order(0), (std::vector<std::uint32_t>{b, d, a, c}));
  // z breaks the tie, and a parent's y adds to its children's.
  rec(a).z = 2;
  rec(c).z = 1;
  EXPECT_EQ(call(bi_sp_sort, {1, 3}), 1u);
  EXPECT_EQ(layer_order(0), (std::vector<std::uint32_t>{b, d, c, a}));
  const std::uint32_t parent = sprite(1, 0, 100, 2);
  const std::uint32_t child = sprite(0, 0, 0, 2);
  ASSERT_EQ(call(bi_sp_link, {parent, child}), 1u);
  EXPECT_EQ(call(bi_sp_sort, {1, 1}), 1u);
  EXPECT_EQ(layer_order(0).back(), child);
  // Mode 0 leaves the order alone.
  const std::vector<std::uint32_t> before = layer_order(0);
  EXPECT_EQ(call(bi_sp_sort, {1, 0}), 1u);
  EXPECT_EQ(layer_order(0), before);
}

TEST_F(SpriteBuiltins, BackgroundAndUpdateRectangle) {
  make_plane(3, 50, 40, 32);
  EXPECT_EQ(call(bi_sp_getbg, {}), 0u);
  EXPECT_EQ(call(bi_sp_setbg, {3}), 0u);
  const std::uint32_t out = block(16);
  ASSERT_EQ(call(bi_sp_draw, {0xFFFFFFFFu, out}), 1u);
  EXPECT_EQ(vm::load_word(out + 8), 50u);  // the background's area
  EXPECT_EQ(vm::load_word(out + 12), 40u);
  ASSERT_EQ(call(bi_sp_draw, {0xFFFFFFFFu, out}), 1u);
  EXPECT_EQ(vm::load_word(out + 8), 0u);   // nothing changed: zeros
  EXPECT_EQ(call(bi_sp_setbg, {2000}), 3u);
  ASSERT_EQ(call(bi_sp_draw, {0xFFFFFFFFu, out}), 1u);
  EXPECT_EQ(vm::load_word(out + 8), 160u);  // no background: the page's area
  // No page: 0; an unwritable rectangle: 0.
  EXPECT_EQ(call(bi_sp_draw, {0xFFFFFFFFu, 0x100}), 0u);
  graphics::set_active_page(7);
  EXPECT_EQ(draw(), 0u);
}

}  // namespace
}  // namespace vorane::sprites::testing
