// The engine's renderer against the plain reference on seeded random scenes: every triangle
// type, random poses, lights, materials, textures (some of another depth, some missing, now
// and then the target itself), clip rectangles, target depths, near distances and additive
// overlaps; 1 worker and several. VORANE_P3D_SEED=N re-runs one scene.
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

#include "p3d_fixture.h"
#include "reference.h"

namespace vorane::p3d::testing {
namespace {

struct RandomScene {
  Scene scene;
  int target_slot = 0;
};

// Builds a fresh distribution on each call, so each draw depends only on the generator's state.
float uniform(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

ModelFile random_model(std::mt19937& rng) {
  ModelFile m;
  // 3–16 vertices and 1–24 faces. Indices are drawn independently, so some faces repeat a vertex
  // and have no area.
  const int nv = 3 + static_cast<int>(rng() % 14), nf = 1 + static_cast<int>(rng() % 24);
  float largest = 0;
  for (int i = 0; i < nv; ++i) {
    const Vec3 v{uniform(rng, -2.5f, 2.5f), uniform(rng, -2.5f, 2.5f), uniform(rng, -2.5f, 2.5f)};
    largest = std::max(largest, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    m.vertices.push_back(v);
  }
  // Just beyond the vertex farthest from the origin.
  m.radius = largest + 0.01f;
  for (int i = 0; i < nf; ++i) {
    ModelFile::Face f{};
    f.i0 = static_cast<std::uint16_t>(rng() % nv);
    f.i1 = static_cast<std::uint16_t>(rng() % nv);
    f.i2 = static_cast<std::uint16_t>(rng() % nv);
    // The range crosses integer coordinates, so texture wrapping is exercised.
    for (float& c : f.uv) c = uniform(rng, -1.5f, 2.5f);
    f.material = static_cast<std::uint8_t>(rng() % 4);
    m.faces.push_back(f);
  }
  return m;
}

class RenderReferenceTest : public P3dTest {
 protected:
  // Builds a scene with the engine's set-up functions (slot 1 the target, 2–5 textures).
  Plane& build(std::mt19937& rng, Scene& scene) {
    static const int kDepths[] = {8, 16, 24, 32};
    const int bpp = kDepths[rng() % 4];
    // Sizes run from 17–80 wide and 13–60 high.
    Plane& target = make(1, 17 + static_cast<int>(rng() % 64), 13 + static_cast<int>(rng() % 48), bpp);
    // Random bytes everywhere, padding included, so any pixel that is wrongly drawn or skipped
    // shows.
    for (std::int64_t i = 0; i < std::int64_t{target.pitch} * target.height; ++i) target.bits[i] = static_cast<std::uint8_t>(rng());
    if (rng() % 2) {
      // Left and top edges fall at −2..6, and right and bottom edges at size − 6..size + 2. A
      // 40-wide target gets a right edge of 34..42.
      const int l = static_cast<int>(rng() % 9) - 2, t = static_cast<int>(rng() % 9) - 2;
      target.record->clip = {l, t, target.width - static_cast<int>(rng() % 9) + 2,
                             target.height - static_cast<int>(rng() % 9) + 2};
    }
    for (int slot = 2; slot <= 5; ++slot) {
      // About one texture in six gets a different depth from the target, and render must skip it.
      const int tbpp = rng() % 6 == 0 ? kDepths[rng() % 4] : bpp;
      Plane& t = make(slot, 1 + static_cast<int>(rng() % 33), 1 + static_cast<int>(rng() % 33), tbpp);
      for (std::int64_t i = 0; i < std::int64_t{t.pitch} * t.height; ++i) t.bits[i] = static_cast<std::uint8_t>(rng());
    }
    scene.width = target.width;
    scene.height = target.height;
    scene.focal = uniform(rng, 0.25f, 1.2f) * static_cast<float>(target.width);
    scene.near_distance = uniform(rng, 0.5f, 3.0f);
    set_camera(scene, {uniform(rng, -1, 1), uniform(rng, -1, 1), uniform(rng, -1, 1)},
               {uniform(rng, -0.3f, 0.3f), uniform(rng, -0.3f, 0.3f), uniform(rng, -3.2f, 3.2f)});
    // Ambient and light colours may be negative or above 1, which tests the clamping.
    scene.ambient = {uniform(rng, -0.2f, 0.8f), uniform(rng, -0.2f, 0.8f), uniform(rng, -0.2f, 0.8f)};
    const int lights = static_cast<int>(rng() % 5);
    for (int i = 0; i < lights; ++i)
      add_light(scene, static_cast<std::uint8_t>(rng() % 3),
                {uniform(rng, -0.3f, 1.2f), uniform(rng, -0.3f, 1.2f), uniform(rng, -0.3f, 1.2f)},
                uniform(rng, -4, 4), uniform(rng, -4, 4), uniform(rng, -2, 12));
    const int objects = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < objects; ++i) {
      Model model = random_model(rng).parsed();
      for (int id = 0; id < 4; ++id) {
        // Type 7 lies outside the drawn types 0–6.
        const std::uint8_t type = static_cast<std::uint8_t>(rng() % 8);
        const int choice = static_cast<int>(rng() % 8);
        // Choice 0 gives no texture and 1 the target itself. Choices 2–7 map to slots 4, 5, 2, 3,
        // 4, 5, so slots 4 and 5 come up twice as often.
        const std::uint32_t texture = choice == 0   ? 0
                                      : choice == 1 ? target.record_block
                                                    : graphics::plane(2 + choice % 4)->record_block;
        set_material(model, id, static_cast<std::uint32_t>(rng()) & 0xFFFFFF, texture, type);
      }
      add_object(scene, model, {uniform(rng, -3, 3), uniform(rng, -3, 3), uniform(rng, 1.5f, 8)},
                 {uniform(rng, -3.2f, 3.2f), uniform(rng, -3.2f, 3.2f), uniform(rng, -3.2f, 3.2f)});
    }
    return target;
  }

  // Finds the plane whose record block is the address. Address 0 never matches, so it gives
  // nullptr.
  static const Plane* texture_at(std::uint32_t address) {
    for (int i = 0; i < graphics::kPlaneSlots; ++i)
      if (const Plane* p = graphics::plane(i); p && p->record_block == address && address) return p;
    return nullptr;
  }

  // One seed: reference, 1 worker and 3 workers from the same start; the first difference named.
  void check(std::uint32_t seed) {
    std::mt19937 rng(seed);
    Scene scene;
    Plane& target = build(rng, scene);
    const std::size_t bytes = static_cast<std::size_t>(target.pitch) * static_cast<std::size_t>(target.height);
    // The target's starting bytes. Every engine run restarts from them after the reference has
    // drawn over the target.
    const std::vector<std::uint8_t> start(target.bits, target.bits + bytes);
    std::vector<std::int32_t> start_depth(static_cast<std::size_t>(target.width) * target.height);
    // About a third of the pixels start with a depth of 0–39999, so the depth test also meets
    // depths that are already there.
    for (auto& d : start_depth) d = rng() % 3 ? 0 : static_cast<std::int32_t>(rng() % 40000);

    std::vector<std::int32_t> ref_depth = start_depth;
    reference::render(scene, target, ref_depth.data(), texture_at);
    // The reference result, captured before the target is reset for the engine.
    const std::vector<std::uint8_t> expected(target.bits, target.bits + bytes);
    for (int workers : {1, 3}) {
      platform::configure_row_workers(workers);
      std::memcpy(target.bits, start.data(), bytes);
      std::vector<std::int32_t> depth = start_depth;
      // Each run starts from the same scene, as the reference did.
      Scene copy = scene;
      render(copy, target, depth.data(), [](std::uint32_t a) { return texture_at(a); });
      for (std::int32_t y = 0; y < target.height; ++y)
        for (std::int32_t x = 0; x < target.width; ++x) {
          const std::size_t d = static_cast<std::size_t>(y) * target.width + x;
          // Uses the row pointer so that the pitch is honoured. Only the pixel's bpp / 8 bytes are
          // compared, never row padding.
          const std::ptrdiff_t at = target.row(y) - target.bits + static_cast<std::ptrdiff_t>(x) * (target.bpp / 8);
          if (depth[d] != ref_depth[d] ||
              std::memcmp(target.bits + at, expected.data() + at, static_cast<std::size_t>(target.bpp / 8)) != 0) {
            // FAIL returns from check, so only the first differing pixel is reported.
            FAIL() << "seed " << seed << ", " << workers << " workers, " << target.bpp << "-bit " << target.width << "x"
                   << target.height << ": first difference at (" << x << ", " << y << "), depth " << depth[d]
                   << " vs " << ref_depth[d] << ", " << scene.triangles.size() << " triangles";
          }
        }
    }
  }
};

TEST_F(RenderReferenceTest, RandomScenesMatchTheReferenceAtAnyWorkerCount) {
  // Runs the one seed named in the environment variable, for reproducing a failure.
  if (const char* one = std::getenv("VORANE_P3D_SEED")) return check(static_cast<std::uint32_t>(std::atol(one)));
  for (std::uint32_t seed = 1; seed <= 1000; ++seed) {
    check(seed);
    // Stops at the first failing seed.
    if (HasFatalFailure() || HasFailure()) return;
  }
}

}  // namespace
}  // namespace vorane::p3d::testing
