// The cases a reader of the filters and effects would ask about first, each against the result
// it must have, and the guards against scripts' worst arguments.
#include <chrono>
#include <climits>

#include "effects_fixture.h"

namespace vorane::effects::testing {
namespace {

using reference::Image;

// One row of a table of calls: what it shows, the built-in, its arguments, its result.
struct Call {
  // Streamed into each failing expectation so the row of the table that failed can be told apart.
  const char* what;
  vm::BuiltinHandler handler;
  // Kept as 64-bit so negative and out-of-range values fit in the table; call() truncates each to
  // one 32-bit word in script memory.
  std::vector<std::int64_t> args;
  // The word the built-in must return for these arguments.
  std::uint32_t result;
};

class EdgeCaseTest : public EffectsTest {
 protected:
  // A fixed seed gives the same random planes on every run, so a failure can be reproduced.
  std::mt19937 rng{7};
  // make throws if the slot ends up without a plane, so the reference is always valid; randomise
  // then fills every byte up to the pitch, padding included.
  Plane& random_plane(int slot, int width, int height, int bpp) {
    Plane& p = make(slot, width, height, bpp);
    randomise(p, rng);
    return p;
  }
  // The pixels' bytes, row by row (no row padding).
  static std::vector<std::uint8_t> bytes(const Plane& p) {
    std::vector<std::uint8_t> out;
    // Only width × bpp / 8 bytes per row are taken, so padding never enters a comparison: 13
    // pixels at 24 bits give 39 bytes per row whatever the pitch.
    for (int y = 0; y < p.height; ++y) out.insert(out.end(), p.row(y), p.row(y) + p.width * p.bpp / 8);
    return out;
  }
  static std::uint32_t pixel(const Plane& p, int x, int y) { return Image::of(p).get(x, y); }
};

// The first five draws are checked, then that reset_crt_rand restarts the sequence; the filter
// test below relies on that restart to detect draws.
TEST_F(EdgeCaseTest, GeneratorIsTheClassicCLibraryOne) {
  for (int expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(crt_rand(), expected);
  reset_crt_rand();
  EXPECT_EQ(crt_rand(), 41);
}

// A zero quad and a zero rectangle map the whole source onto the whole destination, so at every
// depth the bytes must match exactly.
TEST_F(EdgeCaseTest, FreemapWithoutQuadCopiesOntoTheWholePlane) {
  for (int bpp : {8, 16, 24, 32}) {
    Plane& src = random_plane(2, 13, 9, bpp);
    Plane& dst = make(1, 13, 9, bpp);
    EXPECT_EQ(call(bi_freemap, {1, 0, 2, 0, -1}), 1u);
    EXPECT_EQ(bytes(dst), bytes(src)) << bpp;
  }
}

// Angle 1024 is tested as a half turn: destination (x, y) takes source (10 − x, 6 − y) on this 11
// × 7 plane.
TEST_F(EdgeCaseTest, RotateByNothingAndByHalfATurn) {
  Plane& src = random_plane(2, 11, 7, 32);
  Plane& dst = make(1, 11, 7, 32);
  EXPECT_EQ(call(bi_rotate, {1, 0, 2, 0, 0, -1}), 1u);
  EXPECT_EQ(bytes(dst), bytes(src));
  EXPECT_EQ(call(bi_rotate, {1, 0, 2, 0, 1024, -1}), 1u);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 11; ++x) ASSERT_EQ(pixel(dst, x, y), pixel(src, 10 - x, 6 - y)) << x << ", " << y;
}

// Each refusal must return 0 and leave every byte of the destination as it was.
TEST_F(EdgeCaseTest, FreemapRefusals) {
  random_plane(2, 8, 8, 32);
  Plane& dst = random_plane(1, 8, 8, 32);
  make(3, 8, 8, 24);
  make(4, 8, 8, 4);
  const auto before = bytes(dst);
  // Writes four x, y points as eight words into a zeroed 32-byte block and returns its address.
  auto quad = [&](std::initializer_list<std::int32_t> points) {
    const std::uint32_t a = scratch(32);
    std::uint32_t at = a;
    // The comma operator advances the write address by one word after each store.
    for (std::int32_t p : points) vm::store_word(at, static_cast<std::uint32_t>(p)), at += 4;
    return a;
  };
  struct Case {
    const char* what;
    std::int64_t destination, quad, source, rect;
  } cases[] = {
      {"depths differ", 1, 0, 3, 0},
      {"4-bit source", 1, 0, 4, 0},
      {"point beyond 32767", 1, quad({0, 0, 0, 7, 32768, 7, 7, 0}), 2, 0},
      {"columns leave the source", 1, 0, 2, rect_arg({-1, 0, 4, 4})},
      {"empty source rectangle", 1, 0, 2, rect_arg({3, 3, 3, 6})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(bi_freemap, {c.destination, c.quad, c.source, c.rect, -1}), 0u) << c.what;
    EXPECT_EQ(bytes(dst), before) << c.what;
  }
}

// The map returns 0 here, yet the rows drawn before the stop remain.
TEST_F(EdgeCaseTest, FreemapStopsAtASourceRowOutsideThePlaneKeepingRowsDrawn) {
  random_plane(2, 4, 4, 8);
  Plane& dst = make(1, 4, 8, 8);
  // Source rows 2..9 of a 4-row plane: rows 2 and 3 draw, row 4 stops the map.
  EXPECT_EQ(call(bi_freemap, {1, 0, 2, rect_arg({0, 2, 4, 10}), -1}), 0u);
  // Source row 2 lands on destination row 0, and row 3 on row 1; destination row 2 keeps the
  // zeroes of the new plane.
  EXPECT_EQ(pixel(dst, 0, 0), pixel(*graphics::plane(2), 0, 2));
  EXPECT_EQ(pixel(dst, 3, 1), pixel(*graphics::plane(2), 3, 3));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(dst, x, 2), 0u);
}

// Corners near ±32767, just inside the limit the refusal test probes at 32768, make a quad far
// larger than the 16 × 16 destination; the five-second bound only passes if the work follows the
// visible scan lines.
TEST_F(EdgeCaseTest, HugeQuadsCostOnlyTheirVisibleScanLines) {
  random_plane(2, 64, 64, 32);
  make(1, 16, 16, 32);
  const std::uint32_t q = scratch(32);
  const std::int32_t points[8] = {-32767, -32767, -32000, 32767, 32767, 32767, 32767, -32767};
  std::memcpy(vm::ptr(q), points, sizeof points);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call(bi_freemap, {1, q, 2, 0, -1}), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(EdgeCaseTest, ScrollByTheWidthChangesNothingAndByOneWrapsTheLeftColumn) {
  Plane& p = random_plane(1, 9, 5, 24);
  const auto before = bytes(p);
  const Image old = Image::of(p);
  // Scrolling by the full width of 9 is a whole wrap. After the scroll by 1, column 1 moves to
  // column 0 and old column 0 reappears at column 8.
  EXPECT_EQ(call(bi_scroll, {1, 0, 9, 0}), 1u);
  EXPECT_EQ(bytes(p), before);
  EXPECT_EQ(call(bi_scroll, {1, 0, 1, 0}), 1u);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(pixel(p, 8, y), old.get(0, y));
    EXPECT_EQ(pixel(p, 0, y), old.get(1, y));
  }
}

// Every case must leave both planes untouched, and none may draw from crt_rand.
TEST_F(EdgeCaseTest, FiltersThatLeaveThePlaneAlone) {
  Plane& p24 = random_plane(1, 100, 6, 24);
  Plane& p8 = random_plane(2, 10, 6, 8);
  const auto before24 = bytes(p24), before8 = bytes(p8);
  const Call cases[] = {
      {"noise amount 0", bi_noise, {1, 0, 0}, 1},
      {"noise on 8 bits", bi_noise, {2, 0, 200}, 1},
      {"slice with c = 0", bi_slice, {1, 0, 1}, 1},
      {"slice amount -1", bi_slice, {1, 0, -1}, 1},
      {"fire on one row", bi_fire, {1, rect_arg({0, 2, 100, 3})}, 0},
      {"monotone on 8 bits", bi_monotone, {2, 0, 0, 0xFFFFFF}, 0},
      {"blur 5-5-5", bi_blur, {3, 0, 0, 3, 0, 2}, 1},
      {"smooth 8 into 24", bi_smooth, {1, 0, 2, 0, -1}, 1},
      {"gradation 8 into 24", bi_gradation, {1, 0, 0, 2, 0}, 1},
      {"mosaic 8 into 24", bi_mosaic, {1, 0, 0, 2, 0, 3, 3}, 0},
      {"tiled 8 into 24", bi_tiled, {1, 0, 2, 0, 0, 0}, 0},
      {"a missing plane", bi_fire, {9, 0}, 0},
      {"rectangle outside the clip", bi_noise, {1, rect_arg({200, 0, 300, 6}), 50}, 0},
  };
  // Slot 3 is the 16-bit plane used by the 5-5-5 blur case; the table holds only slot numbers, so
  // it can be made afterwards.
  make(3, 4, 4, 16);
  // Both draws must come from the start of the sequence, so any draw made by a case shifts the
  // final one and fails the last check.
  const int start = crt_rand();
  reset_crt_rand();
  for (const Call& c : cases) {
    EXPECT_EQ(call(c.handler, c.args), c.result) << c.what;
    EXPECT_EQ(bytes(p24), before24) << c.what;
    EXPECT_EQ(bytes(p8), before8) << c.what;
  }
  EXPECT_EQ(crt_rand(), start) << "no draws were made";
}

TEST_F(EdgeCaseTest, BlurRadiusIsCappedAndZeroIsThePlainCopy) {
  random_plane(2, 300, 3, 32);
  Plane& a = make(1, 300, 3, 32);
  Plane& b = make(3, 300, 3, 32);
  // Radius 200 must equal 127 and INT_MIN must equal −127, so the radius is capped on both sides;
  // radius 0 must reproduce the source byte for byte.
  EXPECT_EQ(call(bi_blur, {1, 0, 0, 2, 0, 200}), 1u);
  EXPECT_EQ(call(bi_blur, {3, 0, 0, 2, 0, 127}), 1u);
  EXPECT_EQ(bytes(a), bytes(b));
  EXPECT_EQ(call(bi_blur, {1, 0, 0, 2, 0, INT_MIN}), 1u);
  EXPECT_EQ(call(bi_blur, {3, 0, 0, 2, 0, -127}), 1u);
  EXPECT_EQ(bytes(a), bytes(b));
  EXPECT_EQ(call(bi_blur, {1, 0, 0, 2, 0, 0}), 1u);
  EXPECT_EQ(bytes(a), bytes(*graphics::plane(2)));
}

TEST_F(EdgeCaseTest, MosaicOfSingleBlocksIsThePlainCopy) {
  random_plane(2, 7, 5, 24);
  Plane& a = make(1, 7, 5, 32);
  Plane& b = make(3, 7, 5, 32);
  // Single blocks must equal plain_copy into the same 32-bit place from the 24-bit source, so both
  // go through the same depth conversion.
  EXPECT_EQ(call(bi_mosaic, {1, 1, 1, 2, 0, 0, 1}), 1u);
  graphics::plain_copy(b, 1, 1, *graphics::plane(2), 0, 0, 7, 5);
  EXPECT_EQ(bytes(a), bytes(b));
}

TEST_F(EdgeCaseTest, MonotoneBlackToWhiteIsLuma) {
  Plane& p = random_plane(1, 16, 16, 24);
  const Image old = Image::of(p);
  // A ramp from black to white must turn each pixel grey: all three channels equal and within 1 of
  // the 0.299 / 0.587 / 0.114 luma of the old pixel.
  EXPECT_EQ(call(bi_monotone, {1, 0, 0, 0xFFFFFF}), 1u);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const std::uint32_t v = old.get(x, y);
      const double luma = 0.299 * (v >> 16 & 255) + 0.587 * (v >> 8 & 255) + 0.114 * (v & 255);
      const std::uint32_t got = pixel(p, x, y);
      ASSERT_EQ(got & 255, got >> 8 & 255);
      ASSERT_EQ(got & 255, got >> 16 & 255);
      ASSERT_NEAR(static_cast<double>(got & 255), luma, 1.0);
    }
}

