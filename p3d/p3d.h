// p3d — the small software 3D renderer: models loaded from files, a camera, ambient and
// directional or point lights, object instances transformed and lit as they are added, and
// their triangles drawn sorted by depth into a plane with an integer depth buffer.
//
// All arithmetic the pictures depend on is defined here exactly (single precision where the
// scripts' floats flow, double where a set-up value needs more than 24 bits, 32-bit wrapping
// integers everywhere else), so that the banded, pooled renderer gives the same bytes as the
// plain row-by-row reference for any worker count.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "graphics/graphics.h"
#include "platform/wrapping.h"
#include "vm/vm.h"

namespace vorane::p3d {

using graphics::Plane;
using graphics::Rect;

// ---- conversions and wrapping arithmetic ----------------------------------------
// Sums, differences and products that wrap at 32 bits, as the fixed-point steps do, and the
// x86 float truncation.
using platform::truncate_to_int32;
using platform::wrap_add;
using platform::wrap_mul;
using platform::wrap_sub;
// x × 65536 wrapping: a screen position as a 16.16 edge position.
inline std::int32_t to_fixed(std::int32_t x) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << 16); }

// ---- model.cpp: model files --------------------------------------------------------------------
// Triangle types 0–6 and the flag bits they carry.
enum : std::uint8_t {
  kEnvironmentMapped = 0x01,
  kVertexLit = 0x02,
  kFaceLit = 0x08,
  kTextured = 0x10,
  kReversedKey = 0x20,
  kTwoSided = 0x40,
};
constexpr int kTriangleTypes = 7;
constexpr std::array<std::uint8_t, kTriangleTypes> kTypeFlags = {0x08, 0x02, 0x68, 0x62, 0x18, 0x12, 0x13};
// Types 2 and 3 add to the target instead of replacing it.
inline bool is_additive(std::uint8_t type) { return type == 2 || type == 3; }

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

struct ModelVertex {
  Vec3 position;
  Vec3 normal;         // mean of the normals of the faces using it (not renormalised); 0 unused
  std::uint8_t flags;  // OR of the flags of the faces using it
};

struct ModelFace {
  std::uint8_t type = 0, flags = 0;      // set by set_material; 0 until then
  std::array<std::uint16_t, 3> index{};  // vertex indices, each below the vertex count
  std::array<std::int32_t, 3> u{}, v{};  // texture coordinates, 16.16 (file float × 65536, truncated)
  Vec3 normal;                           // unit normal; 0 for a zero-area face
  std::uint32_t colour = 0;              // 0x00RRGGBB
  std::uint32_t texture = 0;             // plane record address, resolved when drawn
  std::uint8_t material = 0;
};

struct Model {
  float radius = 0;
  std::vector<ModelVertex> vertices;
  std::vector<ModelFace> faces;
};

// Model file: NV (u16), NF (u16), radius (f32), NV × (x, y, z f32), NF × (3 × u16 indices,
// 6 × f32 texture coordinates, u8 material), little-endian. Refused (nullopt) when shorter than
// its counts say or when a face names a vertex ≥ NV; bytes past the faces are ignored.
std::optional<Model> parse_model(std::span<const std::uint8_t> bytes);
constexpr std::size_t model_file_size(std::size_t vertices, std::size_t faces) { return 8 + 12 * vertices + 31 * faces; }
// Gives every face with the material id the type (its flags from the table; none for an
// unknown type), colour and texture, then re-derives every vertex's flags.
void set_material(Model& model, std::int32_t material, std::uint32_t colour, std::uint32_t texture, std::uint8_t type);

// ---- scene.cpp: camera, lights and the collected triangles ------------------------------------
// A rotation applied to v gives (m0 x + m3 y + m6 z, m1 x + m4 y + m7 z, m2 x + m5 y + m8 z).
struct Matrix {
  std::array<float, 9> m{};
};
Matrix view_matrix(Vec3 angles);
Matrix object_matrix(Vec3 angles);  // the view form transposed
// The matrix that applies `first`, then `second`.
Matrix compose(const Matrix& second, const Matrix& first);
Vec3 apply(const Matrix& m, Vec3 v);

