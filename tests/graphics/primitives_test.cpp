// Drawing primitives: gclear and gfill per depth (inside the clip only), the fill's compositing
// arithmetic, its vector runs on every tier, independence from the row split, lines, polygons,
// getpixel and HSV.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <cmath>
#include <random>
#include <thread>

#include "graphics/fill_runs.h"
#include "graphics_fixture.h"

namespace vorane::graphics {
namespace {

using testing::GraphicsTest;
using testing::ScriptBlock;

class Primitives : public GraphicsTest {
 protected:
  static void randomise(Plane& p, unsigned seed) {
    std::mt19937 random(seed);
    for (std::uint8_t* b = p.bits; b < p.bits + static_cast<std::ptrdiff_t>(p.pitch) * p.height; ++b)
      *b = static_cast<std::uint8_t>(random());
  }
  static std::uint32_t raw(const Plane& p, int x, int y) {
    std::uint32_t v = 0;
    std::memcpy(&v, pixel_address(p, x, y), static_cast<std::size_t>(p.bpp / 8));
    return v;
  }
  // Pixels of an opaque black 32-bit plane whose colour differs from black.
  static int painted(const Plane& p) {
    int n = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) n += read_pixel(p, x, y) != 0;
    return n;
  }
};

TEST_F(Primitives, GclearWritesTheRawValueOnlyInsideTheClip) {
  struct Case {
    int bpp;
    std::uint32_t value, expected;
  };
  const Case cases[] = {{8, 0x12345678, 0x78}, {16, 0x00FF8040, 0x7E08}, {24, 0x00FF0000, 0xFF0000}, {32, 0x00FF0000, 0x00FF0000}};
  ScriptBlock rect(16);
  for (const Case& c : cases) {
    Plane& p = make(1, 6, 5, c.bpp);
    *rect.as<Rect>() = {1, 1, 4, 3};
    ASSERT_EQ(call(bi_gclip, {1, rect.address()}), 1u);
    *rect.as<Rect>() = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    EXPECT_EQ(call(bi_gclear, {1, rect.address(), c.value}), 1u);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
        EXPECT_EQ(raw(p, x, y), inside ? c.expected : 0u) << c.bpp << " bpp at " << x << "," << y;
      }
    *rect.as<Rect>() = {4, 0, 6, 5};  // misses the clip
    EXPECT_EQ(call(bi_gclear, {1, rect.address(), c.value}), 0u);
    *rect.as<Rect>() = {3, 3, 1, 1};  // reversed: empty
    EXPECT_EQ(call(bi_gclear, {1, rect.address(), c.value}), 0u);
  }
  Plane& four = make(2, 8, 2, 4);
  EXPECT_EQ(call(bi_gclear, {2, 0, 0xFFFFFFFF}), 1u);  // left alone, still 1
  EXPECT_EQ(four.bits[0], 0);
  EXPECT_EQ(call(bi_gclear, {3, 0, 0}), 0u);
  EXPECT_EQ(call(bi_gclear, {1, 16, 0}), 0u);  // unreadable rectangle
}

TEST_F(Primitives, GfillAtOpacityZeroAndFullOnEveryDepth) {
  // Full opacity writes the colour (8-bit: its low byte as the index; 32-bit: alpha 255).
  struct Case {
    int bpp;
    std::uint32_t full;
  };
  for (const Case& c : {Case{8, 0x00}, Case{16, 0x7C00}, Case{24, 0xFF0000}, Case{32, 0xFFFF0000}}) {
    Plane& p = make(1, 7, 3, c.bpp);
    randomise(p, 1);
    if (c.bpp == 32)
      for (int x = 0; x < 7; ++x) pixel_address(p, x, 0)[3] = 255;  // row 0 opaque
    const std::vector<std::uint8_t> before = pixels(p);
    EXPECT_EQ(call(bi_gfill, {1, 0, 0, 7, 3, 0x00FF0000}), 1u);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) {
        const std::uint8_t* was = before.data() + (pixel_address(p, x, y) - p.bits);
        std::uint32_t old = 0;
        std::memcpy(&old, was, static_cast<std::size_t>(p.bpp / 8));
        if (c.bpp == 16) old &= 0x7FFF;  // bit 15 is written as 0
        // A transparent fill keeps every pixel, except that 32-bit pixels of alpha 0 composite
        // to nothing (K = 0) and become zero.
        const std::uint32_t expected = c.bpp == 32 && (old >> 24) == 0 ? 0 : old;
        EXPECT_EQ(raw(p, x, y), expected) << c.bpp << " bpp at " << x << "," << y;
      }
    EXPECT_EQ(call(bi_gfill, {1, 0, 0, 7, 3, 0xFFFF0000}), 1u);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) EXPECT_EQ(raw(p, x, y), c.full) << c.bpp << " bpp";
  }
}

