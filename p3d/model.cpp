// Model files parsed from memory, and materials. A file is trusted for nothing: its counts are
// checked against its size before anything is allocated, and every face index against the
// vertex count (an index past the vertices refuses the file), so drawing never needs to look.
#include <cmath>
#include <cstring>

#include "p3d/p3d.h"

namespace vorane::p3d {
namespace {

struct Reader {
  const std::uint8_t* at;
  std::uint16_t u16() {
    const std::uint16_t v = static_cast<std::uint16_t>(at[0] | at[1] << 8);
    at += 2;
    return v;
  }
  float f32() {
    std::uint32_t bits = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    at += 4;
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
};

Vec3 minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// (P1 − P0) × (P2 − P1) over its length; a zero-area (or non-finite) face has no direction
// and gets (0, 0, 0) rather than a division by zero.
Vec3 face_normal(Vec3 p0, Vec3 p1, Vec3 p2) {
  const Vec3 a = minus(p1, p0), b = minus(p2, p1);
  const Vec3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (!(length > 0) || !std::isfinite(length)) return {};
  return {n.x / length, n.y / length, n.z / length};
}

}  // namespace

std::optional<Model> parse_model(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return std::nullopt;
  Reader in{bytes.data()};
  const std::size_t vertex_count = in.u16(), face_count = in.u16();
  if (bytes.size() < model_file_size(vertex_count, face_count)) return std::nullopt;
  Model model;
  model.radius = in.f32();
  model.vertices.resize(vertex_count);
  for (ModelVertex& v : model.vertices) {
    v.position.x = in.f32();
    v.position.y = in.f32();
    v.position.z = in.f32();
    v.flags = 0;
  }
  model.faces.resize(face_count);
  std::vector<std::uint32_t> uses(vertex_count, 0);
  std::vector<Vec3> sums(vertex_count);
  for (ModelFace& f : model.faces) {
    for (auto& i : f.index) {
      i = in.u16();
      if (i >= vertex_count) return std::nullopt;
    }
    for (int k = 0; k < 3; ++k) {
      f.u[k] = truncate_to_int32(in.f32() * 65536.0f);
      f.v[k] = truncate_to_int32(in.f32() * 65536.0f);
    }
    f.material = *in.at++;
    f.normal = face_normal(model.vertices[f.index[0]].position, model.vertices[f.index[1]].position,
                           model.vertices[f.index[2]].position);
    for (auto i : f.index) {
      ++uses[i];
      sums[i].x += f.normal.x, sums[i].y += f.normal.y, sums[i].z += f.normal.z;
    }
  }
  // The mean of the face normals; a vertex no face uses keeps (0, 0, 0).
  for (std::size_t i = 0; i < vertex_count; ++i) {
    if (uses[i] == 0) continue;
    const float n = static_cast<float>(uses[i]);
    model.vertices[i].normal = {sums[i].x / n, sums[i].y / n, sums[i].z / n};
  }
  return model;
}

void set_material(Model& model, std::int32_t material, std::uint32_t colour, std::uint32_t texture, std::uint8_t type) {
  for (ModelFace& f : model.faces) {
    if (f.material != material) continue;
    f.type = type;
    f.flags = type < kTriangleTypes ? kTypeFlags[type] : 0;
    f.colour = colour;
    f.texture = texture;
  }
  for (ModelVertex& v : model.vertices) v.flags = 0;
  for (const ModelFace& f : model.faces)
    for (auto i : f.index) model.vertices[i].flags |= f.flags;
}

}  // namespace vorane::p3d