// For 320 × 240, ef_info reports 40 × 30, one cell per 8 pixels each way. The third word is the
// record's grid address. A null output pointer and an empty slot are both refused.
TEST_F(EdgeCaseTest, EffectInfoOfA320By240Destination) {
  make(1, 320, 240, 32);
  make(2, 64, 64, 32);
  const std::uint32_t record = call(bi_ef_init, {0, 1, 0, 2, 0});
  ASSERT_NE(record, 0u);
  const EffectRecord* r = vm::ptr<EffectRecord>(record);
  EXPECT_EQ(r->destination_plane, 1);
  EXPECT_EQ(r->source_plane, 2);
  EXPECT_EQ(r->source_width, 64);
  const std::uint32_t info = scratch(12);
  EXPECT_EQ(call(bi_ef_info, {0, info}), 1u);
  EXPECT_EQ(vm::load_word(info), 40u);
  EXPECT_EQ(vm::load_word(info + 4), 30u);
  EXPECT_EQ(vm::load_word(info + 8), r->grid);
  EXPECT_EQ(call(bi_ef_info, {0, 0}), 0u);
  EXPECT_EQ(call(bi_ef_info, {1, info}), 0u);
}

// All nine points the test writes first get offset zero and then a large offset; equal output
// shows that coordinates wrap around the 16 × 16 source.
TEST_F(EdgeCaseTest, GridCoordinatesWrapAroundTheSource) {
  random_plane(2, 16, 16, 32);
  Plane& a = make(1, 16, 16, 32);
  const std::uint32_t record = call(bi_ef_init, {0, 1, 0, 2, 0});
  ASSERT_NE(record, 0u);
  GridPoint* grid = vm::ptr<GridPoint>(vm::ptr<EffectRecord>(record)->grid);
  for (int i = 0; i < 9; ++i) grid[i] = {0, 0};
  EXPECT_EQ(call(bi_ef_copy, {0}), 1u);
  const auto at_zero = bytes(a);
  for (int i = 0; i < 9; ++i) grid[i] = {2048 << 8, -(2048 << 8)};
  EXPECT_EQ(call(bi_ef_copy, {0}), 1u);
  EXPECT_EQ(bytes(a), at_zero);
}

