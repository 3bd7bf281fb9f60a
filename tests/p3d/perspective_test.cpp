// Perspective-correct texturing checked against the exact mapping: a square turned 60° about
// the vertical axis, textured with a 16 × 16 texture whose texels name their own column and
// row, two repeats. Every drawn pixel shows a texel within one of the one the ray through the
// pixel hits.
#include <cmath>

#include "p3d_fixture.h"

namespace vorane::p3d::testing {
namespace {

TEST_F(P3dTest, TexturesFollowThePerspectiveWithinOneTexel) {
  constexpr int kSize = 160, kTexels = 16;
  constexpr float kFocal = 200, kDistance = 6, kSide = 4, kRepeats = 2;
  const float angle = static_cast<float>(M_PI / 3);
  Plane& target = make(1, kSize, kSize, 32);
  Plane& texture = make(2, kTexels, kTexels, 32);
  for (int y = 0; y < kTexels; ++y)
    for (int x = 0; x < kTexels; ++x) {
      const std::uint32_t texel = 0xFF800000u | static_cast<std::uint32_t>(y) << 8 | static_cast<std::uint32_t>(x);
      std::memcpy(graphics::pixel_address(texture, x, y), &texel, 4);
    }
  Scene& s = scene();
  s = Scene{};
  s.width = s.height = kSize;
  s.focal = kFocal;
  s.near_distance = 1;
  s.ambient = {1, 1, 1};
  Model m = square(kSide, kSide, kRepeats).parsed();
  set_material(m, 0, 0xFFFFFF, texture.record_block, 4);
  ASSERT_TRUE(add_object(s, m, {0, 0, kDistance}, {0, angle, 0}));
  std::vector<std::int32_t> depth(kSize * kSize, 0);
  render(s, target, depth.data(), [&](std::uint32_t) -> const Plane* { return &texture; });

  int drawn = 0;
  const float ca = std::cos(angle), sa = std::sin(angle);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const std::uint32_t p = pixel(target, x, y);
      if ((p >> 16) != 0xFF80) continue;
      ++drawn;
      // The ray through the pixel's centre meets the square at model (mx, my):
      // view (ca·mx, my, d − sa·mx) = t · (sx / f, sy / f, 1).
      const double sx = x - kSize / 2 + 0.5, sy = kSize / 2 - y - 0.5;
      const double mx = kDistance * sx / kFocal / (ca + sa * sx / kFocal);
      const double my = (kDistance - sa * mx) * sy / kFocal;
      const double u = (mx + kSide / 2) / kSide * kRepeats, v = (kSide / 2 - my) / kSide * kRepeats;
      const int eu = static_cast<int>(std::floor((u - std::floor(u)) * kTexels));
      const int ev = static_cast<int>(std::floor((v - std::floor(v)) * kTexels));
      const int gu = static_cast<int>(p & 0xFF), gv = static_cast<int>((p >> 8) & 0xFF);
      auto near_texel = [](int a, int b) {
        const int d = std::abs(a - b);
        return std::min(d, kTexels - d) <= 1;
      };
      ASSERT_TRUE(near_texel(eu, gu) && near_texel(ev, gv))
          << "pixel (" << x << ", " << y << "): texel (" << gu << ", " << gv << "), exact (" << eu << ", " << ev << ")";
    }
  EXPECT_GT(drawn, kSize * kSize / 8);
}

}  // namespace
}  // namespace vorane::p3d::testing
