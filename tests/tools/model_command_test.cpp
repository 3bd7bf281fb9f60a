// vorane-tool model: OBJ files (n-gons, negative indices, split normals, no texture
// coordinates, no MTL) into model files, and what it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "graphics/graphics.h"
#include "p3d/p3d.h"
#include "platform/platform.h"
#include "vm/vm.h"
#include "tool_run.h"

namespace vorane::testing_support {
namespace {

std::optional<p3d::Model> read_model(const std::string& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  const std::string bytes = read_file(path);
  return p3d::parse_model({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// A unit cube, quads counter-clockwise seen from outside, one normal per side.
const char kCube[] =
    "mtllib cube.mtl\n"
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\nv 5 5 5\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "vn 0 0 -1\nvn 0 0 1\nvn -1 0 0\nvn 1 0 0\nvn 0 -1 0\nvn 0 1 0\n"
    "usemtl red\n"
    "f 1/1/1 4/4/1 3/3/1 2/2/1\nf 5/1/2 6/2/2 7/3/2 8/4/2\n"
    "usemtl tex\n"
    "f 1/1/3 5/2/3 8/3/3 4/4/3\nf 2/1/4 3/4/4 7/3/4 6/2/4\n"
    "f 1/1/5 2/2/5 6/3/5 5/4/5\nf 4/1/6 8/4/6 7/3/6 3/2/6\n";
const char kMtl[] =
    "newmtl red\nKd 1 0 0\n"
    "newmtl tex\nKd 0.5 0.5 1\nmap_Kd wood.png\n";

TEST(ModelTool, ConvertsACubeWithItsMaterials) {
  TempDir dir;
  dir.write("cube.obj", kCube);
  dir.write("cube.mtl", kMtl);
  const ToolRun run = tool(dir.path(), "model --scale 2 cube.obj cube.mdl");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0 red 0x00FF0000 \n1 tex 0x008080FF wood.png\n");
  const auto m = read_model(dir / "cube.mdl");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->faces.size(), 12u);     // six quads, two triangles each
  EXPECT_EQ(m->vertices.size(), 24u);  // split normals: every corner of a side is its own; v 9 unused
  EXPECT_EQ(m->radius, 4.0f);          // ceil(2√3)
  // The first side (OBJ z = −1, texture (0,0) at (−1,−1) up to (1,1) at (1,1)), whichever way
  // it was cut: z negated and scaled, v turned over.
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 3; ++c) {
      const p3d::ModelFace& face = m->faces[k];
      const p3d::Vec3 p = m->vertices[face.index[c]].position;
      EXPECT_EQ(p.z, 2.0f);
      EXPECT_EQ(std::fabs(p.x), 2.0f);
      EXPECT_EQ(face.u[c], p.x > 0 ? 65536 : 0);
      EXPECT_EQ(face.v[c], p.y > 0 ? 0 : 65536);
    }
  const p3d::ModelFace& f = m->faces[0];
  EXPECT_EQ(f.material, 0);
  EXPECT_EQ(m->faces[11].material, 1);
  // That side faced −z in the OBJ, away from its viewer; it now faces +z, away from ours.
  EXPECT_GT(f.normal.z, 0.99f);
}

TEST(ModelTool, SharedNormalsNegativeIndicesAndNoExtras) {
  TempDir dir;
  // The same square written four ways: positive indices, negative ones, no vt, no MTL.
  dir.write("a.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n");
  dir.write("b.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf -4/-4 -3/-3 -2/-2 -1/-1\n");
  dir.write("c.obj", "mtllib missing.mtl\nusemtl x\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
  for (const char* name : {"a", "b", "c"}) {
    SCOPED_TRACE(name);
    const ToolRun run = tool(dir.path(), std::string("model ") + name + ".obj " + name + ".mdl");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto m = read_model(dir / (std::string(name) + ".mdl"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->vertices.size(), 4u);  // no normals: one vertex per position
    ASSERT_EQ(m->faces.size(), 2u);
    EXPECT_EQ(m->faces[0].material, 255);
    EXPECT_EQ(m->radius, 2.0f);  // ceil(√2)
    if (name[0] == 'c') {
      EXPECT_EQ(m->faces[0].u[0], 0);
      EXPECT_EQ(m->faces[0].v[2], 0);
    } else {
      EXPECT_EQ(m->faces[0].v[0], 65536);  // vt (0, 0) → (0, 1)
    }
  }
  EXPECT_EQ(read_file(dir / "a.mdl"), read_file(dir / "b.mdl"));
}

TEST(ModelTool, RefusesBadInputWithoutWritingAnything) {
  TempDir dir;
  dir.write("empty.obj", "# nothing\n");
  dir.write("index.obj", "v 0 0 0\nv 1 0 0\nf 1 2 7\n");
  std::string many = "newmtl m0\n";
  for (int i = 1; i < 300; ++i) many += "newmtl m" + std::to_string(i) + "\n";
  dir.write("many.mtl", many);
  dir.write("many.obj", "mtllib many.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n");
  for (const char* args : {"model missing.obj out.mdl", "model empty.obj out.mdl", "model index.obj out.mdl",
                           "model many.obj out.mdl", "model --scale nan empty.obj out.mdl", "model only.obj"}) {
    SCOPED_TRACE(args);
    const ToolRun run = tool(dir.path(), args);
    EXPECT_NE(run.status, 0);
    EXPECT_FALSE(run.err.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mdl"));
  }
}

TEST(ModelTool, ConvertedCubeIsTheHandWrittenOne) {
  // Twelve OBJ triangles, counter-clockwise from outside; no normals, texture coordinates or MTL.
  TempDir dir;
  dir.write("cube.obj",
            "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
            "f 1 4 3\nf 1 3 2\nf 5 6 7\nf 5 7 8\nf 1 5 8\nf 1 8 4\nf 2 3 7\nf 2 7 6\nf 1 2 6\nf 1 6 5\n"
            "f 4 8 7\nf 4 7 3\n");
  ASSERT_EQ(tool(dir.path(), "model cube.obj cube.mdl").status, 0);
  // By hand: vertices in order of first use (OBJ 1, 4, 3, 2, 5, 6, 7, 8), z negated, each
  // triangle's last two corners swapped, texture coordinates 0, material 255, radius ⌈√3⌉.
  const float positions[8][3] = {{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1},
                                 {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
  const int obj_to_ours[9] = {-1, 0, 3, 2, 1, 4, 5, 6, 7};
  const int triangles[12][3] = {{1, 4, 3}, {1, 3, 2}, {5, 6, 7}, {5, 7, 8}, {1, 5, 8}, {1, 8, 4},
                                {2, 3, 7}, {2, 7, 6}, {1, 2, 6}, {1, 6, 5}, {4, 8, 7}, {4, 7, 3}};
  std::string expected;
  auto put = [&](const void* p, std::size_t n) { expected.append(static_cast<const char*>(p), n); };
  const std::uint16_t counts[2] = {8, 12};
  const float radius = 2;
  put(counts, 4), put(&radius, 4), put(positions, sizeof positions);
  for (const auto& t : triangles) {
    for (int k : {0, 2, 1}) {
      const std::uint16_t index = static_cast<std::uint16_t>(obj_to_ours[t[k]]);
      put(&index, 2);
    }
    const float uv[6] = {};
    const std::uint8_t material = 255;
    put(uv, sizeof uv), put(&material, 1);
  }
  const std::string converted = read_file(dir / "cube.mdl");
  EXPECT_EQ(converted, expected);

  // And it draws: face on, the side toward the camera fills the middle of the target.
  vm::init_address_space();
  graphics::set_plane(1, graphics::create_plane(32, 32, 32));
  graphics::Plane& target = *graphics::plane(1);
  p3d::Model cube = *p3d::parse_model({reinterpret_cast<const std::uint8_t*>(converted.data()), converted.size()});
  p3d::set_material(cube, 255, 0xFF0000, 0, 0);
  p3d::Scene scene;
  scene.width = scene.height = 32;
  scene.focal = 32;
  scene.near_distance = 1;
  scene.ambient = {1, 1, 1};
  ASSERT_TRUE(p3d::add_object(scene, cube, {0, 0, 6}, {}));
  std::vector<std::int32_t> depth(32 * 32, 0);
  p3d::render(scene, target, depth.data(), [](std::uint32_t) -> const graphics::Plane* { return nullptr; });
  std::uint32_t centre, corner;
  std::memcpy(&centre, graphics::pixel_address(target, 16, 16), 4);
  std::memcpy(&corner, graphics::pixel_address(target, 1, 1), 4);
  EXPECT_EQ(centre, 0xFFFF0000u);
  EXPECT_EQ(corner, 0u);
  graphics::clear_plane_table();
}

}  // namespace
}  // namespace vorane::testing_support