TEST_F(EdgeCaseTest, UnwarpedFillsReproduceTheSourceStretched) {
  // Sides whose 2048ths are whole pixels, so the stretch is exact.
  Plane& src = random_plane(2, 32, 32, 16);
  Plane& a = make(1, 32, 32, 16);
  ASSERT_NE(call(bi_ef_init, {0, 1, 0, 2, 0}), 0u);
  // Flat water and an unrotated rotate, with scale 0x10000, must reproduce the source. The fill
  // between them keeps the first result from passing the second check.
  EXPECT_EQ(call(bi_ef_water, {0}), 1u);  // no drop: flat water
  EXPECT_EQ(bytes(a), bytes(src));
  graphics::solid_fill(a, {0, 0, 32, 32}, 0);
  EXPECT_EQ(call(bi_ef_rotate, {0, 5, 9, 0x10000, 0}), 1u);
  EXPECT_EQ(bytes(a), bytes(src));
}

TEST_F(EdgeCaseTest, RasterWithoutPeriodShiftsEveryRowAlike) {
  random_plane(2, 64, 64, 32);
  make(1, 64, 64, 32);
  ASSERT_NE(call(bi_ef_init, {0, 1, 0, 2, 0}), 0u);
  EXPECT_EQ(call(bi_ef_raster, {0, 300, 0, 4000}), 1u);
  const std::uint32_t info = scratch(12);
  ASSERT_EQ(call(bi_ef_info, {0, info}), 1u);
  // The grid address comes from the third word of ef_info. Points are stored 9 to a row, so row i,
  // column j is at i * 9 + j.
  const GridPoint* grid = vm::ptr<GridPoint>(vm::load_word(info + 8));
  for (int i = 1; i <= 8; ++i)
    for (int j = 0; j <= 8; ++j) EXPECT_EQ(grid[i * 9 + j].u, grid[j].u);
}

