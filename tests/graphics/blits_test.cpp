// gcopy and the scaled blit: results of the built-in, the same-size paths, mirroring, clipped
// start fractions, empty kernel entries, masks, and rectangles of any size staying inside both
// planes.
#include <algorithm>
#include <climits>
#include <cstring>

#include "graphics_fixture.h"

namespace vorane::graphics {
namespace {

using testing::GraphicsTest;
using testing::ScriptBlock;

class Blits : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    ASSERT_TRUE(build_blend_tables());
  }
  // A plane whose 32-bit pixel (x, y) is x | y << 8 | 0x55 << 16 | 0x80 << 24 (24-bit: no alpha).
  static Plane& ramp(int slot, int w, int h, int bpp) {
    Plane& p = make(slot, w, h, bpp);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* q = p.row(y) + x * (bpp / 8);
        q[0] = static_cast<std::uint8_t>(x), q[1] = static_cast<std::uint8_t>(y), q[2] = 0x55;
        if (bpp == 32) q[3] = 0x80;
      }
    return p;
  }
  static std::uint32_t px(const Plane& p, int x, int y) {
    std::uint32_t v = 0;
    std::memcpy(&v, p.row(y) + x * (p.bpp / 8), static_cast<std::size_t>(p.bpp / 8));
    return v;
  }
  // gcopy through its handler; record null when `blend` is null.
  static std::uint32_t gcopy(int dst, int x, int y, int src, const Rect* rect, const BlendRecord* blend) {
    ScriptBlock r(16), b(12);
    if (rect) std::memcpy(r.as<void>(), rect, 16);
    if (blend) std::memcpy(b.as<void>(), blend, 12);
    return call(bi_gcopy, {dst, x, y, src, rect ? r.address() : 0, blend ? b.address() : 0});
  }
};

TEST_F(Blits, GcopyResultsAndSameSizeCopies) {
  Plane& src = ramp(1, 9, 5, 32);
  Plane& dst = make(2, 9, 5, 32);
  EXPECT_EQ(gcopy(2, 0, 0, 1, nullptr, nullptr), 1u);  // null record: copy, alpha included
  EXPECT_EQ(pixels(dst), pixels(src));

  const BlendRecord opaque_fade{3, 0, 255, 0, 0, 0}, clear_fade{3, 0, 0, 0, 0, 0}, bad{37, 0, 255, 0, 0, 0};
  Plane& other = make(3, 9, 5, 32);
  EXPECT_EQ(gcopy(3, 0, 0, 1, nullptr, &opaque_fade), 1u);
  EXPECT_EQ(pixels(other), pixels(src));
  EXPECT_EQ(gcopy(3, 0, 0, 1, nullptr, &clear_fade), 0u);
  EXPECT_EQ(gcopy(3, 0, 0, 1, nullptr, &bad), 0u);
  EXPECT_EQ(gcopy(3, 0, 0, 9, nullptr, nullptr), 0u);  // empty source slot
  EXPECT_EQ(gcopy(3, 100, 0, 1, nullptr, nullptr), 0u);  // clipped away

  // 32 → 24 keeps blue, green, red; 24 → 32 sets alpha 255.
  Plane& rgb = make(4, 9, 5, 24);
  EXPECT_EQ(gcopy(4, 0, 0, 1, nullptr, nullptr), 1u);
  EXPECT_EQ(px(rgb, 3, 2), 0x550203u);
  EXPECT_EQ(gcopy(2, 0, 0, 4, nullptr, nullptr), 1u);
  EXPECT_EQ(px(dst, 3, 2), 0xFF550203u);

  // A source rectangle and an offset.
  const Rect part{2, 1, 5, 3};
  Plane& small = make(5, 4, 4, 32);
  EXPECT_EQ(gcopy(5, 1, 1, 1, &part, nullptr), 1u);
  EXPECT_EQ(px(small, 1, 1), px(src, 2, 1));
  EXPECT_EQ(px(small, 3, 2), px(src, 4, 2));
  EXPECT_EQ(px(small, 0, 0), 0u);
}

