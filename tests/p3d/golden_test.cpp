// Whole scenes against images drawn here before: spheres of every triangle type under a
// directional and a point light, a textured cube, an additive square in front, the camera
// turned, on a 32-bit and a 24-bit target with a clip rectangle. The vertices go through the C
// library's sinf and cosf, so the images belong to this platform's libm as text goldens
// belong to their font file. VORANE_UPDATE_GOLDEN=1 writes the images anew.
#include <cmath>
#include <cstdlib>

#include "p3d_fixture.h"
#include "support/golden.h"

namespace vorane::p3d::testing {
namespace {

ModelFile sphere(float r, int slices, int stacks, int materials) {
  ModelFile m;
  m.radius = r * 1.01f;
  for (int i = 0; i <= stacks; ++i)
    for (int j = 0; j <= slices; ++j) {
      const float a = 3.14159265f * i / stacks, b = 6.2831853f * j / slices;
      m.vertices.push_back({r * std::sin(a) * std::cos(b), r * std::cos(a), r * std::sin(a) * std::sin(b)});
    }
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      const std::uint16_t p = static_cast<std::uint16_t>(i * (slices + 1) + j), q = static_cast<std::uint16_t>(p + slices + 1);
      const float u0 = float(j) / slices * 2, u1 = float(j + 1) / slices * 2, v0 = float(i) / stacks, v1 = float(i + 1) / stacks;
      const std::uint8_t id = static_cast<std::uint8_t>((i + j) % materials);
      m.faces.push_back({p, static_cast<std::uint16_t>(p + 1), q, {u0, v0, u1, v0, u0, v1}, id});
      m.faces.push_back({static_cast<std::uint16_t>(p + 1), static_cast<std::uint16_t>(q + 1), q, {u1, v0, u1, v1, u0, v1}, id});
    }
  return m;
}

class GoldenTest : public P3dTest {
 protected:
  void draw(Plane& target) {
    Plane& texture = make(5, 16, 16, target.bpp);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const std::uint32_t c = ((x / 4 + y / 4) % 2) ? 0xFFE0B070u : 0xFF3060C0u;
        std::memcpy(graphics::pixel_address(texture, x, y), &c, static_cast<std::size_t>(target.bpp / 8));
      }
    target.record->clip = {3, 5, target.width - 7, target.height - 2};
    Scene& s = scene();
    s = Scene{};
    s.width = target.width, s.height = target.height, s.focal = 140, s.near_distance = 1;
    set_camera(s, {0.5f, 0.3f, -1}, {0.05f, -0.08f, 0.1f});
    s.ambient = {0.15f, 0.12f, 0.1f};
    add_light(s, 0, {0.9f, 0.85f, 0.7f}, 0.6f, -0.5f, 0);
    add_light(s, 1, {0.6f, 0.3f, 0.3f}, -4, 3, 2);
    Model ball = sphere(1.3f, 14, 8, 7).parsed();
    for (int id = 0; id < 7; ++id)
      set_material(ball, id, 0x80C0FF ^ static_cast<std::uint32_t>(id * 0x302010), texture.record_block,
                   static_cast<std::uint8_t>(id));
    add_object(s, ball, {-1.6f, 0.2f, 7}, {0.3f, 0.5f, 0});
    add_object(s, ball, {1.8f, -0.4f, 9}, {-0.4f, 1.2f, 0.2f});
    ModelFile cube_file;
    cube_file.radius = 1.8f;
    cube_file.vertices = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    const std::uint16_t sides[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3}, {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 7, 6, 2}};
    for (const auto& q : sides) {
      cube_file.faces.push_back({q[0], q[2], q[1], {0, 0, 1, 1, 1, 0}, 0});
      cube_file.faces.push_back({q[0], q[3], q[2], {0, 0, 0, 1, 1, 1}, 0});
    }
    Model cube = cube_file.parsed();
    set_material(cube, 0, 0xFFFFFF, texture.record_block, 5);
    add_object(s, cube, {0.3f, 1.6f, 11}, {0.7f, 0.6f, 0.1f});
    Model glow = square(3, 2).parsed();
    set_material(glow, 0, 0x402010, 0, 2);
    add_object(s, glow, {0.2f, -0.8f, 5}, {0, 0, 0.3f});
    std::vector<std::int32_t> depth(static_cast<std::size_t>(target.width) * target.height, 0);
    platform::configure_row_workers(3);
    render(s, target, depth.data(), [&](std::uint32_t a) { return a == texture.record_block ? &texture : nullptr; });
  }

  void compare(const Plane& p, const std::string& name) { testing_support::compare_with_golden(p, name); }

};

TEST_F(GoldenTest, ScenesOnThirtyTwoAndTwentyFourBitTargets) {
  Plane& wide = make(1, 200, 140, 32);
  draw(wide);
  compare(wide, "p3d-32.png");
  Plane& narrow = make(2, 200, 140, 24);
  draw(narrow);
  compare(narrow, "p3d-24.png");
}

}  // namespace
}  // namespace vorane::p3d::testing