TEST_F(Primitives, CompositingArithmetic) {
  struct Case {
    std::uint32_t pixel, rgb;
    unsigned a;
    std::uint32_t expected;
  };
  const Case cases[] = {{0x80000000, 0xFFFFFF, 128, 0xBFAAAAAA}, {0x40102030, 0x80FF00, 200, 0xD578F003},
                        {0xFF336699, 0x000000, 1, 0xFF326598},   {0x01FFFFFF, 0x123456, 254, 0xFE123456},
                        {0x00FFFFFF, 0x123456, 0, 0x00000000},   {0x12345678, 0xABCDEF, 255, 0xFFABCDEF}};
  for (const Case& c : cases) EXPECT_EQ(composite32(c.pixel, c.rgb, c.a), c.expected) << std::hex << c.pixel;
}

TEST_F(Primitives, GfillEqualsThePerPixelRulesAndStaysInTheArea) {
  std::mt19937 random(11);
  for (int bpp : {8, 16, 24, 32}) {
    for (int round = 0; round < 6; ++round) {
      const int width = 1 + static_cast<int>(random() % 37), height = 1 + static_cast<int>(random() % 9);
      Plane& p = make(1, width, height, bpp);
      randomise(p, random());
      Plane& reference = make(2, width, height, bpp);
      std::memcpy(reference.bits, p.bits, static_cast<std::size_t>(p.pitch) * static_cast<std::size_t>(height));
      const std::uint32_t colour = random();
      const int x = static_cast<int>(random() % 40) - 5, y = static_cast<int>(random() % 12) - 3;
      const int w = static_cast<int>(random() % 40), h = static_cast<int>(random() % 12);
      const bool drawn = call(bi_gfill, {1, x, y, w, h, colour}) == 1;
      EXPECT_EQ(drawn, x + w > 0 && y + h > 0 && x < width && y < height && w > 0 && h > 0);
      for (int j = std::max(y, 0); j < std::min(y + h, height); ++j)
        for (int i = std::max(x, 0); i < std::min(x + w, width); ++i) paint_pixel(reference, i, j, colour, colour >> 24);
      EXPECT_EQ(pixels(p), pixels(reference)) << bpp << " bpp, round " << round;
    }
  }
  Plane& p = make(1, 4, 4, 24);
  EXPECT_EQ(call(bi_gfill, {1, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0xFFFFFFFF}), 0u);
  EXPECT_EQ(call(bi_gfill, {1, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0xFFFFFFFF}), 0u);  // ends at −1
  EXPECT_EQ(call(bi_gfill, {1, 2, 2, -1, 5, 0xFFFFFFFF}), 0u);
  EXPECT_EQ(call(bi_gfill, {1, -10, -10, INT_MAX, INT_MAX, 0xFFFFFFFF}), 1u);
  EXPECT_EQ(read_pixel(p, 3, 3), 0xFFFFFFu);
  EXPECT_EQ(call(bi_gfill, {7, 0, 0, 1, 1, 0}), 0u);

  // 5-5-5 fields of 31 under white at opacity 37 or 218 sum to 32; they stay 31 instead of
  // carrying into the next field.
  Plane& high = make(3, 20, 1, 16);
  for (unsigned a : {37u, 218u}) {
    ASSERT_EQ(call(bi_gclear, {3, 0, 0xFFFFFF}), 1u);
    ASSERT_EQ(call(bi_gfill, {3, 0, 0, 20, 1, a << 24 | 0xFFFFFF}), 1u);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(raw(high, x, 0), 0x7FFFu) << a;
  }
}