TEST_F(Blits, GcopyOntoItselfReadsTheSourceAsItWas) {
  Plane& p = ramp(1, 40, 30, 24);
  const std::vector<std::uint8_t> before = pixels(p);
  platform::configure_row_workers(3);
  const BlendRecord fade{3, 0, 100, 0, 0, 0};
  EXPECT_EQ(gcopy(1, 3, 2, 1, nullptr, nullptr), 1u);
  EXPECT_EQ(gcopy(1, -1, 1, 1, nullptr, &fade), 1u);
  Plane& expected = make(2, 40, 30, 24);
  std::memcpy(expected.bits, before.data(), before.size());
  Plane& copy = make(3, 40, 30, 24);
  std::memcpy(copy.bits, before.data(), before.size());
  EXPECT_EQ(gcopy(2, 3, 2, 3, nullptr, nullptr), 1u);
  std::memcpy(copy.bits, expected.bits, before.size());
  EXPECT_EQ(gcopy(2, -1, 1, 3, nullptr, &fade), 1u);
  EXPECT_EQ(pixels(p), pixels(expected));
}

TEST_F(Blits, SameSizeRulesWithAndWithoutMmx) {
  struct Case {
    const char* what;
    BlendRecord record;
    int sbpp, dbpp;
    bool mmx;
    std::uint32_t source, destination, expected;
  };
  const Case cases[] = {
      {"MMX fade at 100 moves by 100/256", {3, 0, 100, 0, 0, 0}, 32, 32, true, 0x64C800FF, 0x0000FF00, 0x274E9B63},
      {"MMX fade at 200 moves by 201/256", {3, 0, 200, 0, 0, 0}, 32, 32, true, 0x64C800FF, 0x0000FF00, 0x4E9D36C8},
      {"fade without MMX moves by 101/256", {3, 0, 100, 0, 0, 0}, 32, 32, false, 0x64C800FF, 0x0000FF00, 0x274E9A64},
      {"MMX alpha 32→24 stops at 254", {7, 0, 255, 0, 0, 0}, 32, 24, true, 0xFFFFFFFF, 0, 0xFEFEFE},
      {"alpha 32→24 without MMX copies", {7, 0, 255, 0, 0, 0}, 32, 24, false, 0xFFFFFFFF, 0, 0xFFFFFF},
      {"add at 127 between 24-bit planes adds M[127][1] = 1", {13, 0, 127, 0, 0, 0}, 24, 24, false, 0x010101, 0x0A0A0A, 0x0B0B0B},
      {"add at 127 between 32-bit planes adds 1 × 128 >> 8 = 0", {13, 0, 127, 0, 0, 0}, 32, 32, false, 0x01010101, 0x0A0A0A0A, 0x0A0A0A0A},
      {"16-bit fade without MMX weighs k = 12 of 32", {3, 0, 100, 0, 0, 0}, 16, 16, false, 0x7FFF, 0, 0x2D6B},
      {"16-bit MMX fade widens the fields", {3, 0, 100, 0, 0, 0}, 16, 16, true, 0x7FFF, 0, 0x318C},
      {"tint rounds toward the tint at param 0", {5, 0, 0, 0, 0, 0xFFFFFF}, 24, 24, false, 0x000000, 0x123456, 0x000000},
      {"tint at param 255", {5, 0, 0, 255, 0, 0xFFFFFF}, 24, 24, false, 0x000000, 0x123456, 0xFFFFFF},
      {"behind at a half-clear destination", {8, 0, 255, 0, 0, 0}, 32, 32, false, 0xFF0000FF, 0x80FF0000, 0x8080007E},
      {"source key between 32-bit planes writes alpha too", {1, 0, 0, 0, 0x123456, 0}, 32, 32, false, 0x11000000, 0x22FFFFFF, 0x11000000},
  };
  for (const Case& c : cases) {
    set_mmx(c.mmx);
    Plane& src = make(1, 1, 1, c.sbpp);
    Plane& dst = make(2, 1, 1, c.dbpp);
    std::memcpy(src.bits, &c.source, static_cast<std::size_t>(c.sbpp / 8));
    std::memcpy(dst.bits, &c.destination, static_cast<std::size_t>(c.dbpp / 8));
    EXPECT_EQ(gcopy(2, 0, 0, 1, nullptr, &c.record), 1u) << c.what;
    EXPECT_EQ(px(dst, 0, 0), c.expected) << c.what;
  }
  set_mmx(true);
}

