// The effect objects against the plain reference: random planes of every depth, random
// rectangles, every filler with random parameters and scripts' own grids, the water driven by
// random drops; the grid each filler writes and the plane each render draws must equal the
// reference's, on one worker and on four.
#include "effects_fixture.h"

namespace vorane::effects::testing {
namespace {

using reference::Image;

// Fixture for the effect objects: make_object creates an object in slot 3 and copies its record
// into `g`, and check compares the built-in's grid and render with the reference's.
class ObjectReferenceTest : public EffectsTest {
 protected:
  std::mt19937 rng;
  // Set by make_object; `src` equals `dst` when the object reads the plane it writes.
  Plane* dst = nullptr;
  Plane* src = nullptr;
  // A host copy of the object's record, taken right after init, so the reference uses the grid
  // size, source area and grid address that the built-in chose.
  EffectRecord g{};
  // The record's address in VM memory; 0 when init failed.
  std::uint32_t record = 0;

  // Inclusive at both ends: between(1, 90) is 1 + rng() % 90.
  int between(int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); }

  // An object in slot 3 over random planes of one depth (the source sometimes the destination).
  bool make_object(int bpp) {
    // Destinations are 1 to 90 wide and 1 to 70 high, so many are not multiples of the 8-pixel
    // cell.
    dst = &make(1, between(1, 90), between(1, 70), bpp);
    randomise(*dst, rng);
    random_clip(*dst, rng);
    // One object in five uses the destination as its source; the other sources are up to 40 by 40
    // and unclipped.
    src = rng() % 5 == 0 ? dst : &make(2, between(1, 40), between(1, 40), bpp);
    if (src != dst) randomise(*src, rng);
    const int source_slot = src == dst ? 1 : 2;
    // Two times in three a random rectangle, otherwise 0 for the whole plane.
    const std::uint32_t drect = rng() % 3 ? rect_arg(random_rect(rng, dst->width, dst->height)) : 0;
    const std::uint32_t srect = rng() % 3 ? rect_arg(random_rect(rng, src->width, src->height)) : 0;
    // Arguments: object slot 3, destination slot 1, destination rectangle, source slot, source
    // rectangle.
    record = call(bi_ef_init, {3, 1, drect, source_slot, srect});
    // A failed init returns false, and for_objects skips that seed.
    if (!record) return false;
    std::memcpy(&g, vm::ptr(record), sizeof g);
    return true;
  }
  // The grid holds the corners of the 8 by 8 cells, so it is one point wider and one point taller
  // than the cell count.
  std::vector<GridPoint> grid() const {
    std::vector<GridPoint> out(static_cast<std::size_t>(g.rows + 1) * (g.columns + 1));
    std::memcpy(out.data(), vm::ptr(g.grid), out.size() * sizeof(GridPoint));
    return out;
  }

  // Runs `fill` (a built-in call filling the grid and rendering) on one and on four workers
  // from the same planes; the grid must equal `expected_grid()` and the destination the
  // reference render of it.
  void check(const std::function<std::uint32_t()>& fill, const std::function<std::vector<GridPoint>()>& expected_grid) {
    const Image dst0 = Image::of(*dst);
    // The fillers here take no random draws, so the expected grid and render are computed once for
    // both worker counts.
    const std::vector<GridPoint> want_grid = expected_grid();
    Image want = dst0;
    // The reference render reads the snapshot when the source is the destination.
    reference::render(want, src == dst ? dst0 : Image::of(*src), g, want_grid);
    for (int workers : {1, 4}) {
      SCOPED_TRACE("workers " + std::to_string(workers));
      // Only the destination is restored; the fill overwrites the whole grid, so the grid needs no
      // reset.
      restore(*dst, dst0);
      platform::configure_row_workers(workers);
      // Every filler and copy call must report 1.
      EXPECT_EQ(fill(), 1u);
      const std::vector<GridPoint> got = grid();
      // Compared point by point so the message names the first point that differs.
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].u, want_grid[i].u) << "grid point " << i;
        EXPECT_EQ(got[i].v, want_grid[i].v) << "grid point " << i;
        if (::testing::Test::HasFailure()) return;
      }
      EXPECT_EQ(first_difference(*dst, want), "");
      if (::testing::Test::HasFailure()) return;
    }
  }

  template <class Case>
  void for_objects(Case&& one) {
    for (int bpp : {8, 16, 24, 32})
      for (int seed = 0; seed < 40; ++seed) {
        rng.seed(static_cast<unsigned>(seed * 7919 + bpp));
        SCOPED_TRACE(std::to_string(bpp) + " bits, seed " + std::to_string(seed));
        // Objects whose grid has no cells are skipped, so those seeds test nothing beyond init.
        if (!make_object(bpp) || g.columns == 0 || g.rows == 0) continue;
        one();
        if (::testing::Test::HasFailure()) return;
      }
  }
};

TEST_F(ObjectReferenceTest, RotateFiller) {
  for_objects([&] {
    // The centre ranges from one source size before the source to one past it.
    const int cx = between(-g.source_width, 2 * g.source_width), cy = between(-g.source_height, 2 * g.source_height);
    const int zoom = between(0x4000, 0x30000), angle = between(-4096, 4096);
    check([&] { return call(bi_ef_rotate, {3, cx, cy, zoom, angle}); },
          [&] { return reference::fill_rotate(g, cx, cy, zoom, angle); });
  });
}