constexpr int kMaxLights = 16;
constexpr std::size_t kMaxVertices = 8192;
constexpr std::size_t kMaxTriangles = 8192;

struct Light {
  std::uint8_t type = 0;  // 0 directional, 1 point, others stored and ignored
  Vec3 colour;            // 1.0 = full
  Vec3 vector;            // view space: direction (directional) or position (point)
};

// Channels in the target's byte order: blue, green, red.
using Bytes3 = std::array<std::uint8_t, 3>;

struct ScreenVertex {
  std::int32_t x = 0, y = 0;  // screen pixel
  std::int32_t depth = 0;     // 65536 / z truncated
  float inverse_z = 0;        // 65536 / z
  Vec3 view;                  // view-space position
  Bytes3 lit{};               // vertex lighting
  std::int32_t env_u = 0, env_v = 0;  // environment-mapped coordinates, 16.16
  bool valid = false;         // false: nearer than the near distance
};

struct Triangle {
  std::array<std::uint32_t, 3> vertex{};  // indices into the collected vertices
  std::int32_t key = 0;                   // sort key (ascending: far first)
  std::uint8_t type = 0;
  std::uint32_t colour = 0;
  Bytes3 lit{};                           // face lighting
  std::uint32_t texture = 0;
  std::array<std::int32_t, 3> u{}, v{};   // 16.16
};

struct Scene {
  // Target geometry and projection (p3d_init).
  std::int32_t width = 0, height = 0;
  float focal = 0, near_distance = 0;
  // Camera (p3d_view); persists over init and clear.
  Vec3 camera, angles;
  Matrix view = view_matrix({});
  Vec3 ambient;  // p3d_env
  std::vector<Light> lights;
  std::uint32_t light_use = 0;  // bit 0 some light, bit 1 some point light
  std::vector<ScreenVertex> vertices;
  std::vector<Triangle> triangles;
};

void set_camera(Scene& scene, Vec3 position, Vec3 angles);
// Adds a light (a, b, c: the direction's angles, or the point's world position); false when
// 16 are there already.
bool add_light(Scene& scene, std::uint8_t type, Vec3 colour, float a, float b, float c);
// Ambient plus every light facing the normal, each channel limited to 0..1, × 255, rounded.
Bytes3 light_point(const Scene& scene, Vec3 normal, Vec3 position);
// Transforms, lights and collects one instance: false when the bounding sphere is outside the
// view or its vertices do not all fit the list (nothing added then); triangles past the list's
// end are dropped.
bool add_object(Scene& scene, const Model& model, Vec3 position, Vec3 rotation);
// Empties the vertex, triangle and light lists and the light-use flags.
void clear_lists(Scene& scene);

// ---- raster.cpp: set-up and scan conversion of one triangle -----------------------------------
// The interpolated values of a span, carried along the right edge, integer steps:
//   0 depth (the vertices' 65536/z integers);
//   1–3 blue, green, red as c × 240 + 2048 (smooth colour: c = lit + colour − 255 clamped;
//       textured with vertex light: k = 255 − lit − colour clamped), the byte is value >> 8;
//   4, 5 u/z and v/z: trunc(U × (65536/z) / 16) with U the 16.16 coordinate;
//   6 1/z: trunc((65536/z) × 4096).
// So u/z × (65536 ÷ 1/z) gives U back (one double division per pixel, then two products). 1/z keeps 12 fraction bits of 65536/z and stays inside
// 31 bits down to z = 1/8; u/z stays inside for coordinates up to 8 texture widths at z = 1
// (further out they wrap, as 32-bit arithmetic does).
constexpr int kValues = 7;
using Values = std::array<std::int32_t, kValues>;

struct Edge {
  std::int32_t x = 0, step = 0;  // 16.16
};

