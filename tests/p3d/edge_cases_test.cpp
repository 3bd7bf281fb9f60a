// The renderer's edge cases and bad arguments through the built-ins.
#include <cmath>

#include "p3d_fixture.h"
#include "support/temp_dir.h"

namespace vorane::p3d::testing {
namespace {

// Each test gets a fresh 64 × 64 target. The float arguments of the built-ins are passed as their
// bit patterns through `bits`.
class EdgeCaseTest : public P3dTest {
 protected:
  // A 64 × 64 32-bit target in slot 1 (black), focal 64, near 1; files in a scratch folder.
  void SetUp() override {
    P3dTest::SetUp();
    target_ = &make(1, 64, 64, 32);
    // The arguments are the slot, focal length, near distance and 0. A result of 1 means the state
    // was set up.
    ASSERT_EQ(call(bi_p3d_init, {1, bits(64), bits(1), 0}), 1u);
  }
  std::uint32_t load(const ModelFile& model_file) {
    // A counter makes each load a new file, m0.mdl, m1.mdl and so on. The load runs with the
    // scratch folder as the current directory, so the bare name is found there.
    const std::string name = "m" + std::to_string(files_++) + ".mdl";
    dir_.write(name, model_file.bytes());
    testing_support::CurrentDirectory here(dir_.path());
    // This returns the model record's address, or 0 if the load failed.
    return call(bi_p3d_load, {string_arg(name)});
  }
  std::uint32_t setobj(std::uint32_t model, Vec3 at, Vec3 turn = {}) {
    // This returns 1 when the object's vertices and triangles were added to the scene lists.
    return call(bi_p3d_setobj, {model, vec(at.x, at.y, at.z), vec(turn.x, turn.y, turn.z)});
  }
  void material(std::uint32_t model, std::uint32_t colour, std::uint8_t type, std::uint32_t texture = 0) {
    ASSERT_EQ(call(bi_p3d_material, {model, 0, material_record(colour, texture, type)}), 1u);
  }
  void ambient(float level) { call(bi_p3d_env, {bits(level), bits(level), bits(level)}); }
  // An object at x = y = 0 lands on this pixel.
  std::uint32_t centre() const { return pixel(*target_, 32, 32); }