TEST_F(EdgeCaseTest, EffectSlotsAndLifetimes) {
  make(1, 64, 64, 32);
  make(2, 64, 64, 32);
  make(3, 64, 64, 24);
  const std::uint32_t first = call(bi_ef_init, {5, 1, 0, 2, 0});
  ASSERT_NE(first, 0u);
  // Slots outside 0..7 are refused, and freeing an empty slot succeeds. Rendering from an empty
  // slot, mixing depths, or using a rectangle outside the destination is refused.
  const Call cases[] = {
      {"ef_init slot 8", bi_ef_init, {8, 1, 0, 2, 0}, 0},
      {"ef_init slot -1", bi_ef_init, {-1, 1, 0, 2, 0}, 0},
      {"ef_free slot 8", bi_ef_free, {8}, 0},
      {"ef_free an empty slot", bi_ef_free, {0}, 1},
      {"ef_copy an empty slot", bi_ef_copy, {0}, 0},
      {"ef_whirl an empty slot", bi_ef_whirl, {0, 3}, 0},
      {"ef_blob slot 9", bi_ef_blob, {9, 0, 0, 8, 100}, 0},
      {"ef_init across depths", bi_ef_init, {1, 1, 0, 3, 0}, 0},
      {"ef_init with an empty rectangle", bi_ef_init, {1, 1, rect_arg({70, 0, 80, 10}), 2, 0}, 0},
  };
  for (const Call& c : cases) EXPECT_EQ(call(c.handler, c.args), c.result) << c.what;
  // A failing ef_init still empties its slot; the old object's record and grid are freed (the
  // call's argument block is the one block added).
  const auto live = vm::space_stats().live_blocks;
  EXPECT_EQ(call(bi_ef_init, {5, 1, 0, 3, 0}), 0u);
  // The call adds its argument block, and emptying slot 5 frees that object's record and grid: net
  // +1 − 2.
  EXPECT_EQ(vm::space_stats().live_blocks, live + 1 - 2);
  EXPECT_EQ(call(bi_ef_copy, {5}), 0u);
  // Runtime shutdown frees every object.
  ASSERT_NE(call(bi_ef_init, {7, 1, 0, 2, 0}), 0u);
  const auto before_shutdown = vm::space_stats().live_blocks;
  free_effect_objects();
  // Slot 7 holds the only live object, so shutdown frees exactly its record and grid.
  EXPECT_EQ(vm::space_stats().live_blocks, before_shutdown - 2);
  EXPECT_EQ(call(bi_ef_copy, {7}), 0u);
}