// Every tier of vector runs the processor has, then the tables alone; the process's tier after.
class FillTiers {
 public:
  ~FillTiers() { detail::set_fill_tier(simd_tier()); }
  static std::vector<SimdTier> available() {
    std::vector<SimdTier> tiers{SimdTier::scalar};
    for (auto t : {SimdTier::sse2, SimdTier::avx2, SimdTier::avx512})
      if (detail::fill_runs(t)) tiers.push_back(t);
    return tiers;
  }
};

// 32-bit destination alphas: all opaque, all transparent, runs of both (the vector runs hand
// over to each other), and short runs with other alphas (groups fall back to the tables).
std::uint32_t destination_alpha(int alpha_class, int x) {
  switch (alpha_class) {
    case 0: return 255;
    case 1: return 0;
    case 2: return (x / 24) % 2 ? 255 : 0;
    default: return (x / 5) % 3 == 0 ? 255 : (x / 5) % 3 == 1 ? 0 : static_cast<std::uint32_t>(x * 37 + 11) & 255;
  }
}

TEST_F(Primitives, FillVectorRunsMatchThePerPixelRulesForEveryBytePair) {
  // Row y is filled with colour bytes y, pixel x holds destination bytes x, so each opacity
  // below meets every (colour, destination) pair once, on every tier.
  FillTiers restore;
  for (SimdTier tier : FillTiers::available()) {
    detail::set_fill_tier(tier);
    for (int bpp : {8, 16, 24, 32}) {
      for (int alpha_class = 0; alpha_class < (bpp == 32 ? 4 : 1); ++alpha_class) {
        for (unsigned a : {0u, 1u, 37u, 128u, 218u, 254u, 255u}) {
          Plane& p = make(1, 256, 256, bpp);
          Plane& reference = make(2, 256, 256, bpp);
          for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
              const std::uint32_t d = static_cast<std::uint32_t>(x);
              const std::uint32_t v = bpp == 16 ? ((d & 31) << 10 | ((d >> 3) & 31) << 5 | (d & 31)) | (d & 0x80) << 8
                                                : destination_alpha(alpha_class, x) << 24 | d << 16 | d << 8 | d;
              std::memcpy(pixel_address(p, x, y), &v, static_cast<std::size_t>(bpp / 8));
              std::memcpy(pixel_address(reference, x, y), &v, static_cast<std::size_t>(bpp / 8));
            }
          for (int y = 0; y < 256; ++y) {
            const std::uint32_t c = static_cast<std::uint32_t>(y);
            const std::uint32_t colour = a << 24 | c << 16 | (255 - c) << 8 | c;
            ASSERT_EQ(call(bi_gfill, {1, 0, y, 256, 1, colour}), 1u);
            for (int x = 0; x < 256; ++x) paint_pixel(reference, x, y, colour, a);
          }
          ASSERT_EQ(pixels(p), pixels(reference))
              << bpp << " bpp at opacity " << a << ", alpha class " << alpha_class << ", tier " << static_cast<int>(tier);
        }
      }
    }
  }
}

