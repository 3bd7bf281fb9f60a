// The 3D renderer, 1280 × 720 × 32, against Mesa's llvmpipe (OSMesa) in the same process and
// the tests' plain reference renderer as the floor. A frame is: clear, every object added
// (transformed and lit), render. Scene A: 30 spheres of 256 small triangles, type 5 (textured,
// vertex lighting), a directional and a point light. Scene B: 4 layers of 32 large textured
// triangles, each layer covering the screen. llvmpipe gets the same meshes, matrices and
// texture (nearest, repeat, modulated by fixed-function vertex lighting), depth test, back
// faces culled, objects in our order, glFinish per frame.
//
// llvmpipe reads LP_NUM_THREADS once per process, so the worker count is this program's own
// argument --workers=N (1, or 0 for one per processor) and sets both; run it once for each.
#include <GL/gl.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "graphics/graphics.h"
#include "p3d/p3d.h"
#include "p3d/reference.h"
#include "vm/vm.h"

namespace {

using namespace vorane;

constexpr int kWidth = 1280, kHeight = 720;
constexpr float kFocal = 900, kNear = 1, kFar = 1000;

struct Mesh {
  p3d::Model model;
  std::vector<float> positions, normals, uv;  // per corner, for GL: flat arrays
};

struct Instance {
  int mesh;
  p3d::Vec3 position, rotation;
};

struct SceneDescription {
  std::vector<Mesh> meshes;
  std::vector<Instance> instances;
};

// Builds the model in our format, then the GL arrays from the same numbers.
Mesh make_mesh(const std::vector<p3d::Vec3>& vertices, const std::vector<std::array<int, 3>>& faces,
               const std::vector<std::array<float, 6>>& uv, float radius) {
  std::string bytes;
  auto put = [&](const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); };
  const std::uint16_t nv = static_cast<std::uint16_t>(vertices.size()), nf = static_cast<std::uint16_t>(faces.size());
  put(&nv, 2), put(&nf, 2), put(&radius, 4);
  for (const auto& v : vertices) put(&v, 12);
  for (std::size_t i = 0; i < faces.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      const std::uint16_t index = static_cast<std::uint16_t>(faces[i][k]);
      put(&index, 2);
    }
    put(uv[i].data(), 24);
    const std::uint8_t material = 0;
    put(&material, 1);
  }
  Mesh mesh;
  mesh.model = *p3d::parse_model({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  for (std::size_t i = 0; i < faces.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      const p3d::ModelVertex& v = mesh.model.vertices[faces[i][k]];
      mesh.positions.insert(mesh.positions.end(), {v.position.x, v.position.y, v.position.z});
      // Our normals point toward the viewer of a front face, as GL's do.
      mesh.normals.insert(mesh.normals.end(), {v.normal.x, v.normal.y, v.normal.z});
      mesh.uv.insert(mesh.uv.end(), {uv[i][2 * k], uv[i][2 * k + 1]});
    }
  return mesh;
}

Mesh sphere(float r, int slices, int stacks) {
  std::vector<p3d::Vec3> v;
  for (int i = 0; i <= stacks; ++i)
    for (int j = 0; j <= slices; ++j) {
      const float a = static_cast<float>(M_PI) * i / stacks, b = 2 * static_cast<float>(M_PI) * j / slices;
      v.push_back({r * std::sin(a) * std::cos(b), r * std::cos(a), r * std::sin(a) * std::sin(b)});
    }
  std::vector<std::array<int, 3>> f;
  std::vector<std::array<float, 6>> uv;
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      const int p = i * (slices + 1) + j, q = p + slices + 1;
      const float u0 = float(j) / slices, u1 = float(j + 1) / slices, v0 = float(i) / stacks, v1 = float(i + 1) / stacks;
      f.push_back({p, p + 1, q});
      uv.push_back({u0, v0, u1, v0, u0, v1});
      f.push_back({p + 1, q + 1, q});
      uv.push_back({u1, v0, u1, v1, u0, v1});
    }
  return make_mesh(v, f, uv, r * 1.01f);
}

// A w × h layer of 4 × 4 quads facing the camera, texture repeated 4 times.
Mesh layer(float w, float h) {
  std::vector<p3d::Vec3> v;
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j) v.push_back({-w / 2 + w * j / 4, h / 2 - h * i / 4, 0});
  std::vector<std::array<int, 3>> f;
  std::vector<std::array<float, 6>> uv;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const int p = i * 5 + j, q = p + 5;
      const float u0 = float(j), u1 = float(j + 1), v0 = float(i), v1 = float(i + 1);
      f.push_back({p, p + 1, q + 1});
      uv.push_back({u0, v0, u1, v0, u1, v1});
      f.push_back({p, q + 1, q});
      uv.push_back({u0, v0, u1, v1, u0, v1});
    }
  return make_mesh(v, f, uv, std::sqrt(w * w + h * h) / 2 + 1);
}

