// The main oracle: seeded random scenes of soft-edged alpha sprites changed frame after frame
// the way scripts change them (moves, scales, turns, flips, hiding, resets, links across
// layers, sorting), each change flagged as scripts flag it. After every sp_draw the page must
// equal the scene composed from scratch — the background, then every shown sprite in draw
// order — and every pixel that changed must lie inside the reported rectangle. Dense scenes
// pass the dirty list's 2048 rectangles and thousands of repaint pieces.
#include <cstring>
#include <random>

#include "sprite_fixture.h"
#include "sprites/state.h"

namespace vorane::sprites::testing {
namespace {

constexpr int kFirstSourceSlot = 2, kSourceSlots = 5;

class SceneOracle : public SpriteTest {
 protected:
  void build_sources(std::mt19937& random, int page_width, int page_height) {
    make_plane(0, page_width, page_height, 32);
    make_random_plane(1, page_width, page_height, random);
    // Sprites with soft edges: alpha falls off from the middle.
    for (int slot = kFirstSourceSlot; slot < kFirstSourceSlot + kSourceSlots; ++slot) {
      const int w = 5 + static_cast<int>(random() % 14), h = 5 + static_cast<int>(random() % 14);
      graphics::Plane& p = make_plane(slot, w, h, 32);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int dx = 2 * x - w + 1, dy = 2 * y - h + 1;
          const int edge = std::max(0, 255 - (dx * dx + dy * dy) * 255 / (w * w + h * h) * 2);
          const std::uint32_t v = (random() & 0x00FFFFFFu) | (static_cast<std::uint32_t>(edge) << 24);
          std::memcpy(p.row(y) + 4 * x, &v, 4);
        }
    }
    call(bi_sp_setbg, {1});
  }

  std::uint32_t add_sprite(std::mt19937& random, int page_width, int page_height) {
    const int layer = static_cast<int>(random() % 3);
    const int slot = kFirstSourceSlot + static_cast<int>(random() % kSourceSlots);
    const std::uint32_t blend = block(12);
    const std::uint8_t modes[] = {7, 7, 0, 3};
    const std::uint8_t record[12] = {modes[random() % 4], 0, static_cast<std::uint8_t>(random() % 2 ? 255 : 140)};
    vm::write_bytes(blend, record, sizeof record);
    const std::uint32_t s = call(bi_sp_set, {u(layer), 2, u(static_cast<int>(random() % page_width) - 8),
                                             u(static_cast<int>(random() % page_height) - 8), u(slot), 0, blend});
    if (s == spare_address()) return s;
    SpriteRecord& r = rec(s);
    r.pivot_x = static_cast<std::int32_t>(random() % 6);
    r.pivot_y = static_cast<std::int32_t>(random() % 6);
    if (random() % 2) r.flags = static_cast<std::uint16_t>(r.flags & ~kRedrawAlways);  // drawn once, then kept
    if (random() % 4 == 0) {
      r.shift = 2;
      r.x *= 4;
      r.y *= 4;
    }
    return s;
  }

  // One change of the kinds scripts make, flagged as they flag it.
  // `kinds` limits the changes to the first kinds (moves, scales, turns, flips first).
  void change(std::mt19937& random, std::vector<std::uint32_t>& sprites, int page_width, int page_height, unsigned kinds) {
    if (sprites.empty() || random() % 8 == 0) {
      const std::uint32_t s = add_sprite(random, page_width, page_height);
      if (s != spare_address()) sprites.push_back(s);
      return;
    }
    const std::size_t pick = random() % sprites.size();
    const std::uint32_t s = sprites[pick];
    SpriteRecord& r = rec(s);
    auto flag = [&] { r.flags = static_cast<std::uint16_t>(r.flags | kRedrawOnce); };
    switch (random() % kinds) {
      case 0:
      case 1:
        r.x += static_cast<std::int32_t>(random() % 9) - 4;
        r.y += static_cast<std::int32_t>(random() % 9) - 4;
        flag();
        break;
      case 2: {
        const std::int32_t scales[] = {0x8000, 0x10000, 0x18000, 0x20000, 0x13333};
        r.scale_x = scales[random() % 5];
        r.scale_y = scales[random() % 5];
        flag();
        break;
      }
      case 3:
        r.angle = static_cast<std::int16_t>(random() % 4 == 0 ? 512 * (random() % 4) : random() % 2048);
        flag();
        break;
      case 4:
        r.flip_x = static_cast<std::uint8_t>(random() % 2);
        r.flip_y = static_cast<std::uint8_t>(random() % 2);
        flag();
        break;
      case 5:
        r.state = r.state == 2 ? 1 : 2;
        if (r.state == 2) flag();
        break;
      case 6:
        call(bi_sp_reset, {s});
        // The subtree goes too; forget every sprite no longer shown or hidden by the script.
        std::erase_if(sprites, [](std::uint32_t t) { return rec(t).flags & kPendingFree; });
        break;
      case 7: {
        const std::uint32_t parent = sprites[random() % sprites.size()];
        if (call(bi_sp_link, {parent, s}) == 1) flag();
        break;
      }
      case 8:
        if (call(bi_sp_unlink, {s}) == 1) flag();
        break;
      case 9: {
        // Sorting changes the drawing order: the layers are redrawn.
        r.z = static_cast<std::int32_t>(random() % 5);
        call(bi_sp_sort, {7, static_cast<std::uint32_t>(1 + random() % 3)});
        call(bi_sp_redraw, {7});
        break;
      }
      default:
        r.pivot_x = static_cast<std::int32_t>(random() % 12) - 3;
        flag();
        break;
    }
  }