TEST_F(Primitives, FillVectorRunsMatchOverAnySpan) {
  // Random pixels under spans of every start and length: heads that align the vector runs,
  // tails shorter than a vector, one-pixel spans.
  FillTiers restore;
  std::mt19937 random(23);
  for (SimdTier tier : FillTiers::available()) {
    detail::set_fill_tier(tier);
    for (int bpp : {8, 16, 24, 32}) {
      Plane& p = make(1, 300, 40, bpp);
      randomise(p, random());
      if (bpp == 32)
        for (int y = 0; y < 40; ++y)
          for (int x = 0; x < 300; ++x) pixel_address(p, x, y)[3] = static_cast<std::uint8_t>(destination_alpha(y % 4, x));
      Plane& reference = make(2, 300, 40, bpp);
      std::memcpy(reference.bits, p.bits, static_cast<std::size_t>(p.pitch) * 40);
      for (int y = 0; y < 40; ++y) {
        const int x = static_cast<int>(random() % 80), w = y < 4 ? 1 : static_cast<int>(random() % 221);
        const std::uint32_t colour = random();
        call(bi_gfill, {1, x, y, w, 1, colour});
        for (int i = x; i < x + w; ++i) paint_pixel(reference, i, y, colour, colour >> 24);
      }
      ASSERT_EQ(pixels(p), pixels(reference)) << bpp << " bpp, tier " << static_cast<int>(tier);
    }
  }
}

TEST_F(Primitives, FillsAndClearsDoNotDependOnTheRowSplit) {
  for (int bpp : {8, 16, 24, 32}) {
    std::vector<std::uint8_t> results[3];
    const int workers[] = {1, 2, 7};
    for (int k = 0; k < 3; ++k) {
      platform::configure_row_workers(workers[k]);
      Plane& p = make(1, 4096, 64, bpp);
      randomise(p, 5);
      ASSERT_EQ(call(bi_gfill, {1, 3, 1, 4000, 62, 0x80C04020}), 1u);
      ScriptBlock rect(16);
      *rect.as<Rect>() = {100, 0, 900, 64};
      ASSERT_EQ(call(bi_gclear, {1, rect.address(), 0x11223344}), 1u);
      ASSERT_EQ(call(bi_gfill, {1, 50, 10, 4096, 50, 0x3399FF00}), 1u);
      results[k] = pixels(p);
    }
    EXPECT_EQ(results[0], results[1]) << bpp;
    EXPECT_EQ(results[0], results[2]) << bpp;
  }
}

TEST_F(Primitives, RowPoolCoversEveryRowOnceInContiguousBlocks) {
  platform::configure_row_workers(7);
  EXPECT_EQ(platform::row_worker_count(), 7);
  std::vector<int> visits(100, 0);
  std::vector<std::pair<int, int>> blocks;
  std::mutex lock;
  platform::run_rows(100, 1, [&](int first, int end) {
    // A loop started inside a body runs on its thread at once.
    int inner = 0;
    platform::run_rows(50, 1, [&](int f, int e) { inner += e - f; });
    std::lock_guard guard(lock);
    EXPECT_EQ(inner, 50);
    for (int y = first; y < end; ++y) ++visits[static_cast<std::size_t>(y)];
    blocks.emplace_back(first, end);
  });
  for (int v : visits) EXPECT_EQ(v, 1);
  std::sort(blocks.begin(), blocks.end());
  ASSERT_EQ(blocks.size(), 7u);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(blocks[static_cast<std::size_t>(k)], std::make_pair(100 * k / 7, 100 * (k + 1) / 7));
  int calls = 0;
  platform::run_rows(100, 60, [&](int first, int end) {  // blocks of at least 60 rows: one
    ++calls;
    EXPECT_EQ(end - first, 100);
  });
  EXPECT_EQ(calls, 1);
}

