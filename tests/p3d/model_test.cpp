// Model files: the loader's checks and derived normals, and p3d_load through the file layer
// (plain, archived and packed files, every record taken).
#include <cmath>

#include "files/files.h"
#include "p3d_fixture.h"
#include "support/temp_dir.h"

namespace vorane::p3d::testing {
namespace {

// Wraps the string's bytes as an unsigned byte view for parse_model, so each test can hand it a
// literal, a cut-down copy or a built file directly.
std::optional<Model> parse(const std::string& bytes) {
  return parse_model({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The baseline file: four vertices, one face on the first three, with texture coordinates as (u,
// v) pairs per corner and material 9.
ModelFile triangle() {
  ModelFile s;
  s.radius = 2.5f;
  s.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {7, 7, 7}};  // the last one unused
  s.faces = {{0, 1, 2, {0.5f, -0.25f, 1, 0, 2.75f, 1}, 9}};
  return s;
}

TEST(ModelFileTest, RefusesWhatDoesNotAddUp) {
  const std::string good = triangle().bytes();
  // bytes() writes 8 header bytes, 12 per vertex and 31 per face, so 8 + 48 + 31 = 87 here, and
  // the size helper must agree.
  ASSERT_EQ(good.size(), model_file_size(4, 1));
  struct Row {
    const char* what;
    std::string bytes;
    bool loads;
  };
  ModelFile bad_index = triangle();
  // An index equal to the vertex count (4) is the first one out of range.
  bad_index.faces[0].i2 = 4;
  std::string huge_counts = good;
  // The first four bytes are the two 16-bit counts, so this claims 65535 vertices and 65535 faces
  // with only 87 bytes behind them.
  huge_counts[0] = huge_counts[1] = huge_counts[2] = huge_counts[3] = '\xFF';
  // "header only" still claims 4 vertices and 1 face, while the all-zero header claims none and so
  // needs no data.
  const Row rows[] = {
      {"exact size", good, true},
      {"trailing bytes ignored", good + "xyz", true},
      {"one byte short", good.substr(0, good.size() - 1), false},
      {"header only", good.substr(0, 8), false},
      {"shorter than the header", good.substr(0, 7), false},
      {"empty", "", false},
      {"counts beyond the data", huge_counts, false},
      {"face index = vertex count", bad_index.bytes(), false},
      {"no vertices, no faces", std::string("\0\0\0\0\0\0\0\0", 8), true},
  };
  // Only success or refusal is checked; row.what names the failing case.
  for (const Row& row : rows) EXPECT_EQ(parse(row.bytes).has_value(), row.loads) << row.what;
}

TEST(ModelFileTest, DerivesNormalsAndFixedPointCoordinates) {
  ModelFile s = triangle();
  // Reversing the winding must flip the normal.
  s.faces.push_back({0, 2, 1, {}, 1});   // the same triangle, turned over
  s.faces.push_back({0, 0, 1, {}, 1});   // zero area
  // Dereferenced unchecked, because every face here has indices in range.
  const Model m = *parse(s.bytes());
  EXPECT_EQ(m.radius, 2.5f);
  const ModelFace& f = m.faces[0];
  EXPECT_EQ(f.normal.z, 1.0f);  // (P1 − P0) × (P2 − P1) = (1,0,0) × (0,1,0)
  EXPECT_EQ(m.faces[1].normal.z, -1.0f);
  EXPECT_EQ(m.faces[2].normal.x, 0.0f);
  EXPECT_EQ(m.faces[2].normal.z, 0.0f);
  // Texture coordinates become 16.16 fixed point: 0.5 × 65536 = 32768, −0.25 gives −16384 and 2.75
  // gives 180224.
  EXPECT_EQ(f.u[0], 32768);
  EXPECT_EQ(f.v[0], -16384);
  EXPECT_EQ(f.u[2], 180224);
  EXPECT_EQ(f.material, 9);
  // The file stores no type or flags, so the parsed face has them at zero.
  EXPECT_EQ(f.type, 0);
  EXPECT_EQ(f.flags, 0);
  // Vertex 2: faces 0 and 1 (normals +z and −z) → 0; vertex 0: faces 0, 1, 2 → 0/3;
  // not renormalised; vertex 3 unused → 0.
  EXPECT_EQ(m.vertices[2].normal.z, 0.0f);
  // A vertex used by no face has nothing to average, and its normal must be zero rather than NaN
  // from dividing by zero.
  EXPECT_EQ(m.vertices[3].normal.x, 0.0f);
  EXPECT_FALSE(std::isnan(m.vertices[3].normal.z));
  // With only the first face, vertex 0 takes that face's normal unchanged.
  ModelFile single = triangle();
  EXPECT_EQ(parse(single.bytes())->vertices[0].normal.z, 1.0f);
}

class ModelLoadTest : public P3dTest {
 protected:
  std::uint32_t load(const std::string& name) {
    // The name is resolved while the temporary directory is the working directory.
    testing_support::CurrentDirectory here(dir_.path());
    // Returns the model's handle, or 0 when the load fails.
    return call(bi_p3d_load, {string_arg(name)});
  }
  testing_support::TempDir dir_;
};

TEST_F(ModelLoadTest, LoadsPlainArchivedAndPackedFiles) {
  const std::string bytes = triangle().bytes();
  dir_.write("plain.mdl", bytes);
  const auto packed = files::compress({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  dir_.write("packed.mdl", std::string(packed.begin(), packed.end()));
  dir_.write("models.bin", files::build_archive({{"inside.mdl", bytes}}, 3).value());
  dir_.write("short.mdl", bytes.substr(0, 20));
  // The upper-case name and the archive-prefixed name with a backslash must both find their files.
  for (const char* name : {"plain.mdl", "PACKED.MDL", "models\\inside.mdl"}) {
    SCOPED_TRACE(name);
    const std::uint32_t handle = load(name);
    ASSERT_NE(handle, 0u);
    const Model* m = model_at(handle);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->vertices.size(), 4u);
    EXPECT_EQ(m->faces[0].material, 9);
  }
  // Twenty bytes is far short of the 87 the header asks for.
  EXPECT_EQ(load("short.mdl"), 0u);
  EXPECT_EQ(load("missing.mdl"), 0u);
  // An argument word of 0 gives no name, and the load fails.
  EXPECT_EQ(call(bi_p3d_load, {0}), 0u);
}

TEST_F(ModelLoadTest, TakesTheFirstFreeOfFiveHundredTwelveRecords) {
  dir_.write("t.mdl", triangle().bytes());
  const std::uint32_t first = load("t.mdl");
  ASSERT_NE(first, 0u);
  // Records are 16 bytes apart, and each load takes the next one until all kModelRecords are in
  // use.
  for (std::uint32_t k = 1; k < kModelRecords; ++k) ASSERT_EQ(load("t.mdl"), first + 16 * k);
  EXPECT_EQ(load("t.mdl"), 0u);
  // Freeing record 7 makes it the first free one, so the next load lands there.
  EXPECT_EQ(call(bi_p3d_free, {first + 16 * 7}), 1u);
  EXPECT_EQ(load("t.mdl"), first + 16 * 7);
  EXPECT_EQ(call(bi_p3d_uninit), 1u);
  // After uninit, no handle resolves to a model.
  EXPECT_EQ(model_at(first), nullptr);
}

}  // namespace
}  // namespace vorane::p3d::testing