  Plane* target_ = nullptr;
  testing_support::TempDir dir_;
  int files_ = 0;
};

TEST_F(EdgeCaseTest, FlatColourFollowsAmbientAndColour) {
  struct Row {
    float ambient;
    std::uint32_t colour, expected;
  };
  // Each channel is ambient × 255 + colour − 255, limited to 0–255. For 0.5 and 0xFF8000, lit is
  // 128: red is 128 + 255 − 255 = 128, green is 128 + 128 − 255 = 1, and blue is below 0 and
  // becomes 0, giving 0xFF800100.
  const Row rows[] = {
      {0, 0xFFFFFF, 0xFF000000},   // 0 + 255 − 255
      {1, 0xFFFFFF, 0xFFFFFFFF},
      {1, 0x808080, 0xFF808080},   // 255 + 128 − 255
      {0.5f, 0xFF8000, 0xFF800100},  // lit round(127.5) = 128
      {-3, 0xFFFFFF, 0xFF000000},  // a negative ambient is limited to 0, not wrapped to bright
      {9, 0x000000, 0xFF000000},   // and a large one to 1.0
  };
  const std::uint32_t model = load(square(4, 4));
  ASSERT_NE(model, 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.colour);
    ambient(row.ambient);
    material(model, row.colour, 0);
    // The clear empties the depth buffer and the lists. Without it, the previous row's square
    // would keep this one from being written.
    call(bi_p3d_clear);
    ASSERT_EQ(setobj(model, {0, 0, 10}), 1u);
    ASSERT_EQ(call(bi_p3d_render), 1u);
    EXPECT_EQ(centre(), row.expected);
  }
}

TEST_F(EdgeCaseTest, WhatIsCulledBeforeDrawing) {
  ModelFile near_cut;  // one corner 5 units in front of the others
  near_cut.radius = 6;
  near_cut.vertices = {{-1, 1, 0}, {1, 1, 0}, {0, -1, -5}};
  near_cut.faces = {{0, 1, 2, {}, 0}};
  ModelFile wide = square(4, 4);
  // Because the sphere test always passes, the per-corner tests do all the culling for this model.
  wide.radius = 100;  // its sphere always reaches the view
  const std::uint32_t square_model = load(square(4, 4)), cut = load(near_cut), wide_model = load(wide);
  struct Row {
    const char* what;
    std::uint32_t model;
    std::uint8_t type;
    float near_distance;
    Vec3 at, turn;
    std::size_t triangles;
  };
  // `triangles` counts what `setobj` put in the scene list. At z 10 the cut triangle's near corner
  // is at 5, so near 6 drops the triangle and near 2 keeps it. Turning by π shows the back: type 0
  // culls it and type 2 keeps it.
  const Row rows[] = {
      {"in view", square_model, 0, 1, {0, 0, 10}, {}, 2},
      {"sphere left of the view", square_model, 0, 1, {-100, 0, 10}, {}, 0},
      {"sphere behind the camera", square_model, 0, 1, {0, 0, -10}, {}, 0},
      {"corner nearer than near: dropped whole", cut, 0, 6, {0, 0, 10}, {}, 0},
      {"all corners beyond near", cut, 0, 2, {0, 0, 10}, {}, 1},
      {"back-facing type 0", square_model, 0, 1, {0, 0, 10}, {0, 3.14159f, 0}, 0},
      {"back-facing type 2 (two-sided)", square_model, 2, 1, {0, 0, 10}, {0, 3.14159f, 0}, 2},
      {"all corners right of the target", wide_model, 0, 1, {48, 0, 10}, {}, 0},
      {"all corners above the target", wide_model, 0, 1, {0, 48, 10}, {}, 0},
      {"partly in view", wide_model, 0, 1, {6, 0, 10}, {}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Init is run again to change the near distance for each row.
    ASSERT_EQ(call(bi_p3d_init, {1, bits(64), bits(row.near_distance), 0}), 1u);
    // p3d_init frees the models: load them again at the same records.
    ASSERT_EQ(load(square(4, 4)), square_model);
    ASSERT_EQ(load(near_cut), cut);
    ASSERT_EQ(load(wide), wide_model);
    material(row.model, 0xFFFFFF, row.type);
    ASSERT_EQ(setobj(row.model, row.at, row.turn), 1u);
    EXPECT_EQ(scene().triangles.size(), row.triangles);
  }
}

// Depth is written only when strictly nearer. A second render at equal depth therefore adds
// nothing, even though the colour is additive.
TEST_F(EdgeCaseTest, SecondRenderWithoutClearDrawsNothingNew) {
  const std::uint32_t model = load(square(4, 4));
  ambient(1);
  material(model, 0x202020, 2);  // additive: a second drawing would show
  setobj(model, {0, 0, 10});
  call(bi_p3d_render);
  const std::uint32_t once = centre();
  EXPECT_EQ(once, 0xFF202020u);
  EXPECT_EQ(call(bi_p3d_render), 1u);  // the lists are kept
  EXPECT_EQ(scene().triangles.size(), 2u);
  EXPECT_EQ(centre(), once);
  call(bi_p3d_clear);  // depth buffer emptied: now it adds again
  // The clear also emptied the lists, so the object is added again. Its colour is then added once
  // more: 0x20 + 0x20 = 0x40.
  setobj(model, {0, 0, 10});
  call(bi_p3d_render);
  EXPECT_EQ(centre(), 0xFF404040u);
}

TEST_F(EdgeCaseTest, TextureCoordinatesWrap) {
  Plane& texture = make(2, 4, 1, 32);
  for (int x = 0; x < 4; ++x) {
    // Each of the four texels gets its own value, so the column read is visible in the result.
    const std::uint32_t texel = 0x11000000u * static_cast<std::uint32_t>(x + 1) + 0x10203u * static_cast<std::uint32_t>(x);
    std::memcpy(graphics::pixel_address(texture, x, 0), &texel, 4);
  }
  ambient(1);
  std::uint32_t seen[2];
  for (int k = 0; k < 2; ++k) {
    // With u 0.6, column is (0.6 × 65536 × 4) >> 16 = 2. With u 1.6 the result is 6, which wraps
    // on the 4-wide texture to 2, the same texel.
    const float u = k == 0 ? 0.6f : 1.6f;
    ModelFile s = square(4, 4);
    for (auto& f : s.faces)
      for (int c = 0; c < 3; ++c) f.uv[2 * c] = u, f.uv[2 * c + 1] = 0.25f;
    // Each pass clears first, so the second square is not hidden by the first square's depth.
    call(bi_p3d_clear);
    const std::uint32_t model = load(s);
    // Type 4 is a textured type. `bi_p3d_tex` turns slot 2 into the texture value the material
    // record takes.
    material(model, 0xFFFFFF, 4, call(bi_p3d_tex, {2}));
    setobj(model, {0, 0, 10});
    call(bi_p3d_render);
    seen[k] = centre();
  }
  EXPECT_EQ(seen[0], pixel(texture, 2, 0));  // column (0.6 × 65536 × 4) >> 16
  EXPECT_EQ(seen[1], seen[0]);
}

TEST_F(EdgeCaseTest, ThinAndFlatTrianglesDrawNothing) {
  std::vector<ScreenVertex> v(3);
  for (auto& sv : v) sv.valid = true, sv.depth = 100;
  Triangle t;
  t.vertex = {0, 1, 2};
  TriangleSetup s;
  auto place = [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    v[0].x = x0, v[0].y = y0, v[1].x = x1, v[1].y = y1, v[2].x = x2, v[2].y = y2;
    // `set_up` returns false when the triangle should not be drawn.
    return set_up(t, v, nullptr, 32, s);
  };
  EXPECT_TRUE(place(0, 0, 10, 5, 0, 10));    // middle 10 pixels right of the long edge
  EXPECT_FALSE(place(0, 0, 5, 5, 10, 10));   // middle on the long edge
  // Being half a pixel off the long edge still counts as flat, so the triangle is rejected.
  EXPECT_FALSE(place(0, 0, 6, 5, 11, 10));   // 0.5 pixel off it
  EXPECT_FALSE(place(0, 4, 9, 4, 30, 4));    // one row
  t.type = 7;
  EXPECT_FALSE(place(0, 0, 10, 5, 0, 10));   // no such type
  t.type = 4;
  EXPECT_FALSE(place(0, 0, 10, 5, 0, 10));   // textured without a texture
}

// Columns go from floor(3.0) = 3 through floor(7.9) − 1 = 6. The flat value's bytes 1, 2, 3 land
// as blue, green and red, and alpha is written as 255, not 4.
TEST_F(EdgeCaseTest, SpanCoversFloorLeftToFloorRightMinusOne) {
  TriangleSetup s;
  s.type = 0;
  s.top = 0, s.middle = 1, s.bottom = 1;
  s.long_on_right = true;
  s.long_edge.x = static_cast<std::int32_t>(7.9 * 65536);  // right edge at 7.9
  s.upper_edge.x = 3 << 16;                                // left edge at 3.0
  s.upper_start[0] = 100;
  s.flat = {1, 2, 3, 4};
  std::vector<std::int32_t> depth(64 * 64, 0);
  draw(s, *target_, depth.data(), target_->clip());
  for (int x = 0; x < 10; ++x) EXPECT_EQ(pixel(*target_, x, 0), x >= 3 && x <= 6 ? 0xFF030201u : 0u) << x;  // flat alpha is 255
  // A clip cutting the span on the right, then the left, leaves the other columns as they are.
  std::fill(depth.begin(), depth.end(), 0);
  std::memset(target_->bits, 0, static_cast<std::size_t>(target_->pitch) * 64);
  // The clip's right side is exclusive: 4 to 6 keeps columns 4 and 5, and the other columns stay
  // black.
  draw(s, *target_, depth.data(), {4, 0, 6, 64});
  for (int x = 0; x < 10; ++x) EXPECT_EQ(pixel(*target_, x, 0), x == 4 || x == 5 ? 0xFF030201u : 0u) << x;
}

TEST_F(EdgeCaseTest, DepthIsWrittenOnlyWhenStrictlyNearer) {
  const std::uint32_t near_model = load(square(4, 4)), far_model = load(square(16, 16));
  ambient(1);
  material(near_model, 0x0000FF, 0);
  material(far_model, 0xFF0000, 0);
  setobj(near_model, {0, 0, 10});
  setobj(far_model, {0, 0, 20});  // drawn first (smaller key), then covered
  call(bi_p3d_render);
  EXPECT_EQ(centre(), 0xFF0000FFu);
  // The far 16-wide square at z 20 reaches about 25.6 pixels from the centre. The near 4-wide
  // square at z 10 reaches about 12.8. A point 20 pixels up is therefore inside only the far
  // square.
  EXPECT_EQ(pixel(*target_, 32, 32 - 20), 0xFFFF0000u);  // outside the near square
}

TEST_F(EdgeCaseTest, BadHandlesAndTargetsChangeNothing) {
  const std::uint32_t model = load(square(4, 4));
  ASSERT_NE(model, 0u);
  // The handles include 0, a small number, offsets from a valid record, and an address near the
  // top of memory. Every one must be refused with 0.
  const std::uint32_t wild[] = {0, 1, model + 4, model + 16, model - 16, 0xFFFFFFF0u};
  for (std::uint32_t h : wild) {
    SCOPED_TRACE(h);
    EXPECT_EQ(call(bi_p3d_free, {h}), 0u);
    EXPECT_EQ(setobj(h, {0, 0, 10}), 0u);
    EXPECT_EQ(call(bi_p3d_material, {h, 0, material_record(0, 0, 1)}), 0u);
  }
  // Unreadable vectors and records.
  EXPECT_EQ(call(bi_p3d_setobj, {model, 0, vec(0, 0, 0)}), 0u);
  EXPECT_EQ(call(bi_p3d_view, {vec(0, 0, 0), 16}), 0u);
  EXPECT_EQ(call(bi_p3d_light, {0, 0, 0, 0}), 0u);
  EXPECT_TRUE(scene().triangles.empty());
  // The record mirrors the model, then reads as free.
  ModelRecord record;
  // The model record is kept in VM memory, so the test reads its fields straight from there.
  std::memcpy(&record, vm::ptr(model), sizeof record);
  EXPECT_EQ(record.in_use, 1u);
  EXPECT_EQ(record.vertex_count, 4u);
  EXPECT_EQ(record.face_count, 2u);
  EXPECT_EQ(call(bi_p3d_free, {model}), 1u);
  // Freeing twice fails the second time, because the record already reads as free.
  EXPECT_EQ(call(bi_p3d_free, {model}), 0u);
  std::memcpy(&record, vm::ptr(model), sizeof record);
  EXPECT_EQ(record.in_use, 0u);
  // A scribbled record is not believed.
  vm::store_word(model, 1);
  EXPECT_EQ(setobj(model, {0, 0, 10}), 0u);
}

TEST_F(EdgeCaseTest, TargetMustStillBeThePlaneInitChose) {
  const std::uint32_t model = load(square(4, 4));
  // A failed init still releases the earlier state. That is why the model can no longer be freed
  // and render fails.
  EXPECT_EQ(call(bi_p3d_init, {7, bits(64), bits(1), 0}), 0u);  // empty slot: old state freed too
  EXPECT_EQ(call(bi_p3d_free, {model}), 0u);
  EXPECT_EQ(call(bi_p3d_render), 0u);
  EXPECT_EQ(call(bi_p3d_init, {5000, bits(64), bits(1), 0}), 0u);
  make(3, 8, 8, 4);
  EXPECT_EQ(call(bi_p3d_init, {3, bits(64), bits(1), 0}), 0u);  // 4-bit: not a target

  ASSERT_EQ(call(bi_p3d_init, {1, bits(64), bits(1), 0}), 1u);
  const std::uint32_t again = load(square(4, 4));
  // Slot 1 now holds a new plane, not the one init chose. `setobj` and render refuse it.
  make(1, 32, 32, 32);  // re-allocated
  EXPECT_EQ(setobj(again, {0, 0, 10}), 0u);
  EXPECT_EQ(call(bi_p3d_render), 0u);
  graphics::set_plane(1, nullptr);  // freed
  EXPECT_EQ(call(bi_p3d_render), 0u);
  // After `uninit`, render fails until another init.
  EXPECT_EQ(call(bi_p3d_uninit), 1u);
  EXPECT_EQ(call(bi_p3d_render), 0u);
}

TEST_F(EdgeCaseTest, FreedTextureSkipsItsTriangles) {
  make(2, 4, 4, 32);
  const std::uint32_t model = load(square(4, 4));
  ambient(1);
  material(model, 0xFFFFFF, 5, call(bi_p3d_tex, {2}));
  setobj(model, {0, 0, 10});
  // The plane behind the texture is removed after the material was set. The render still reports
  // 1, but it skips those triangles and leaves the centre black.
  graphics::set_plane(2, nullptr);
  EXPECT_EQ(call(bi_p3d_render), 1u);
  EXPECT_EQ(centre(), 0u);
  // An empty slot gives no texture value.
  EXPECT_EQ(call(bi_p3d_tex, {2}), 0u);
}

TEST_F(EdgeCaseTest, ListsLightsAndCameraLifetimes) {
  const std::uint32_t light = light_record(1, 1, 1, 0);
  // Only 16 lights are kept. Adding the same type again leaves `light_use` as it was.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(call(bi_p3d_light, {light, 0, 0, 0}), 1u);
  EXPECT_EQ(scene().lights.size(), 16u);
  EXPECT_EQ(scene().light_use, 1u);
  call(bi_p3d_light, {light_record(1, 1, 1, 1), 0, 0, 0});  // 17th: not added
  EXPECT_EQ(scene().light_use, 1u);
  ASSERT_EQ(call(bi_p3d_view, {vec(1, 2, 3), vec(0.1f, 0.2f, 0.3f)}), 1u);
  ambient(0.25f);
  // The clear drops the lights and resets `light_use`, but it keeps the camera and ambient.
  call(bi_p3d_clear);
  EXPECT_TRUE(scene().lights.empty());
  EXPECT_EQ(scene().light_use, 0u);
  call(bi_p3d_light, {light_record(1, 1, 1, 1), 0, 0, 0});
  EXPECT_EQ(scene().light_use, 3u);
  call(bi_p3d_init, {1, bits(64), bits(1), 0});
  EXPECT_EQ(scene().camera.z, 3.0f);  // camera and ambient survive init and clear
  EXPECT_EQ(scene().angles.y, 0.2f);
  EXPECT_EQ(scene().ambient.x, 0.25f);
}

TEST_F(EdgeCaseTest, MaterialRederivesVertexFlags) {
  ModelFile s = square(4, 4);
  s.faces[1].material = 1;
  const std::uint32_t model = load(s);
  call(bi_p3d_material, {model, 0, material_record(0, 0, 6)});
  call(bi_p3d_material, {model, 1, material_record(0, 0, 1)});
  Model* m = model_at(model);
  ASSERT_NE(m, nullptr);
  // Flags are built from the materials of every face that uses the vertex. Vertex 1 is only in
  // face 0, vertex 3 is only in face 1, and vertex 0 is shared, so it gets both.
  EXPECT_EQ(m->vertices[1].flags, 0x13);          // face 0 only
  EXPECT_EQ(m->vertices[0].flags, 0x13 | 0x02);   // both faces
  EXPECT_EQ(m->vertices[3].flags, 0x02);
  call(bi_p3d_material, {model, 0, material_record(0, 0, 0)});
  // Changing a material recomputes the flags instead of adding to them. Type 9 contributes none.
  EXPECT_EQ(m->vertices[1].flags, 0x08);  // the old bits are gone
  call(bi_p3d_material, {model, 0, material_record(0, 0, 9)});
  EXPECT_EQ(m->vertices[1].flags, 0x00);
}

TEST_F(EdgeCaseTest, ObjectsPastTheVertexListAreNotAdded) {
  ModelFile big;
  big.radius = 2;
  for (int i = 0; i < 5000; ++i) big.vertices.push_back({std::cos(i * 0.01f), std::sin(i * 0.01f), 0});
  big.faces = {{0, 100, 200, {}, 0}};
  const std::uint32_t model = load(big);
  material(model, 0xFFFFFF, 2);
  EXPECT_EQ(setobj(model, {0, 0, 10}), 1u);
  // The second object would need room for 10000 vertices, so it is not added, yet `setobj` still
  // answers 1.
  EXPECT_EQ(setobj(model, {0, 0, 10}), 1u);  // 10000 vertices would not fit
  EXPECT_EQ(scene().vertices.size(), 5000u);
  EXPECT_EQ(scene().triangles.size(), 1u);
}

TEST_F(EdgeCaseTest, WildFloatsDrawNothingOutsideTheTarget) {
  const std::uint32_t model = load(square(4, 4));
  // Every pair of these values is passed through init, env, light, view and setobj. A render after
  // each pair must still succeed.
  const float wild[] = {0.0f, -1.0f, NAN, INFINITY, -INFINITY, 1e30f, 1e-30f};
  for (float a : wild)
    for (float b : wild) {
      call(bi_p3d_init, {1, bits(a), bits(b), 0});
      ASSERT_EQ(load(square(4, 4)), model);
      material(model, 0xFFFFFF, 3);
      call(bi_p3d_env, {bits(a), bits(b), bits(1)});
      call(bi_p3d_light, {light_record(a, b, 1, 1), bits(a), bits(b), bits(a)});
      call(bi_p3d_view, {vec(a, b, 0), vec(b, a, 0)});
      setobj(model, {a, b, 10}, {b, 0, a});
      setobj(model, {0, 0, b}, {a, a, a});
      EXPECT_EQ(call(bi_p3d_render), 1u);
    }
}

}  // namespace
}  // namespace vorane::p3d::testing