// Objects keep slot numbers, not planes. After a plane changes, copy and rotate must refuse; once
// the original planes are restored, copy succeeds again.
TEST_F(EdgeCaseTest, ObjectsLookTheirPlanesUpAtEachRender) {
  make(1, 64, 64, 32);
  make(2, 32, 32, 32);
  ASSERT_NE(call(bi_ef_init, {0, 1, 0, 2, 0}), 0u);
  EXPECT_EQ(call(bi_ef_copy, {0}), 1u);
  struct Case {
    const char* what;
    int slot, width, height, bpp;
  } cases[] = {
      {"a smaller source", 2, 31, 32, 32},
      {"a smaller destination", 1, 64, 63, 32},
      {"a source of another depth", 2, 32, 32, 24},
      {"a freed destination", 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A width of 0 stands for emptying the slot by setting it to nullptr.
    graphics::set_plane(c.slot, c.width ? graphics::create_plane(c.width, c.height, c.bpp) : nullptr);
    EXPECT_EQ(call(bi_ef_copy, {0}), 0u) << c.what;
    EXPECT_EQ(call(bi_ef_rotate, {0, 0, 0, 0x10000, 0}), 0u) << c.what;
    make(1, 64, 64, 32);
    make(2, 32, 32, 32);
    EXPECT_EQ(call(bi_ef_copy, {0}), 1u) << c.what;
  }
}

TEST_F(EdgeCaseTest, ObjectsWithoutCellsDrawNothing) {
  Plane& dst = random_plane(1, 7, 40, 32);
  random_plane(2, 16, 16, 32);
  const auto before = bytes(dst);
  ASSERT_NE(call(bi_ef_init, {0, 1, 0, 2, 0}), 0u);
  const std::uint32_t info = scratch(12);
  ASSERT_EQ(call(bi_ef_info, {0, info}), 1u);
  // A 7-pixel-wide destination holds no whole cell, so the width reported is 0 and every render
  // returns 1 without drawing.
  EXPECT_EQ(vm::load_word(info), 0u);
  for (auto handler : {bi_ef_copy, bi_ef_water}) EXPECT_EQ(call(handler, {0}), 1u);
  EXPECT_EQ(call(bi_ef_rotate, {0, 0, 0, 0x10000, 3}), 1u);
  EXPECT_EQ(call(bi_ef_raster, {0, 1, 2, 3}), 1u);
  EXPECT_EQ(call(bi_ef_blob, {0, -1, -1, 80, 100}), 1u);
  EXPECT_EQ(bytes(dst), before);
}

TEST_F(EdgeCaseTest, BlobsOfAnyRadiusStayInsideTheGrid) {
  make(1, 64, 48, 8);
  make(2, 64, 48, 8);
  const std::uint32_t record = call(bi_ef_init, {0, 1, 0, 2, 0});
  ASSERT_NE(record, 0u);
  const auto start = std::chrono::steady_clock::now();
  // Every extreme radius and position must return 1 and finish within the bound, which keeps drop
  // loops in range.
  for (std::int64_t r : {0, 7, 8, 100, 0x7FFFFFF0, -100, INT_MIN})
    for (std::int64_t x : {-1, 0, 63, 1000, INT_MAX, INT_MIN})
      EXPECT_EQ(call(bi_ef_blob, {0, x, x, r, 1000}), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // A drop as wide as the grid falls in its middle: the centre is the deepest point.
  const std::uint32_t water = vm::ptr<EffectRecord>(record)->water;
  // A 64 × 48 destination has 9 × 7 grid points. With a one-point border that makes rows of 11 and
  // 9 rows, and both height arrays after the 8-byte header are zeroed.
  std::vector<std::int16_t> zero(static_cast<std::size_t>(9 * 11) * 2, 0);
  std::memcpy(vm::ptr(water + 8), zero.data(), zero.size() * 2);
  EXPECT_EQ(call(bi_ef_blob, {0, -1, -1, 64, 800}), 1u);
  const std::int16_t* heights = vm::ptr<std::int16_t>(water + vm::load_word(water));
  // The first word of the water block is the offset of the heights. Centre point (4, 3) shifted by
  // the border lands at index (3 + 1) * 11 + 4 + 1 = 49, and it must hold the full depth, 800.
  EXPECT_EQ(heights[(3 + 1) * 11 + 4 + 1], 800);
}

}  // namespace
}  // namespace vorane::effects::testing