SceneDescription scene_a() {
  SceneDescription s;
  s.meshes.push_back(sphere(1, 16, 8));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> x(-9, 9), y(-5, 5), z(14, 24), a(-3, 3);
  for (int i = 0; i < 30; ++i) s.instances.push_back({0, {x(rng), y(rng), z(rng)}, {a(rng), a(rng), a(rng)}});
  return s;
}

SceneDescription scene_b() {
  SceneDescription s;
  for (int i = 0; i < 4; ++i) {
    // Each layer, at its own depth, a little wider than the view.
    const float z = 6.0f + 2.0f * static_cast<float>(i);
    s.meshes.push_back(layer(1.1f * kWidth * z / kFocal, 1.1f * kHeight * z / kFocal));
    s.instances.push_back({i, {0, 0, z}, {0, 0, 0.05f * static_cast<float>(i)}});
  }
  return s;
}

// ---- ours -------------------------------------------------------------------------------------

struct Ours {
  SceneDescription description;
  graphics::Plane* target = nullptr;
  const graphics::Plane* texture = nullptr;
  p3d::Scene scene;
  std::vector<std::int32_t> depth = std::vector<std::int32_t>(std::size_t{kWidth} * kHeight);

  explicit Ours(SceneDescription s) : description(std::move(s)) {
    graphics::set_plane(1, graphics::create_plane(kWidth, kHeight, 32));
    graphics::set_plane(2, graphics::create_plane(256, 256, 32));
    target = graphics::plane(1);
    graphics::Plane* t = graphics::plane(2);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const std::uint32_t c = ((x / 16 + y / 16) % 2) ? 0xFFE0C080u : 0xFF306090u;
        std::memcpy(graphics::pixel_address(*t, x, y), &c, 4);
      }
    texture = t;
    for (Mesh& m : description.meshes) p3d::set_material(m.model, 0, 0xFFFFFF, t->record_block, 5);
    scene.width = kWidth, scene.height = kHeight, scene.focal = kFocal, scene.near_distance = kNear;
    scene.ambient = {0.2f, 0.2f, 0.2f};
  }
  void collect() {
    std::fill(depth.begin(), depth.end(), 0);
    p3d::clear_lists(scene);
    p3d::add_light(scene, 0, {0.8f, 0.8f, 0.7f}, 0.5f, -0.6f, 0);
    p3d::add_light(scene, 1, {0.6f, 0.5f, 0.5f}, -5, 5, 5);
    for (const Instance& i : description.instances) p3d::add_object(scene, description.meshes[i.mesh].model, i.position, i.rotation);
  }
  const graphics::Plane* lookup(std::uint32_t) const { return texture; }
  void frame() {
    collect();
    p3d::render(scene, *target, depth.data(), [this](std::uint32_t a) { return lookup(a); });
  }
  void reference_frame() {
    collect();
    p3d::reference::render(scene, *target, depth.data(), [this](std::uint32_t a) { return lookup(a); });
  }
};

// ---- llvmpipe ---------------------------------------------------------------------------------

