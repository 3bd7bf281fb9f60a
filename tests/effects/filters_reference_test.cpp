// Every filter against its plain reference on random small planes: odd sizes, every depth
// pair, random rectangles reaching past the planes, random clip rectangles, keys and
// parameters, the source sometimes the destination itself. Each case runs on the scalar and
// the SSE2 paths, on one worker and on four, from the same start; every run must equal the
// reference byte for byte, and the random filters must leave the generator where the
// reference leaves it.
#include <climits>
#include <functional>
#include <utility>

#include "effects_fixture.h"

namespace vorane::effects::testing {
namespace {

using reference::Image;

// Each depth pair (or each depth) gets 24 cases, so for_pairs runs 4 × 4 × 24 = 384 cases per
// filter and for_depths 4 × 24 = 96.
constexpr int kSeeds = 24;
constexpr int kDepths[] = {8, 16, 24, 32};
// (SIMD tier, workers): the scalar, SSE2 and AVX2 paths, each on one worker and on four.
constexpr std::pair<int, int> kRuns[] = {{0, 1}, {0, 4}, {1, 1}, {1, 4}, {2, 1}, {2, 4}};

// The fixture holds one generator that is reseeded before every case, so a failing case can be
// replayed from the seed in its trace; adding, removing or reordering a draw changes every later
// value in that case.
class FilterReferenceTest : public EffectsTest {
 protected:
  // Drives every random choice of a case: plane sizes and contents, clips, rectangles, keys and
  // filter parameters.
  std::mt19937 rng;

  // A rectangle argument: 0 (the whole plane) now and then, else a random rectangle.
  struct RectArg {
    // 0 asks the built-in for the whole plane; otherwise the address that rect_arg returned for
    // `rect`.
    std::uint32_t address;
    Rect rect;  // what the address stands for
  };
  RectArg rect_or_whole(const Plane& p) {
    // One draw in five takes the address 0, and the reference then gets the full plane rectangle.
    if (rng() % 5 == 0) return {0, {0, 0, p.width, p.height}};
    const Rect r = random_rect(rng, p.width, p.height);
    return {rect_arg(r), r};
  }
  // A key that often matches a source pixel: the colour value and the raw key the reference uses.
  struct KeyArg {
    // Passed to the built-in as it stands.
    std::int64_t value;
    // What the reference compares pixels against; -1 turns keying off.
    long long raw;
  };
  KeyArg random_key(const Plane& source) {
    // One key in three is negative, anywhere from -1 to -5, and all of them map to raw -1, so the
    // built-in must treat every negative key as no key.
    if (rng() % 3 == 0) return {-1 - static_cast<int>(rng() % 5), -1};
    // The key is taken from a real source pixel so that keyed pixels actually occur.
    const std::uint32_t pixel = Image::of(source).get(static_cast<int>(rng() % source.width), static_cast<int>(rng() % source.height));
    std::uint32_t value = pixel & 0xFFFFFF;
    // An 8-bit key is the palette index with bit 24 set.
    if (source.bpp == 8) value = 0x01000000 | pixel;
    // A 16-bit pixel's 5-bit channels are moved to the top of each 8-bit channel: 0x7FFF becomes
    // 0xF8F8F8.
    if (source.bpp == 16) value = (pixel >> 10 & 31) << 19 | (pixel >> 5 & 31) << 11 | (pixel & 31) << 3;
    // key_in_format turns the colour back into the raw form for the source depth, which is what
    // the reference compares against.
    return {value, graphics::key_in_format(value, source.bpp)};
  }