  // The scene from scratch: the background, then every shown sprite that meets the page, by
  // the same engine choice sp_draw makes.
  std::vector<std::uint8_t> compose() {
    const graphics::Plane& page = *graphics::plane(0);
    graphics::set_plane(9, graphics::create_plane(page.width, page.height, 32));
    graphics::Plane& scratch = *graphics::plane(9);
    graphics::plain_copy(scratch, 0, 0, *graphics::plane(1), 0, 0, page.width, page.height);
    const Rect clip = scratch.clip();
    for (int layer = 0; layer < kLayers; ++layer)
      for (const std::uint32_t s : layer_order(layer)) {
        const SpriteRecord r = rec(s);
        if (r.state != 2 || !overlap(r.bound, clip)) continue;
        const graphics::Plane& source = *graphics::plane(r.plane);
        const bool turned = (r.world_angle & 0x7FF) != 0;
        const bool scaled = r.world_scale_x != 0x10000 || r.world_scale_y != 0x10000;
        if (!turned && !scaled && !r.flip_x && !r.flip_y) {
          graphics::copy_blit(9, r.bound.left, r.bound.top, r.plane, &r.src, r.blend);
          continue;
        }
        Rect d = r.dest;
        if (r.flip_x) std::swap(d.left, d.right);
        if (r.flip_y) std::swap(d.top, d.bottom);
        const bool many = (r.src.right - r.src.left) * (r.src.bottom - r.src.top) > 1;
        if ((r.flags & kSmooth) && many && (turned || scaled))
          graphics::rotated_blit(scratch, &d, source, &r.src, nullptr, r.blend, r.world_angle, true);
        else if (turned)
          graphics::rotated_blit(scratch, &d, source, &r.src, nullptr, r.blend, r.world_angle, false);
        else
          graphics::scaled_blit(scratch, &d, source, &r.src, nullptr, r.blend);
      }
    std::vector<std::uint8_t> pixels(scratch.bits, scratch.bits + static_cast<std::size_t>(scratch.pitch) * scratch.height);
    graphics::set_plane(9, nullptr);
    return pixels;
  }

  static std::vector<std::uint8_t> page_pixels() {
    const graphics::Plane& page = *graphics::plane(0);
    return {page.bits, page.bits + static_cast<std::size_t>(page.pitch) * page.height};
  }

  // Runs the frames of one scene, checking every one.
  void run_scene(unsigned seed, int page_width, int page_height, int sprites_at_start, int frames, int changes_per_frame,
                 unsigned kinds = 11) {
    std::mt19937 random(seed);
    build_sources(random, page_width, page_height);
    std::vector<std::uint32_t> sprites;
    for (int i = 0; i < sprites_at_start; ++i) {
      const std::uint32_t s = add_sprite(random, page_width, page_height);
      if (s != spare_address()) sprites.push_back(s);
    }
    const std::uint32_t out = block(16);
    for (int frame = 0; frame < frames; ++frame) {
      if (frame > 0)
        for (int i = 0; i < changes_per_frame; ++i) change(random, sprites, page_width, page_height, kinds);
      const std::vector<std::uint8_t> before = page_pixels();
      ASSERT_EQ(call(bi_sp_draw, {0xFFFFFFFFu, out}), 1u);
      const std::vector<std::uint8_t> after = page_pixels(), expected = compose();
      Rect reported;
      vm::read_bytes(out, &reported, sizeof reported);
      const int pitch = graphics::plane(0)->pitch;
      for (std::size_t i = 0; i < after.size(); ++i) {
        const int x = static_cast<int>(i % pitch) / 4, y = page_height - 1 - static_cast<int>(i / pitch);
        ASSERT_EQ(after[i], expected[i]) << "seed " << seed << " frame " << frame << " at (" << x << ", " << y << ")";
        if (after[i] != before[i]) {
          ASSERT_TRUE(x >= reported.left && x < reported.right && y >= reported.top && y < reported.bottom)
              << "seed " << seed << " frame " << frame << ": (" << x << ", " << y << ") changed outside the report";
        }
      }
    }
  }
};

TEST_F(SceneOracle, RandomScenesEqualTheSceneComposedFromScratch) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    run_scene(seed, 96, 72, 30, 30, 6);
    ASSERT_FALSE(HasFatalFailure());
    call(bi_sp_init, {0xFFFFFFFFu});
  }
}

TEST_F(SceneOracle, OneWorkerAndManyDrawTheSamePage) {
  std::vector<std::uint8_t> pages[2];
  for (const int workers : {1, 3}) {
    platform::configure_row_workers(workers);
    run_scene(5, 200, 150, 120, 8, 30);
    ASSERT_FALSE(HasFatalFailure());
    pages[workers == 1 ? 0 : 1] = page_pixels();
    call(bi_sp_init, {0xFFFFFFFFu});
  }
  platform::configure_row_workers(0);
  EXPECT_TRUE(pages[0] == pages[1]);
}

TEST_F(SceneOracle, DenseScenesOverflowTheDirtyListAndStillMatch) {
  // 2500 sprites on a small page, most of them moved, scaled, turned or flipped each frame:
  // more than 2048 dirty rectangles a frame, and many thousand repaint pieces on the rest.
  run_scene(77, 64, 48, 2500, 4, 1500, 5);
  EXPECT_GT(detail::g_state.pieces.size(), 8192u) << "the repaint pieces of one frame";
}

}  // namespace
}  // namespace vorane::sprites::testing