struct Gl {
  SceneDescription description;
  OSMesaContext context = nullptr;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4);
  GLuint texture = 0;

  explicit Gl(SceneDescription s) : description(std::move(s)) {
    // Our renderer draws far to near (ascending key); GL gets the objects in that order.
    std::stable_sort(description.instances.begin(), description.instances.end(),
                     [](const Instance& a, const Instance& b) { return a.position.z > b.position.z; });
    context = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
    if (!context || !OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) std::abort();
    std::vector<std::uint32_t> texels(256 * 256);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) texels[y * 256 + x] = ((x / 16 + y / 16) % 2) ? 0xFF80C0E0u : 0xFF906030u;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);  // our fronts turn clockwise with y up
    glCullFace(GL_BACK);
    glViewport(0, 0, kWidth, kHeight);
    // Our projection: x·f/z, y·f/z over half the target, depth from near to far, w = z.
    const float a = (kFar + kNear) / (kFar - kNear), b = -2 * kFar * kNear / (kFar - kNear);
    const GLfloat projection[16] = {2 * kFocal / kWidth, 0, 0, 0, 0, 2 * kFocal / kHeight, 0, 0, 0, 0, a, 1, 0, 0, b, 0};
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glEnable(GL_NORMALIZE);
    const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    const GLfloat white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glClearColor(0, 0, 0, 1);
  }
  ~Gl() { OSMesaDestroyContext(context); }

  void frame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();  // lights given in view space
    const p3d::Vec3 d{std::sin(0.5f) * std::cos(-0.6f), -std::sin(-0.6f), std::cos(0.5f) * std::cos(-0.6f)};
    const GLfloat toward[4] = {-d.x, -d.y, -d.z, 0}, c0[4] = {0.8f, 0.8f, 0.7f, 1};
    const GLfloat point[4] = {-5, 5, 5, 1}, c1[4] = {0.6f, 0.5f, 0.5f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, toward);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, c0);
    glLightfv(GL_LIGHT1, GL_POSITION, point);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, c1);
    for (const Instance& i : description.instances) {
      const p3d::Matrix m = p3d::object_matrix(i.rotation);  // the camera is at the origin, unturned
      const GLfloat modelview[16] = {m.m[0], m.m[1], m.m[2], 0, m.m[3], m.m[4], m.m[5], 0,
                                     m.m[6], m.m[7], m.m[8], 0, i.position.x, i.position.y, i.position.z, 1};
      glLoadMatrixf(modelview);
      const Mesh& mesh = description.meshes[i.mesh];
      glVertexPointer(3, GL_FLOAT, 0, mesh.positions.data());
      glNormalPointer(GL_FLOAT, 0, mesh.normals.data());
      glTexCoordPointer(2, GL_FLOAT, 0, mesh.uv.data());
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(mesh.positions.size() / 3));
    }
    glFinish();
  }
};

std::size_t triangles_of(const SceneDescription& s) {
  std::size_t n = 0;
  for (const Instance& i : s.instances) n += s.meshes[i.mesh].model.faces.size();
  return n;
}

void counters(benchmark::State& state, const SceneDescription& s) {
  const double frames = static_cast<double>(state.iterations());
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["triangles/s"] =
      benchmark::Counter(frames * static_cast<double>(triangles_of(s)), benchmark::Counter::kIsRate);
  state.counters["Mpixel/s"] = benchmark::Counter(frames * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

SceneDescription description_of(int which) { return which == 0 ? scene_a() : scene_b(); }

// The share of the target's pixels a frame covers, so that a peer drawing nothing shows.
template <class Pixel>
std::string coverage(Pixel covered) {
  std::size_t n = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) n += covered(x, y);
  return "covers " + std::to_string(100 * n / (std::size_t{kWidth} * kHeight)) + "%";
}

void BM_ours(benchmark::State& state) {
  Ours ours(description_of(static_cast<int>(state.range(0))));
  std::memset(ours.target->bits, 0, static_cast<std::size_t>(ours.target->pitch) * kHeight);
  ours.frame();
  state.SetLabel(coverage([&](int x, int y) { return ours.depth[std::size_t(y) * kWidth + x] != 0; }));
  for (auto _ : state) ours.frame();
  counters(state, ours.description);
}
void BM_llvmpipe(benchmark::State& state) {
  Gl gl(description_of(static_cast<int>(state.range(0))));
  gl.frame();
  state.SetLabel(coverage([&](int x, int y) {
    std::uint32_t p;
    std::memcpy(&p, &gl.buffer[(std::size_t(y) * kWidth + x) * 4], 4);
    return (p & 0xFFFFFF) != 0;
  }));
  for (auto _ : state) gl.frame();
  counters(state, gl.description);
}
void BM_reference(benchmark::State& state) {
  Ours ours(description_of(static_cast<int>(state.range(0))));
  for (auto _ : state) ours.reference_frame();
  counters(state, ours.description);
}

}  // namespace

// Real time: llvmpipe draws on threads of its own.
BENCHMARK(BM_ours)->ArgName("scene_B")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_llvmpipe)->ArgName("scene_B")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_reference)->ArgName("scene_B")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // --workers=N: our row workers and llvmpipe's threads (0: one per processor).
  int workers = 0;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--workers=", 10) == 0)
      workers = std::atoi(argv[i] + 10);
    else
      rest.push_back(argv[i]);
  }
  const unsigned threads = workers == 0 ? std::max(1u, std::thread::hardware_concurrency()) : static_cast<unsigned>(workers);
  setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
  vm::init_address_space();
  platform::configure_row_workers(workers);
  std::printf("workers: %u (ours and llvmpipe)\n", threads);
  int count = static_cast<int>(rest.size());
  return bench::run_benchmarks_with_ratios(count, rest.data(), "BM_ours", {"BM_llvmpipe", "BM_reference"});
}