TEST_F(Primitives, RowPoolRunsLoopsFromSeveralThreadsBackToBack) {
  // Loops in quick succession, from three threads at once (a loop that finds the pool busy
  // runs on its caller), on the spinning pool of one worker per processor and on an
  // oversubscribed one: every row of every loop runs exactly once, before its loop returns.
  for (int workers : {0, 5}) {
    platform::configure_row_workers(workers);
    std::atomic<int> failures{0};
    auto loops = [&](unsigned seed) {
      std::mt19937 random(seed);
      std::vector<std::atomic<int>> visits(300);
      for (int loop = 0; loop < 2000; ++loop) {
        const int rows = 1 + static_cast<int>(random() % 300);
        for (int y = 0; y < rows; ++y) visits[static_cast<std::size_t>(y)].store(0, std::memory_order_relaxed);
        platform::run_rows(rows, 1 + static_cast<int>(random() % 4), [&](int first, int end) {
          for (int y = first; y < end; ++y) visits[static_cast<std::size_t>(y)].fetch_add(1, std::memory_order_relaxed);
        });
        for (int y = 0; y < rows; ++y) failures += visits[static_cast<std::size_t>(y)].load(std::memory_order_relaxed) != 1;
      }
    };
    std::thread a(loops, 1), b(loops, 2);
    loops(3);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0) << workers;
  }
}

TEST_F(Primitives, LinesCountsAndClipping) {
  struct Case {
    std::int64_t x1, y1, x2, y2;
    std::uint32_t result;
    int pixels;
  };
  // On a 20 × 10 plane. Lines ignore the clip rectangle, which is set to one pixel here.
  const Case cases[] = {
      {0, 0, 10, 0, 1, 11},           {10, 0, 0, 0, 1, 11},          {3, 0, 3, 9, 1, 10},
      {-5, 4, 100, 4, 1, 20},         {7, INT_MIN, 7, INT_MAX, 1, 10}, {INT_MIN, 2, INT_MAX, 2, 1, 20},
      {-5, -5, -1, -1, 0, 0},         {-10, 5, 5, -10, 0, 0},        {25, 0, 30, 9, 0, 0},
      {0, 12, 19, 15, 0, 0},          {INT_MIN, INT_MIN, INT_MIN, INT_MAX, 0, 0},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0, 0},
  };
  ScriptBlock rect(16);
  for (const Case& c : cases) {
    Plane& p = make(1, 20, 10, 24);
    *rect.as<Rect>() = {5, 5, 6, 6};
    call(bi_gclip, {1, rect.address()});
    EXPECT_EQ(call(bi_gline, {1, c.x1, c.y1, c.x2, c.y2, 0xFFFFFFFF}), c.result) << c.x1 << "," << c.y1;
    EXPECT_EQ(painted(p), c.pixels) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
  EXPECT_EQ(call(bi_gline, {9, 0, 0, 1, 1, 0xFFFFFFFF}), 0u);
  // Extreme diagonals are cut to the plane and still drawn.
  make(1, 20, 10, 24);
  EXPECT_EQ(call(bi_gline, {1, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0xFFFFFFFF}), 1u);
  EXPECT_EQ(painted(*plane(1)), 10);
  // x + y = −1 passes beside the plane's corner.
  EXPECT_EQ(call(bi_gline, {1, INT_MAX, INT_MIN, INT_MIN, INT_MAX, 0xFFFFFFFF}), 0u);
}

TEST_F(Primitives, AntialiasedLinesPaintPairsWhoseWeightsSumTo255) {
  struct Case {
    int x1, y1, x2, y2;
    bool steep;
  };
  const Case cases[] = {{2, 3, 37, 14, false}, {37, 14, 2, 3, false}, {1, 20, 30, 2, false},
                        {4, 1, 15, 28, true},  {30, 1, 5, 29, true},  {0, 0, 10, 10, true}};
  for (const Case& c : cases) {
    Plane& p = make(1, 40, 30, 32);
    ASSERT_EQ(call(bi_gclear, {1, 0, 0xFF000000}), 1u);  // opaque black
    // White at full opacity on opaque black leaves each channel equal to the weight.
    ASSERT_EQ(call(bi_gline, {1, c.x1, c.y1, c.x2, c.y2, 0xFFFFFFFF}), 1u);
    const int first = c.steep ? std::min(c.y1, c.y2) : std::min(c.x1, c.x2);
    const int last = c.steep ? std::max(c.y1, c.y2) : std::max(c.x1, c.x2);
    int total_pixels = 0;
    for (int major = 0; major < (c.steep ? 30 : 40); ++major) {
      int sum = 0, count = 0;
      for (int minor = 0; minor < (c.steep ? 40 : 30); ++minor) {
        const std::uint32_t v = c.steep ? read_pixel(p, minor, major) : read_pixel(p, major, minor);
        EXPECT_EQ(v & 0xFF, (v >> 16) & 0xFF);
        sum += static_cast<int>(v & 0xFF);
        count += v != 0;
      }
      const bool on_line = major >= first && major <= last;
      EXPECT_EQ(sum, on_line ? 255 : 0) << c.x1 << "," << c.y1 << " at " << major;
      EXPECT_LE(count, 2);
      total_pixels += count;
    }
    EXPECT_GE(total_pixels, last - first + 1);
  }
}

