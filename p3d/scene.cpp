// The camera, the lights and p3d_setobj: each instance is turned into view space, projected,
// lit and culled as it is added; what survives is appended to the scene's vertex and
// triangle lists. Single precision throughout, each product and sum rounded on its own.
#include <cmath>

#include "p3d/p3d.h"

namespace vorane::p3d {
namespace {

// Fields pair up by angle: sa and ca come from the y angle, sb and cb from x, and sc and cc from
// z, in the order angles_of fills them.
struct Angles {
  float sa, ca, sb, cb, sc, cc;  // sin, cos of the y, x and z angles
};
Angles angles_of(Vec3 a) {
  return {std::sin(a.y), std::cos(a.y), std::sin(a.x), std::cos(a.x), std::sin(a.z), std::cos(a.z)};
}

Vec3 minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 plus(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Limits a lit channel to 0..1 (NaN to 0: a negative or undefined colour must not wrap a
// byte to bright) and gives its byte, rounded to nearest.
std::uint8_t channel_byte(float c) {
  // For example, 0.5 gives round(127.5) = 128, and 1.7 is held at 1, which gives 255.
  if (!(c > 0)) return 0;
  if (c > 1) c = 1;
  return static_cast<std::uint8_t>(std::round(c * 255.0f));
}

// True only when all three coordinates lie on or past one limit: at or below it when below is set,
// at or above it otherwise. A triangle with a single corner inside is kept.
bool invisible(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t limit, bool below) {
  return below ? (a <= limit && b <= limit && c <= limit) : (a >= limit && b >= limit && c >= limit);
}

}  // namespace

// Entries are stored column by column, m[c * 3 + row], which is how apply reads them. With all
// angles at zero every sine is 0 and every cosine is 1, so the result is the identity.
Matrix view_matrix(Vec3 angles) {
  const Angles t = angles_of(angles);
  return {{t.sb * t.sa * t.sc + t.ca * t.cc, t.sb * t.sa * t.cc - t.sc * t.ca, t.sa * t.cb, t.sc * t.cb, t.cb * t.cc,
           -t.sb, t.sb * t.sc * t.ca - t.sa * t.cc, t.sa * t.sc + t.sb * t.ca * t.cc, t.ca * t.cb}};
}

// The transpose of view_matrix for the same angles: rows and columns are swapped.
Matrix object_matrix(Vec3 angles) {
  const Matrix v = view_matrix(angles);
  const auto& m = v.m;
  return {{m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}};
}

// Returns second times first, so apply(r, v) matches apply(second, apply(first, v)) up to
// rounding.
Matrix compose(const Matrix& second, const Matrix& first) {
  Matrix r;
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row)
      r.m[c * 3 + row] = second.m[0 * 3 + row] * first.m[c * 3 + 0] + second.m[1 * 3 + row] * first.m[c * 3 + 1] +
                         second.m[2 * 3 + row] * first.m[c * 3 + 2];
  return r;
}

Vec3 apply(const Matrix& m, Vec3 v) {
  const auto& a = m.m;
  return {a[0] * v.x + a[3] * v.y + a[6] * v.z, a[1] * v.x + a[4] * v.y + a[7] * v.z,
          a[2] * v.x + a[5] * v.y + a[8] * v.z};
}

// Lights and objects read scene.view and scene.camera when they are added. Call this first: lights
// already added keep the vectors they got from the old view.
void set_camera(Scene& scene, Vec3 position, Vec3 angles) {
  scene.camera = position;
  scene.angles = angles;
  scene.view = view_matrix(angles);
}

// Type 0 is a direction built from the angles a and b. Type 1 is a point at (a, b, c), kept
// relative to the camera. Both are stored in view space. Any other type is stored with a zero
// vector, and light_point skips it. Returns false once kMaxLights are held.
bool add_light(Scene& scene, std::uint8_t type, Vec3 colour, float a, float b, float c) {
  if (scene.lights.size() >= kMaxLights) return false;
  Light light{type, colour, {}};
  if (type == 0) {
    light.vector = apply(scene.view, {std::sin(a) * std::cos(b), -std::sin(b), std::cos(a) * std::cos(b)});
    scene.light_use |= 1;
  } else if (type == 1) {
    light.vector = apply(scene.view, minus({a, b, c}, scene.camera));
    scene.light_use |= 3;
  }
  scene.lights.push_back(light);
  return true;
}

// Starts from the ambient colour. Each light adds its colour scaled by -dot(normal, l), but only
// when the normal faces against l. Example: normal (0,0,-1) and a direction light (0,0,1) of
// colour (1,1,1) give d = -1, so every channel reaches 255. The bytes come out in reverse order, z
// first.
Bytes3 light_point(const Scene& scene, Vec3 normal, Vec3 position) {
  Vec3 sum = scene.ambient;
  for (const Light& light : scene.lights) {
    Vec3 l;
    if (light.type == 0) {
      l = light.vector;
    } else if (light.type == 1) {
      const Vec3 d = minus(position, light.vector);
      const float length = std::sqrt(dot(d, d));
      l = {d.x / length, d.y / length, d.z / length};
    } else {
      continue;
    }
    const float d = dot(normal, l);
    if (d < 0) sum = plus(sum, {-d * light.colour.x, -d * light.colour.y, -d * light.colour.z});
  }
  return {channel_byte(sum.z), channel_byte(sum.y), channel_byte(sum.x)};
}

// This also drops the lights and light_use, so lights must be added again after each clear.
// Ambient, camera and view are left as they are.
void clear_lists(Scene& scene) {
  scene.vertices.clear();
  scene.triangles.clear();
  scene.lights.clear();
  scene.light_use = 0;
}

// Returns false, with nothing appended, when the bounding sphere lies fully outside the view or
// the vertices would not fit. Otherwise every vertex is appended, and triangles stop quietly at
// kMaxTriangles.
bool add_object(Scene& scene, const Model& model, Vec3 position, Vec3 rotation) {
  const Matrix to_view = compose(scene.view, object_matrix(rotation));
  const Vec3 centre = apply(scene.view, minus(position, scene.camera));
  const float f = scene.focal, r = model.radius;
  const float half_w = static_cast<float>(scene.width / 2), half_h = static_cast<float>(scene.height / 2);
  // The bounding sphere against the four sides of the view.
  if (f * (centre.x + r) < -half_w * centre.z || half_w * centre.z < f * (centre.x - r) ||
      f * (centre.y + r) < -half_h * centre.z || !(f * (centre.y - r) <= half_h * centre.z))
    return false;
  // Capacity is checked before any push, so an object never lands half-added.
  if (scene.vertices.size() + model.vertices.size() > kMaxVertices) return false;

  const std::size_t first = scene.vertices.size();
  for (const ModelVertex& mv : model.vertices) {
    ScreenVertex sv;
    sv.view = plus(apply(to_view, mv.position), centre);
    const Vec3 p = sv.view;
    // A vertex nearer than near_distance, or with a NaN z, stays in the list but is marked
    // invalid. Any face that uses it is dropped whole, not clipped.
    sv.valid = !(p.z < scene.near_distance);
    if (sv.valid) {
      // Example: f = 256, p = (10, 20, 100), a 640 by 480 screen. Then k = 2.56, x = 25 + 320 =
      // 345 and y = 240 - 51 = 189. Screen y grows downward.
      const float k = f / p.z;
      sv.x = wrap_add(truncate_to_int32(p.x * k), scene.width / 2);
      sv.y = wrap_sub(scene.height / 2, truncate_to_int32(p.y * k));
      // Nearer means larger. For example, z = 100 gives inverse_z 655.36 and depth 655.
      sv.inverse_z = 65536.0f / p.z;
      sv.depth = truncate_to_int32(sv.inverse_z);
      if (mv.flags & (kVertexLit | kEnvironmentMapped)) {
        const Vec3 n = apply(to_view, mv.normal);
        if (mv.flags & kVertexLit) sv.lit = light_point(scene, n, p);
        if (mv.flags & kEnvironmentMapped) {
          // n.x = 0 maps to 32768, 1 maps to 1, and -1 maps to 65535.
          sv.env_u = truncate_to_int32(std::round(32768.0f - n.x * 32767.0f));
          sv.env_v = truncate_to_int32(std::round(32768.0f - n.y * 32767.0f));
        }
      }
    } else {
      sv.depth = -999999;
    }
    scene.vertices.push_back(sv);
  }

  for (const ModelFace& face : model.faces) {
    if (scene.triangles.size() >= kMaxTriangles) break;
    // Face indices are used unchecked, so they must be below the model's vertex count. These
    // references stay valid because the face loop never appends vertices.
    const ScreenVertex& a = scene.vertices[first + face.index[0]];
    const ScreenVertex& b = scene.vertices[first + face.index[1]];
    const ScreenVertex& c = scene.vertices[first + face.index[2]];
    if (!a.valid || !b.valid || !c.valid) continue;
    if (!(face.flags & kTwoSided)) {
      // Screen-space winding, 32-bit wrapping products.
      const std::int32_t turn = wrap_sub(wrap_mul(wrap_sub(c.y, b.y), wrap_sub(b.x, a.x)),
                                         wrap_mul(wrap_sub(b.y, a.y), wrap_sub(c.x, b.x)));
      if (turn < 0) continue;
    }
    if (invisible(a.x, b.x, c.x, 0, true) || invisible(a.y, b.y, c.y, 0, true) ||
        invisible(a.x, b.x, c.x, scene.width, false) || invisible(a.y, b.y, c.y, scene.height, false))
      continue;
    Triangle t;
    for (int k = 0; k < 3; ++k) t.vertex[k] = static_cast<std::uint32_t>(first + face.index[k]);
    // Example: depths 655, 600 and 700 sum to 1955. The reversed key is 0x7FFFFFFF - 1955 =
    // 2147481692, which flips the order.
    const std::int32_t sum = wrap_add(wrap_add(a.depth, b.depth), c.depth);
    t.key = (face.flags & kReversedKey) ? wrap_sub(0x7FFFFFFF, sum) : sum;
    t.type = face.type;
    t.colour = face.colour;
    // Point lights are measured from the centroid of the three view-space vertices.
    if (face.flags & kFaceLit) {
      const Vec3 n = apply(to_view, face.normal);
      const Vec3 centroid{(a.view.x + b.view.x + c.view.x) / 3.0f, (a.view.y + b.view.y + c.view.y) / 3.0f,
                          (a.view.z + b.view.z + c.view.z) / 3.0f};
      t.lit = light_point(scene, n, centroid);
    }
    if (face.flags & kTextured) {
      t.texture = face.texture;
      if (face.flags & kEnvironmentMapped) {
        t.u = {a.env_u, b.env_u, c.env_u};
        t.v = {a.env_v, b.env_v, c.env_v};
      } else {
        t.u = face.u;
        t.v = face.v;
      }
    }
    scene.triangles.push_back(t);
  }
  return true;
}

}  // namespace vorane::p3d