TEST_F(Blits, EmptyEntriesMasksAndChannelMasks) {
  ramp(1, 6, 4, 32);
  Plane& dst = make(2, 6, 4, 32);
  const std::vector<std::uint8_t> blank = pixels(dst);
  const BlendRecord coverage{24, 0, 255, 0, 0, 0xFFFFFF};  // 8-bit sources only
  EXPECT_EQ(gcopy(2, 0, 0, 1, nullptr, &coverage), 1u);
  EXPECT_EQ(pixels(dst), blank);
  const BlendRecord no_channel{22, 0, 0, 0, 0, 0}, alpha_only{22, 8, 0, 0, 0, 0};
  EXPECT_EQ(gcopy(2, 0, 0, 1, nullptr, &no_channel), 0u);
  EXPECT_EQ(gcopy(2, 0, 0, 1, nullptr, &alpha_only), 1u);
  EXPECT_EQ(px(dst, 4, 3), 0x80000000u);

  // Mode 7 24 → 24 with an attached plane as mask: a 24-bit mask refuses the same-size path,
  // an 8-bit one draws through it (mask byte 255 copies, 0 leaves).
  Plane& s24 = ramp(3, 6, 4, 24);
  Plane& d24 = make(4, 6, 4, 24);
  make(5, 6, 4, 24);
  ASSERT_EQ(call(bi_gattach, {3, 5}), 1u);
  const BlendRecord alpha{7, 0, 255, 0, 0, 0};
  EXPECT_EQ(gcopy(4, 0, 0, 3, nullptr, &alpha), 0u);
  Plane& m8 = make(5, 6, 4, 8);
  m8.row(1)[2] = 255;
  EXPECT_EQ(gcopy(4, 0, 0, 3, nullptr, &alpha), 1u);
  EXPECT_EQ(px(d24, 2, 1), px(s24, 2, 1));
  EXPECT_EQ(px(d24, 3, 1), 0u);
}

TEST_F(Blits, ScaledMirrorFlipAndClippedStart) {
  Plane& src = ramp(1, 10, 4, 32);
  Plane& dst = make(2, 20, 4, 32);
  // 10 → 20 columns with the 5 leftmost destination columns outside the clip: the first
  // visible columns read source columns 2, 3, 3, 4 as unclipped.
  dst.record->clip = {5, 0, 20, 4};
  const Rect dr{0, 0, 20, 4};
  ASSERT_TRUE(scaled_blit(dst, &dr, src, nullptr, nullptr, BlendRecord{}));
  EXPECT_EQ(px(dst, 4, 0), 0u);
  for (int x = 5; x < 9; ++x) EXPECT_EQ(px(dst, x, 0) & 0xFF, static_cast<unsigned>(x / 2)) << x;

  Plane& same = make(3, 10, 4, 32);
  const Rect mirrored{10, 0, 0, 4}, flipped{0, 4, 10, 0}, reversed_source{10, 0, 0, 4};
  ASSERT_TRUE(scaled_blit(same, &mirrored, src, nullptr, nullptr, BlendRecord{}));
  EXPECT_EQ(px(same, 0, 1), px(src, 9, 1));
  EXPECT_EQ(px(same, 9, 3), px(src, 0, 3));
  ASSERT_TRUE(scaled_blit(same, &mirrored, src, &reversed_source, nullptr, BlendRecord{}));
  EXPECT_EQ(pixels(same), pixels(src));  // both reversed: unmirrored
  ASSERT_TRUE(scaled_blit(same, &flipped, src, nullptr, nullptr, BlendRecord{}));
  EXPECT_EQ(px(same, 7, 0), px(src, 7, 3));
  // A source rectangle partly outside the source draws only the inside part.
  Plane& part = make(4, 10, 4, 32);
  const Rect outside{-5, 0, 5, 4};
  ASSERT_TRUE(scaled_blit(part, nullptr, src, &outside, nullptr, BlendRecord{}));
  EXPECT_EQ(px(part, 4, 2), 0u);
  EXPECT_EQ(px(part, 5, 2), px(src, 0, 2));
  EXPECT_EQ(px(part, 9, 2), px(src, 4, 2));
}