TEST_F(Primitives, PolygonsFillByTheEvenOddRule) {
  ScriptBlock points(8 * 8);
  auto poly = [&](std::initializer_list<Point> list, std::uint32_t colour = 0xFFFFFFFF) {
    std::copy(list.begin(), list.end(), points.as<Point>());
    return call(bi_gpoly, {1, points.address(), static_cast<std::int64_t>(list.size()), colour});
  };
  Plane& p = make(1, 64, 64, 24);
  EXPECT_EQ(poly({{10, 10}, {20, 10}, {20, 20}, {10, 20}}), 1u);
  EXPECT_EQ(painted(p), 100);
  EXPECT_EQ(read_pixel(p, 10, 10), 0xFFFFFFu);
  EXPECT_EQ(read_pixel(p, 20, 20), 0u);

  // A pentagram: the five tips are filled, the centre pentagon is crossed twice and stays empty.
  Plane& star = make(1, 64, 64, 24);
  EXPECT_EQ(poly({{32, 2}, {50, 58}, {3, 23}, {61, 23}, {14, 58}}), 1u);
  EXPECT_EQ(read_pixel(star, 32, 34), 0u);
  EXPECT_EQ(read_pixel(star, 32, 10), 0xFFFFFFu);
  EXPECT_EQ(read_pixel(star, 8, 24), 0xFFFFFFu);
  EXPECT_EQ(read_pixel(star, 48, 54), 0xFFFFFFu);

  // Clip rectangle and extreme coordinates: the whole clip and nothing else.
  Plane& q = make(1, 30, 20, 24);
  ScriptBlock rect(16);
  *rect.as<Rect>() = {3, 4, 13, 9};
  call(bi_gclip, {1, rect.address()});
  EXPECT_EQ(poly({{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}}), 1u);
  EXPECT_EQ(painted(q), 50);
  EXPECT_EQ(read_pixel(q, 3, 4), 0xFFFFFFu);
  EXPECT_EQ(read_pixel(q, 12, 8), 0xFFFFFFu);

  make(1, 30, 20, 24);
  EXPECT_EQ(poly({{5, 5}, {5, 5}, {5, 5}, {5, 5}}), 1u);  // all points equal: nothing to fill
  EXPECT_EQ(poly({{1, 1}, {9, 9}}), 0u);
  EXPECT_EQ(call(bi_gpoly, {1, 0, 3, 0xFFFFFFFF}), 0u);
  EXPECT_EQ(call(bi_gpoly, {1, points.address(), -3, 0xFFFFFFFF}), 0u);
  EXPECT_EQ(call(bi_gpoly, {1, points.address(), 1 << 25, 0xFFFFFFFF}), 0u);  // more points than are taken
  EXPECT_EQ(call(bi_gpoly, {2, points.address(), 3, 0xFFFFFFFF}), 0u);
  EXPECT_EQ(painted(*plane(1)), 0);
}