  // One case: destination in slot 1, source in slot 2 (or slot 1 itself). `engine` calls the
  // built-in, `ref` the reference on copies taken before the call.
  void run_case(const std::function<std::uint32_t()>& engine,
                const std::function<int(Image&, const Image&, reference::Rand&)>& ref, Plane& dst, Plane& src, std::uint32_t rand_state = 1) {
    // Snapshots are taken once, and every run restores from them, so each tier and worker count
    // starts from the same bytes.
    const Image dst0 = Image::of(dst), src0 = Image::of(src);
    for (const auto& [tier, workers] : kRuns) {
      SCOPED_TRACE("SIMD tier " + std::to_string(tier) + ", workers " + std::to_string(workers));
      // When the source is the destination, both restores write the same plane with the same
      // snapshot.
      restore(dst, dst0);
      restore(src, src0);
      set_simd_tier(tier);
      platform::configure_row_workers(workers);
      // The engine's generator and the reference's Rand start from the same state, so the random
      // filters must draw the same values in the same order.
      reset_crt_rand(rand_state);
      const std::uint32_t got = engine();
      const int after = crt_rand();
      Image want = dst0;
      // With the source aliasing the destination, the reference reads the snapshot taken before
      // the call, never the pixels it is writing.
      const Image source = &src == &dst ? dst0 : src0;
      reference::Rand rand{rand_state};
      // The built-in's return value must match the reference's 0 or 1 as well as its pixels.
      EXPECT_EQ(static_cast<int>(got), ref(want, source, rand));
      EXPECT_EQ(after, rand.next()) << "the generator moved differently";
      EXPECT_EQ(first_difference(dst, want), "");
      // HasFailure covers the whole test, so the loop stops after the first failing run instead of
      // repeating the same failure for every tier.
      if (::testing::Test::HasFailure()) return;
    }
  }

  // Planes for a case of this depth pair; the source is the destination in one case of five
  // when the depths agree.
  std::pair<Plane*, Plane*> planes(int dbpp, int sbpp) {
    // The destination always lives in slot 1; the source, when it is a separate plane, lives in
    // slot 2.
    Plane& dst = make(1, odd_side(rng), odd_side(rng), dbpp);
    randomise(dst, rng);
    random_clip(dst, rng);
    // In the aliased case no plane is made for slot 2, and the caller passes slot 1 as the source.
    if (dbpp == sbpp && rng() % 5 == 0) return {&dst, &dst};
    Plane& src = make(2, odd_side(rng), odd_side(rng), sbpp);
    randomise(src, rng);
    random_clip(src, rng);
    return {&dst, &src};
  }