TEST_F(Blits, ExtremeRectanglesStayInsideBothPlanes) {
  Plane& tiny = ramp(1, 1, 1, 32);
  Plane& big = make(2, 1280, 720, 32);
  ASSERT_TRUE(scaled_blit(big, nullptr, tiny, nullptr, nullptr, BlendRecord{}));
  EXPECT_EQ(px(big, 1279, 719), px(tiny, 0, 0));
  Plane& back = make(3, 1, 1, 24);
  ASSERT_TRUE(scaled_blit(back, nullptr, big, nullptr, nullptr, BlendRecord{}));
  EXPECT_EQ(px(back, 0, 0), px(tiny, 0, 0) & 0xFFFFFF);

  const Rect huge{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, inverted{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  const Rect empty{5, 5, 5, 9}, corner{INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX};
  Plane& src = ramp(4, 37, 11, 24);
  Plane& dst = make(5, 23, 17, 16);
  for (const Rect* d : {&huge, &inverted, &empty, &corner, static_cast<const Rect*>(nullptr)})
    for (const Rect* s : {&huge, &inverted, &empty, &corner, static_cast<const Rect*>(nullptr)})
      for (std::uint8_t mode : {0, 7, 13}) scaled_blit(dst, d, src, s, plane(1), BlendRecord{mode, 0, 200, 0, 0, 0});
  EXPECT_FALSE(scaled_blit(dst, &empty, src, nullptr, nullptr, BlendRecord{}));
  // Any huge source into the whole destination reads from inside the source only.
  ASSERT_TRUE(scaled_blit(dst, nullptr, src, &huge, nullptr, BlendRecord{}));
  EXPECT_EQ(gcopy(5, INT_MAX, INT_MIN, 4, &huge, nullptr), 0u);
  EXPECT_EQ(gcopy(5, INT_MIN, INT_MIN, 4, &huge, nullptr), 1u);
}

TEST_F(Blits, RotatedBoxAndSampling) {
  // A quarter turn of 100 × 50 into a 100 × 50 rectangle centred at (100, 100) draws inside
  // the 50 × 100 box centred there and nowhere else.
  Plane& src = make(1, 100, 50, 24);
  ASSERT_TRUE(solid_fill(src, {0, 0, 100, 50}, 0x123456));
  Plane& dst = make(2, 200, 200, 24);
  const Rect dr{50, 75, 150, 125};
  ASSERT_TRUE(rotated_blit(dst, &dr, src, nullptr, nullptr, BlendRecord{}, 512, false));
  int left = 200, right = 0, top = 200, bottom = 0, drawn = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x)
      if (px(dst, x, y) != 0) {
        left = std::min(left, x), right = std::max(right, x + 1), top = std::min(top, y), bottom = std::max(bottom, y + 1);
        ++drawn;
      }
  // The box's top row meets source column 100, just past the source's right edge.
  EXPECT_EQ(left, 75);
  EXPECT_EQ(right, 125);
  EXPECT_EQ(top, 51);
  EXPECT_EQ(bottom, 150);
  EXPECT_EQ(drawn, 50 * 99);

  // Angle 0 between equal sizes reproduces the source inside the clip, through the built-in.
  Plane& ramp32 = ramp(3, 17, 9, 32);
  Plane& copy = make(4, 17, 9, 32);
  copy.record->clip = {2, 1, 15, 9};
  ScriptBlock args(24);
  const std::uint32_t words[6] = {4, 0, 3, 0, 0, 2048};  // 2048: a whole turn is angle 0
  std::memcpy(args.as<void>(), words, sizeof words);
  EXPECT_EQ(bi_gblit(vm::Args(args.address())), 1u);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 17; ++x) EXPECT_EQ(px(copy, x, y), x >= 2 && x < 15 && y >= 1 ? px(ramp32, x, y) : 0u) << x << "," << y;

  // Filtered at an odd size samples half way to the right neighbour, and at the rectangle's
  // right and bottom edges with itself (nothing outside the rectangle is read).
  Plane& bar = make(5, 3, 1, 24);
  bar.row(0)[0] = 0, bar.row(0)[3] = 100, bar.row(0)[6] = 200;
  const Rect two{0, 0, 2, 1};
  Plane& out = make(6, 3, 1, 24);
  ASSERT_TRUE(rotated_blit(out, nullptr, bar, nullptr, nullptr, BlendRecord{}, 0, true));
  EXPECT_EQ(out.row(0)[0], 50);
  EXPECT_EQ(out.row(0)[3], 150);
  EXPECT_EQ(out.row(0)[6], 200);
  ASSERT_TRUE(rotated_blit(out, &two, bar, &two, nullptr, BlendRecord{}, 0, true));
  EXPECT_EQ(out.row(0)[0], 0);
  EXPECT_EQ(out.row(0)[3], 100);

  // Between two 8-bit planes without colour mapping the filtered blit samples the nearest pixel.
  Plane& i8 = make(7, 13, 7, 8);
  for (int k = 0; k < i8.pitch * 7; ++k) i8.bits[k] = static_cast<std::uint8_t>(k * 37);
  Plane& a = make(8, 30, 30, 8);
  Plane& b = make(9, 30, 30, 8);
  const Rect target{3, 2, 28, 19};
  ASSERT_TRUE(rotated_blit(a, &target, i8, nullptr, nullptr, BlendRecord{}, 300, false));
  ASSERT_TRUE(rotated_blit(b, &target, i8, nullptr, nullptr, BlendRecord{}, 300, true));
  EXPECT_EQ(pixels(a), pixels(b));
}

