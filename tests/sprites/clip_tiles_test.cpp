// Each engine a sprite can be drawn with gives the same pixels drawn through a grid of clip
// tiles as drawn whole: partial repaints rely on it.
#include <cstring>
#include <random>

#include "sprite_fixture.h"

namespace vorane::sprites::testing {
namespace {

class ClipTiles : public SpriteTest {};

// Six drawing setups, each run with three blend modes, so every engine is compared tile by tile
// against its own whole draw.
TEST_F(ClipTiles, EveryEngineDrawnThroughTilesEqualsItDrawnWhole) {
  std::mt19937 random(3);
  make_random_plane(2, 13, 9, random);
  struct Case {
    const char* what;
    std::int32_t scale_x, scale_y;
    std::int16_t angle;
    std::uint8_t flip_x;
    bool smooth;
  };
  const Case cases[] = {
      {"copy", 0x10000, 0x10000, 0, 0, true},         {"scaled", 0x18000, 0xC000, 0, 0, false},
      {"flipped", 0x10000, 0x10000, 0, 1, true},      {"rotated", 0x10000, 0x10000, 300, 0, false},
      {"filtered scaled", 0x1A000, 0x14000, 0, 0, true}, {"filtered rotated", 0x14000, 0x10000, 700, 1, true},
  };
  for (const std::uint8_t mode : {0, 7, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(mode));
      const std::uint32_t blend = block(12);
      // The blend record's first byte is the mode and its third the level, 150 here; the other
      // nine bytes are zero.
      const std::uint8_t record[12] = {mode, 0, 150};
      vm::write_bytes(blend, record, sizeof record);
      // Layer 0, state 2, at (30, 20), drawn from plane 2 with a zero rectangle address.
      const std::uint32_t s = call(bi_sp_set, {0, 2, 30, 20, 2, 0, blend});
      SpriteRecord& r = rec(s);
      r.scale_x = c.scale_x;
      r.scale_y = c.scale_y;
      r.angle = c.angle;
      r.flip_x = c.flip_x;
      r.pivot_x = 6;
      r.pivot_y = 4;
      // Overwriting the flags drops the defaults from sp_set, so only smoothing and kRedrawOnce
      // remain.
      r.flags = static_cast<std::uint16_t>(c.smooth ? kSmooth : 0);
      r.flags |= kRedrawOnce;
      graphics::Plane& page = *graphics::plane(0);
      // Both passes start from the same 0x40 fill, so any pixel a tile misses or paints twice
      // shows up in the comparison.
      std::memset(page.bits, 0x40, static_cast<std::size_t>(page.pitch) * page.height);
      ASSERT_EQ(call(bi_sp_draw, {1, 0}), 1u);
      const std::vector<std::uint8_t> whole(page.bits, page.bits + static_cast<std::size_t>(page.pitch) * page.height);
      // The same sprite again, through 5 × 5 tiles of the page clip.
      std::memset(page.bits, 0x40, static_cast<std::size_t>(page.pitch) * page.height);
      const Rect own = page.record->clip;
      // 14 × 12 tiles of 5 × 5 cover x 0 to 69 and y 0 to 59 once each.
      for (int ty = 0; ty < 60; ty += 5)
        for (int tx = 0; tx < 70; tx += 5) {
          page.record->clip = {tx, ty, tx + 5, ty + 5};
          // Each tile's draw starts from the same flags as the whole draw did.
          r.flags = static_cast<std::uint16_t>(r.flags | kRedrawOnce);
          r.flags = static_cast<std::uint16_t>(r.flags & ~kDrawn);
          call(bi_sp_draw, {1, 0});
        }
      page.record->clip = own;
      const std::vector<std::uint8_t> tiled(page.bits, page.bits + static_cast<std::size_t>(page.pitch) * page.height);
      for (std::size_t i = 0; i < whole.size(); ++i)
        ASSERT_EQ(whole[i], tiled[i]) << "pixel " << (i % page.pitch) / 4 << ", " << page.height - 1 - static_cast<int>(i / page.pitch);
      // Freeing every sprite leaves one sprite for the next case.
      call(bi_sp_init, {0xFFFFFFFFu});
    }
  }
}

}  // namespace
}  // namespace vorane::sprites::testing