// Everything drawing needs of a triangle, worked out once per render.
struct TriangleSetup {
  std::uint8_t type = 0;
  std::int32_t top = 0, middle = 0, bottom = 0;  // rows
  Edge long_edge, upper_edge, lower_edge;
  bool long_on_right = false;
  // The right edge's values at the top row and middle row and their steps per row, for the
  // upper and lower parts.
  Values upper_start{}, upper_step{}, lower_start{}, lower_step{};
  Values gradient{};                              // per pixel leftward
  std::array<std::uint8_t, 4> flat{};             // flat bytes (alpha 255), or type 4's k
  std::uint32_t flat_k = 0;                       // type 4's k as bytes, alpha lane 0
  const Plane* texture = nullptr;
};
// False when the triangle draws nothing whatever the clip (type above 6, a flat row, the
// middle vertex within one pixel of the long edge, or a texture of another depth).
bool set_up(const Triangle& triangle, const std::vector<ScreenVertex>& vertices, const Plane* texture, int target_bpp,
            TriangleSetup& out);
// Draws the triangle's pixels inside `clip` (already limited to the target).
void draw(const TriangleSetup& setup, Plane& target, std::int32_t* depth, const Rect& clip);

// ---- render.cpp: sorting and drawing the collected triangles ----------------------------------
// Sorts the triangles by key (stable), sets each up once and draws them all, in row bands on
// the row workers: the pixels do not depend on the worker count. `texture` resolves a
// triangle's texture address (null: the triangle is skipped). `depth` holds width × height
// values, row 0 first.
template <class F>
void render(Scene& scene, Plane& target, std::int32_t* depth, F&& texture);
void render_with(Scene& scene, Plane& target, std::int32_t* depth, const Plane* (*texture)(void*, std::uint32_t),
                 void* context);
template <class F>
void render(Scene& scene, Plane& target, std::int32_t* depth, F&& texture) {
  render_with(
      scene, target, depth,
      [](void* context, std::uint32_t address) -> const Plane* { return (*static_cast<F*>(context))(address); },
      &texture);
}

// ---- p3d_builtins.cpp: the render state and the twelve built-ins ------------------------------
constexpr int kModelRecords = 512;
// A model record as scripts see it: 16 bytes in one zero-filled script block of 512.
struct ModelRecord {
  std::uint32_t in_use;
  float radius;
  std::uint32_t vertex_count, face_count;
};
static_assert(sizeof(ModelRecord) == 16);

// What p3d_uninit does, and the model block returned too (device shutdown, after the VM):
// the depth buffer and every model go. The camera and ambient colour stay.
void release();
// Back to the state of a fresh process (tests).
void reset();
// The model a handle names; null when it is not an in-use record (tests).
Model* model_at(std::uint32_t handle);
Scene& scene();

std::uint32_t bi_p3d_tex(vm::Args args);       // slot → plane record address / 0
std::uint32_t bi_p3d_init(vm::Args args);      // slot, focal, near, ignored → 1 / 0
std::uint32_t bi_p3d_uninit(vm::Args args);    // → 1
std::uint32_t bi_p3d_load(vm::Args args);      // name → model record / 0
std::uint32_t bi_p3d_free(vm::Args args);      // model → 1 / 0
std::uint32_t bi_p3d_clear(vm::Args args);     // → 1
std::uint32_t bi_p3d_view(vm::Args args);      // position, rotation → 1 / 0
std::uint32_t bi_p3d_env(vm::Args args);       // red, green, blue → 1
std::uint32_t bi_p3d_light(vm::Args args);     // light record, a, b, c → 1 / 0
std::uint32_t bi_p3d_material(vm::Args args);  // model, id, material record → 1 / 0
std::uint32_t bi_p3d_setobj(vm::Args args);    // model, position, rotation → 1 / 0
std::uint32_t bi_p3d_render(vm::Args args);    // → 1 / 0

}  // namespace vorane::p3d