TEST_F(Blits, RotatedExtremesStayInsideBothPlanes) {
  Plane& src = ramp(1, 37, 11, 32);
  Plane& dst = make(2, 29, 23, 24);
  make(3, 5, 40, 8);
  const Rect huge{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, inverted{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  const Rect corner{INT_MAX - 1, INT_MIN, INT_MAX, INT_MIN + 1}, small{-3, -3, 2, 2};
  for (const Rect* d : {&huge, &inverted, &corner, &small, static_cast<const Rect*>(nullptr)})
    for (const Rect* s : {&huge, &inverted, &corner, &small, static_cast<const Rect*>(nullptr)})
      for (std::int32_t angle : {0, 1, 300, 512, 1023, 2047, INT_MIN, INT_MAX})
        for (bool filtered : {false, true}) {
          rotated_blit(dst, d, src, s, plane(3), BlendRecord{7, 0, 255, 0, 0, 0}, angle, filtered);
          rotated_blit(dst, d, src, s, nullptr, BlendRecord{3, 0, 99, 0, 0, 0}, angle, filtered);
        }
  // 1 × 1 into the whole of a big plane at a slant, and back.
  Plane& tiny = ramp(4, 1, 1, 32);
  Plane& big = make(5, 1280, 720, 32);
  ASSERT_TRUE(rotated_blit(big, nullptr, tiny, nullptr, nullptr, BlendRecord{}, 100, true));
  EXPECT_EQ(px(big, 640, 360), px(tiny, 0, 0));
  ASSERT_TRUE(rotated_blit(tiny, nullptr, big, nullptr, nullptr, BlendRecord{}, 700, false));
  // Onto itself.
  EXPECT_TRUE(rotated_blit(src, nullptr, src, nullptr, nullptr, BlendRecord{}, 256, true));
}

}  // namespace
}  // namespace vorane::graphics