TEST_F(ObjectReferenceTest, LandFiller) {
  for_objects([&] {
    const int a = between(-2000, 2000), b = between(0, 2047), c = between(0, 2047);
    check([&] { return call(bi_ef_land, {3, a, b, c}); }, [&] { return reference::fill_land(g, a, b, c); });
  });
}

TEST_F(ObjectReferenceTest, BallFiller) {
  for_objects([&] {
    const int a = between(-500, 500), b = between(0, 2047), c = between(0, 2047);
    check([&] { return call(bi_ef_ball, {3, a, b, c}); }, [&] { return reference::fill_ball(g, a, b, c); });
  });
}

TEST_F(ObjectReferenceTest, WhirlFiller) {
  for_objects([&] {
    const int a = between(-50, 50);
    check([&] { return call(bi_ef_whirl, {3, a}); }, [&] { return reference::fill_whirl(g, a); });
  });
}

TEST_F(ObjectReferenceTest, RasterFiller) {
  for_objects([&] {
    // `a` takes the full 32-bit draw; the reference keeps only its low 24 bits.
    const int a = static_cast<int>(rng()), b = between(-500, 500), c = between(-5000, 5000);
    check([&] { return call(bi_ef_raster, {3, a, b, c}); }, [&] { return reference::fill_raster(g, a, b, c); });
  });
}

TEST_F(ObjectReferenceTest, ScriptGridThroughCopy) {
  for_objects([&] {
    // bi_ef_info writes three words: the column count, the row count and the grid address.
    std::uint32_t info = scratch(12);
    ASSERT_EQ(call(bi_ef_info, {3, info}), 1u);
    EXPECT_EQ(vm::load_word(info), static_cast<std::uint32_t>(g.columns));
    EXPECT_EQ(vm::load_word(info + 4), static_cast<std::uint32_t>(g.rows));
    EXPECT_EQ(vm::load_word(info + 8), g.grid);
    std::vector<GridPoint> points(static_cast<std::size_t>(g.rows + 1) * (g.columns + 1));
    // Points up to ±2^20 go well past the 11-bit wrap that render applies to (u >> 8), so wrapping
    // is tested too.
    for (auto& p : points) p = {between(-(1 << 20), 1 << 20), between(-(1 << 20), 1 << 20)};
    std::memcpy(vm::ptr(g.grid), points.data(), points.size() * sizeof(GridPoint));
    // bi_ef_copy must render the grid exactly as written, so the expected grid is the written
    // points unchanged.
    check([&] { return call(bi_ef_copy, {3}); }, [&] { return points; });
  });
}

TEST_F(ObjectReferenceTest, WaterDrivenByDrops) {
  for_objects([&] {
    reference::Water water;
    // Height buffers carry a border: stride columns + 3 and an offset of one, so the neighbours of
    // every grid point, indices -1 to columns + 1, stay inside.
    const std::size_t cells = static_cast<std::size_t>(g.rows + 3) * (g.columns + 3);
    water.current.assign(cells, 0), water.previous.assign(cells, 0);
    const std::uint32_t state = static_cast<std::uint32_t>(rng());
    // Both generators start from the same state, because blobs with a negative coordinate draw a
    // random position.
    reset_crt_rand(state);
    reference::Rand rand{state};
    for (int step = 0; step < 6; ++step) {
      // Zero, one or two drops before each step.
      for (int drops = between(0, 2); drops > 0; --drops) {
        // Pixel coordinates reach ten past the grid's 8-pixel cells on every side; negative ones
        // take the random placement.
        const int x = between(-10, 8 * g.columns + 10), y = between(-10, 8 * g.rows + 10);
        // A radius of -8 gives a cell radius of -1 in blob, so that drop marks nothing.
        const int r = between(-8, 40), depth = between(-300, 300);
        ASSERT_EQ(call(bi_ef_blob, {3, x, y, r, depth}), 1u);
        reference::blob(water, g, x, y, r, depth, rand);
      }
      // Each step once, on one worker or on four by turns.
      platform::configure_row_workers(step % 2 ? 4 : 1);
      const Image dst0 = Image::of(*dst);
      ASSERT_EQ(call(bi_ef_water, {3}), 1u);
      // Stepped after the built-in so both have seen the same drops.
      const std::vector<GridPoint> want_grid = reference::water_step(water, g);
      Image want = dst0;
      reference::render(want, src == dst ? dst0 : Image::of(*src), g, want_grid);
      const std::vector<GridPoint> got = grid();
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].u, want_grid[i].u) << "step " << step << ", grid point " << i;
        ASSERT_EQ(got[i].v, want_grid[i].v) << "step " << step << ", grid point " << i;
      }
      ASSERT_EQ(first_difference(*dst, want), "") << "step " << step;
      // The header names the current buffer first; the one just written is the previous.
      const std::uint32_t water_block = vm::ptr<EffectRecord>(record)->water;
      const std::uint32_t e = static_cast<std::uint32_t>(cells);
      // The header is two words, followed by two buffers of e 2-byte cells at offsets 8 and 8 +
      // 2e. After an even step the current buffer is the second one, after an odd step the first.
      EXPECT_EQ(vm::load_word(water_block), step % 2 ? 8 : 8 + 2 * e);
      EXPECT_EQ(vm::load_word(water_block + 4), step % 2 ? 8 + 2 * e : 8);
    }
    // Over all six steps the built-in must have drawn as many values as the reference.
    EXPECT_EQ(crt_rand(), rand.next());
  });
}

}  // namespace
}  // namespace vorane::effects::testing