  // Every depth pair, kSeeds random cases each.
  template <class Case>
  void for_pairs(Case&& one) {
    for (int dbpp : kDepths)
      for (int sbpp : kDepths)
        for (int seed = 0; seed < kSeeds; ++seed) {
          // The seed mixes the case number and both depths: seed 3 with 16-bit destination and
          // 8-bit source gives 393 + 112 + 8 = 513.
          rng.seed(static_cast<unsigned>(seed * 131 + dbpp * 7 + sbpp));
          SCOPED_TRACE("destination " + std::to_string(dbpp) + " bits, source " + std::to_string(sbpp) +
                       " bits, seed " + std::to_string(seed));
          auto [dst, src] = planes(dbpp, sbpp);
          one(*dst, *src);
          // Returns at the first failing case, so the trace names exactly one depth pair and seed.
          if (::testing::Test::HasFailure()) return;
        }
  }
  // One plane per depth, kSeeds random cases each.
  template <class Case>
  void for_depths(Case&& one) {
    for (int bpp : kDepths)
      for (int seed = 0; seed < kSeeds; ++seed) {
        // Same scheme as for_pairs, with one depth: seed 3 at 16 bits gives 2931 + 16 = 2947.
        rng.seed(static_cast<unsigned>(seed * 977 + bpp));
        SCOPED_TRACE(std::to_string(bpp) + " bits, seed " + std::to_string(seed));
        Plane& p = make(1, odd_side(rng), odd_side(rng), bpp);
        randomise(p, rng);
        random_clip(p, rng);
        one(p);
        if (::testing::Test::HasFailure()) return;
      }
  }
  // Returns a value from -5 to size + 4, reaching five past each edge: for size 7 it is rng() % 17
  // - 5, so -5 to 11.
  int around(int size) { return static_cast<int>(rng() % (size + 10)) - 5; }
};

TEST_F(FilterReferenceTest, Freemap) {
  for_pairs([&](Plane& dst, Plane& src) {
    long long q[8];
    std::uint32_t quad = 0;
    // Three cases in four use a random quadrilateral; the rest map onto the plane's own corners.
    if (rng() % 4) {
      std::int32_t words[8];
      // Even entries are x values and odd entries are y values. For a width of 9, around(18) gives
      // -5 to 22 and subtracting 4 gives -9 to 18, so corners fall well outside the plane.
      for (int i = 0; i < 8; ++i) q[i] = words[i] = around(i % 2 ? dst.height * 2 : dst.width * 2) - (i % 2 ? dst.height : dst.width) / 2;
      // The built-in reads the corners as 32-bit words from scratch memory; `q` keeps the same
      // values for the reference.
      quad = scratch(sizeof words);
      std::memcpy(vm::ptr(quad), words, sizeof words);
    } else {
      // In this case `quad` stays 0, and the reference is given the plane's corners, so address 0
      // must mean the whole destination.
      const long long w = dst.width - 1, h = dst.height - 1;
      // The corners in order: top-left, bottom-left, bottom-right, top-right, with inclusive right
      // and bottom.
      const long long whole[8] = {0, 0, 0, h, w, h, w, 0};
      std::copy(whole, whole + 8, q);
    }
    const auto source = rect_or_whole(src);
    const auto keying = random_key(src);
    // Source slot 1 tells the built-in that it reads the plane it writes.
    run_case([&] { return call(bi_freemap, {1, quad, &src == &dst ? 1 : 2, source.address, keying.value}); },
             [&](Image& d, const Image& s, reference::Rand&) { return reference::freemap(d, q, s, source.rect, keying.raw); }, dst, src);
  });
}

TEST_F(FilterReferenceTest, Rotate) {
  for_pairs([&](Plane& dst, Plane& src) {
    const auto target = rect_or_whole(dst);
    const auto source = rect_or_whole(src);
    const int angle = static_cast<int>(rng() % 6000) - 3000;
    const auto keying = random_key(src);
    const int source_slot = &src == &dst ? 1 : 2;
    run_case([&] { return call(bi_rotate, {1, target.address, source_slot, source.address, angle, keying.value}); },
             [&](Image& d, const Image& s, reference::Rand&) { return reference::rotate(d, target.rect, s, source.rect, angle, keying.raw); }, dst, src);
  });
}

TEST_F(FilterReferenceTest, Smooth) {
  for_pairs([&](Plane& dst, Plane& src) {
    const auto target = rect_or_whole(dst);
    const auto source = rect_or_whole(src);
    const auto keying = random_key(src);
    const int source_slot = &src == &dst ? 1 : 2;
    run_case([&] { return call(bi_smooth, {1, target.address, source_slot, source.address, keying.value}); },
             [&](Image& d, const Image& s, reference::Rand&) { return reference::smooth(d, target.rect, s, source.rect, keying.raw); }, dst, src);
  });
}

TEST_F(FilterReferenceTest, Tiled) {
  // Zoom 0 is included, and the reference treats it as 1; 1, negative and fractional zooms test
  // the division and the sign.
  const int zooms[] = {0, 1, 0x10000, 0x18000, 0x8000, -0x10000, 0x3000};
  for_pairs([&](Plane& dst, Plane& src) {
    const auto target = rect_or_whole(dst);
    const auto source = rect_or_whole(src);
    // Only the key-free filters draw no key; tiled takes none.
    const int angle = static_cast<int>(rng() % 5000) - 2500, zoom = zooms[rng() % std::size(zooms)];
    const int source_slot = &src == &dst ? 1 : 2;
    run_case([&] { return call(bi_tiled, {1, target.address, source_slot, source.address, angle, zoom}); },
             [&](Image& d, const Image& s, reference::Rand&) { return reference::tiled(d, target.rect, s, source.rect, angle, zoom); }, dst, src);
  });
}

TEST_F(FilterReferenceTest, Gradation) {
  for_pairs([&](Plane& dst, Plane& src) {
    const auto source = rect_or_whole(src);
    const int x = around(dst.width), y = around(dst.height), source_slot = &src == &dst ? 1 : 2;
    run_case([&] { return call(bi_gradation, {1, x, y, source_slot, source.address}); },
             [&](Image& d, const Image& s, reference::Rand&) { return reference::gradation(d, x, y, s, source.rect); }, dst, src);
  });
}

TEST_F(FilterReferenceTest, Mosaic) {
  for_pairs([&](Plane& dst, Plane& src) {
    const auto source = rect_or_whole(src);
    const int x = around(dst.width), y = around(dst.height), source_slot = &src == &dst ? 1 : 2;
    // Block sizes from -1 to 9. The reference raises anything below 1 to 1, so -1, 0 and 1 in both
    // directions all give the plain copy.
    const int bw = static_cast<int>(rng() % 11) - 1, bh = static_cast<int>(rng() % 11) - 1;
    run_case([&] { return call(bi_mosaic, {1, x, y, source_slot, source.address, bw, bh}); },
             [&](Image& d, const Image& s, reference::Rand&) { return reference::mosaic(d, x, y, s, source.rect, bw, bh); }, dst, src);
  });
}

TEST_F(FilterReferenceTest, Blur) {
  // Positive radii blur along rows and negative radii along columns. INT_MIN and the large values
  // test the reference's cap of 127, taken in 64 bits.
  const int radii[] = {0, 1, -1, 3, -3, 40, -40, 200, -200, INT_MIN, 2, -5};
  for_pairs([&](Plane& dst, Plane& src) {
    const auto source = rect_or_whole(src);
    const int x = around(dst.width), y = around(dst.height), source_slot = &src == &dst ? 1 : 2;
    const int n = radii[rng() % std::size(radii)];
    run_case([&] { return call(bi_blur, {1, x, y, source_slot, source.address, n}); },
             [&](Image& d, const Image& s, reference::Rand&) { return reference::blur(d, x, y, s, source.rect, n); }, dst, src);
  });
}

TEST_F(FilterReferenceTest, Scroll) {
  for_depths([&](Plane& p) {
    const auto area = rect_or_whole(p);
    // Shifts may exceed the area's size and are reduced modulo it.
    const int dx = static_cast<int>(rng() % 100) - 50, dy = static_cast<int>(rng() % 100) - 50;
    run_case([&] { return call(bi_scroll, {1, area.address, dx, dy}); },
             [&](Image& d, const Image&, reference::Rand&) { return reference::scroll(d, area.rect, dx, dy); }, p, p);
  });
}

TEST_F(FilterReferenceTest, Noise) {
  // Non-positive amounts must return 1 without touching the plane; 256 and above take the
  // reference's threshold of 0.
  const int amounts[] = {-1, 0, 1, 7, 100, 255, 256, 1000};
  for_depths([&](Plane& p) {
    const auto area = rect_or_whole(p);
    const int amount = amounts[rng() % std::size(amounts)];
    // The generator's start state is itself random, so noise sees different draw sequences from
    // case to case.
    const std::uint32_t state = static_cast<std::uint32_t>(rng());
    run_case([&] { return call(bi_noise, {1, area.address, amount}); },
             [&](Image& d, const Image&, reference::Rand& rand) { return reference::noise(d, area.rect, amount, rand); },
             p, p, state);
  });
}

TEST_F(FilterReferenceTest, Slice) {
  // Amounts above 256 act as 256 in the reference's shift width.
  const int amounts[] = {-5, 0, 1, 20, 128, 256, 4000};
  for_depths([&](Plane& p) {
    const auto area = rect_or_whole(p);
    const int amount = amounts[rng() % std::size(amounts)];
    const std::uint32_t state = static_cast<std::uint32_t>(rng());
    run_case([&] { return call(bi_slice, {1, area.address, amount}); },
             [&](Image& d, const Image&, reference::Rand& rand) { return reference::slice(d, area.rect, amount, rand); },
             p, p, state);
  });
}

TEST_F(FilterReferenceTest, Fire) {
  for_depths([&](Plane& p) {
    const auto area = rect_or_whole(p);
    const std::uint32_t state = static_cast<std::uint32_t>(rng());
    run_case([&] { return call(bi_fire, {1, area.address}); },
             [&](Image& d, const Image&, reference::Rand& rand) { return reference::fire(d, area.rect, rand); },
             p, p, state);
  });
}

TEST_F(FilterReferenceTest, Monotone) {
  for_depths([&](Plane& p) {
    const auto area = rect_or_whole(p);
    // Three times in four c1 is a 24-bit colour; otherwise it is a palette index with bit 24 set.
    // Both go through colour_to_rgb before the reference sees them.
    const std::uint32_t c1 = rng() % 4 ? rng() & 0xFFFFFF : 0x01000000 | (rng() & 0xFF), c2 = rng() & 0xFFFFFF;
    run_case([&] { return call(bi_monotone, {1, area.address, c1, c2}); },
             [&](Image& d, const Image&, reference::Rand&) {
               return reference::monotone(d, area.rect, graphics::colour_to_rgb(c1), graphics::colour_to_rgb(c2));
             },
             p, p);
  });
}

}  // namespace
}  // namespace vorane::effects::testing