TEST_F(Primitives, PolygonWithThousandsOfPoints) {
  Plane& p = make(1, 100, 100, 32);
  constexpr int kPoints = 5000;
  ScriptBlock points(8 * kPoints);
  Point* list = points.as<Point>();
  for (int i = 0; i < kPoints; ++i) {
    const double angle = 2 * M_PI * i / kPoints;
    list[i] = {static_cast<std::int32_t>(50 + 40 * std::cos(angle)), static_cast<std::int32_t>(50 + 40 * std::sin(angle))};
  }
  EXPECT_EQ(call(bi_gpoly, {1, points.address(), kPoints, 0xFF00FF00}), 1u);
  EXPECT_EQ(read_pixel(p, 50, 50), 0x00FF00u);
  EXPECT_EQ(read_pixel(p, 5, 5), 0u);
}

TEST_F(Primitives, GetpixelOnEveryDepth) {
  Plane& one = make(1, 16, 1, 1);
  one.bits[0] = 0b0100'0000;
  Plane& four = make(2, 4, 1, 4);
  four.bits[0] = 0x9F;
  Plane& eight = make(3, 2, 1, 8);
  eight.bits[0] = 0b111'000'00;
  eight.colours[0b111'000'00] = 0xFF123456;  // the fourth byte is dropped
  Plane& sixteen = make(4, 2, 1, 16);
  sixteen.bits[0] = 0x1F;
  sixteen.bits[1] = 0xFC;  // bit 15 set: ignored
  Plane& twenty_four = make(5, 2, 1, 24);
  twenty_four.bits[0] = 0x56, twenty_four.bits[1] = 0x34, twenty_four.bits[2] = 0x12;
  Plane& thirty_two = make(6, 2, 1, 32);
  thirty_two.bits[0] = 0x56, thirty_two.bits[1] = 0x34, thirty_two.bits[2] = 0x12, thirty_two.bits[3] = 0x99;
  struct Case {
    int slot, x, y;
    std::uint32_t expected;
  };
  const Case cases[] = {{1, 0, 0, 0}, {1, 1, 0, 0xFFFFFF}, {1, 2, 0, 0}, {2, 0, 0, 0xFFFF7E}, {2, 1, 0, 0x7E7E7E},
                        {3, 0, 0, 0x123456}, {4, 0, 0, 0xFF00FF}, {5, 0, 0, 0x123456}, {6, 0, 0, 0x123456},
                        {6, 2, 0, 0}, {6, -1, 0, 0}, {6, 0, 1, 0}, {6, 0, -1, 0}, {7, 0, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(call(bi_getpixel, {c.slot, c.x, c.y}), c.expected) << c.slot << " " << c.x;
}

TEST_F(Primitives, HsvConversions) {
  struct Case {
    std::uint32_t rgb, hsv;
  };
  const Case both_ways[] = {{0xFF0000, 0x0000FFFF}, {0x00FF00, (682u << 16) | 0xFFFF}, {0x0000FF, (1365u << 16) | 0xFFFF},
                            {0xFFFF00, (340u << 16) | 0xFFFF}, {0x000000, 0}, {0xFFFFFF, 0xFF}};
  for (const Case& c : both_ways) {
    EXPECT_EQ(call(bi_rgbtohsv, {c.rgb}), c.hsv) << std::hex << c.rgb;
    EXPECT_EQ(call(bi_hsvtorgb, {c.hsv}), c.rgb) << std::hex << c.hsv;
  }
  for (std::uint32_t grey : {0x010101u, 0x7F7F7Fu, 0xC0C0C0u}) EXPECT_EQ(rgb_to_hsv(grey), grey & 0xFF);
  EXPECT_EQ(rgb_to_hsv(0xFF00FF), (1708u << 16) | 0xFFFF);  // magenta: the hue wraps past 1536
  EXPECT_EQ(hsv_to_rgb(0x00000080), 0x808080u);
  EXPECT_EQ(hsv_to_rgb(0xFFFFFFFF), hsv_to_rgb(0x07FFFFFF));  // bits above 26 are not hue
}

}  // namespace
}  // namespace vorane::graphics
