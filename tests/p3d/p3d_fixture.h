// Shared by the renderer's tests: a clean address space, plane table and render state;
// built-in calls with argument words in script memory; model files built in memory.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/files.h"
#include "graphics/graphics.h"
#include "p3d/p3d.h"
#include "platform/platform.h"
#include "vm/vm.h"

namespace vorane::p3d::testing {

// A model file's contents, laid out by bytes().
struct ModelFile {
  // Three vertex indices, then u and v for each corner in order, then a material byte.
  struct Face {
    std::uint16_t i0, i1, i2;
    float uv[6];
    std::uint8_t material;
  };
  float radius = 0;
  std::vector<Vec3> vertices;
  std::vector<Face> faces;

  // Writes raw host-order values with no padding. The 16-bit vertex and face counts and the float
  // radius come first, then 12 bytes per vertex, then 31 per face (three indices, 24 bytes of
  // texture coordinates and the material).
  std::string bytes() const {
    std::string out;
    auto put = [&](const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); };
    // The counts are cut to 16 bits, so a list of 65536 entries would be written as 0.
    const std::uint16_t nv = static_cast<std::uint16_t>(vertices.size()), nf = static_cast<std::uint16_t>(faces.size());
    put(&nv, 2), put(&nf, 2), put(&radius, 4);
    for (const Vec3& v : vertices) put(&v.x, 4), put(&v.y, 4), put(&v.z, 4);
    for (const Face& f : faces) put(&f.i0, 2), put(&f.i1, 2), put(&f.i2, 2), put(f.uv, 24), put(&f.material, 1);
    return out;
  }
  // Throws so that a refused layout fails the test instead of leaving it with an empty model.
  Model parsed() const {
    const std::string b = bytes();
    auto m = parse_model({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
    if (!m) throw std::runtime_error("model refused");
    return *m;
  }
};

// A w × h square at z = 0 facing the camera (−z), two faces of material 0, texture
// coordinates 0..scale.
inline ModelFile square(float w, float h, float scale = 1) {
  ModelFile s;
  // Half the diagonal plus one: a 4 × 4 square gives √32 / 2 + 1 ≈ 3.83.
  s.radius = std::sqrt(w * w + h * h) / 2 + 1;
  s.vertices = {{-w / 2, h / 2, 0}, {w / 2, h / 2, 0}, {w / 2, -h / 2, 0}, {-w / 2, -h / 2, 0}};
  s.faces = {{0, 1, 2, {0, 0, scale, 0, scale, scale}, 0}, {0, 2, 3, {0, 0, scale, scale, 0, scale}, 0}};
  return s;
}

// A float's bit pattern, for comparing with words kept in script memory.
inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

class P3dTest : public ::testing::Test {
 protected:
  // Resets every piece of shared state before each test. The address space comes first because
  // call and scratch allocate from it.
  void SetUp() override {
    vm::init_address_space();
    platform::configure_reporter({.error_level = 0});
    platform::configure_row_workers(1);
    graphics::clear_plane_table();
    p3d::reset();
    files::FileOptions plain_and_archived;
    plain_and_archived.file_system = 3;
    files::configure(plain_and_archived);
  }
  // Frees every block handed out by scratch and puts the workers, reporter and file options back
  // to their defaults.
  void TearDown() override {
    p3d::reset();
    graphics::clear_plane_table();
    for (std::uint32_t b : blocks_) vm::free(b);
    platform::configure_row_workers(0);
    platform::configure_reporter({});
    files::configure({});
  }

  // Stores the words one after another, 4 bytes each, in a fresh block (two words make a 12-byte
  // block). The extra 4 bytes keep the block non-empty when there are no words.
  std::uint32_t call(vm::BuiltinHandler handler, const std::vector<std::uint32_t>& words = {}) {
    const std::uint32_t block = scratch(static_cast<std::uint32_t>(4 * words.size() + 4));
    std::uint32_t at = block;
    for (std::uint32_t w : words) vm::store_word(at, w), at += 4;
    return handler(vm::Args(block));
  }
  std::uint32_t scratch(std::uint32_t size) {
    // Recorded so that TearDown frees it.
    blocks_.push_back(vm::alloc(size, true));
    return blocks_.back();
  }
  std::uint32_t bytes_arg(const void* data, std::uint32_t size) {
    const std::uint32_t a = scratch(size);
    std::memcpy(vm::ptr(a), data, size);
    return a;
  }
  std::uint32_t vec(float x, float y, float z) {
    const float v[3] = {x, y, z};
    return bytes_arg(v, sizeof v);
  }
  // The size includes the terminating NUL.
  std::uint32_t string_arg(const std::string& s) { return bytes_arg(s.c_str(), static_cast<std::uint32_t>(s.size() + 1)); }
  // 13 bytes: three float colour channels, then a type byte.
  std::uint32_t light_record(float r, float g, float b, std::uint8_t type) {
    std::uint8_t rec[13];
    const float c[3] = {r, g, b};
    std::memcpy(rec, c, 12);
    rec[12] = type;
    return bytes_arg(rec, sizeof rec);
  }
  // 9 bytes: a 32-bit colour, a 32-bit texture address, then a type byte.
  std::uint32_t material_record(std::uint32_t colour, std::uint32_t texture, std::uint8_t type) {
    std::uint8_t rec[9];
    std::memcpy(rec, &colour, 4);
    std::memcpy(rec + 4, &texture, 4);
    rec[8] = type;
    return bytes_arg(rec, sizeof rec);
  }
  // Installs a new plane in the slot and returns the table's own plane. Throws when the slot holds
  // none.
  static Plane& make(int slot, int width, int height, int bpp) {
    graphics::set_plane(slot, graphics::create_plane(width, height, bpp));
    Plane* p = graphics::plane(slot);
    if (!p) throw std::runtime_error("no plane");
    return *p;
  }
  // Copies bpp / 8 bytes into the low bytes of a zeroed word, so an 8-bit pixel gives 0..255.
  static std::uint32_t pixel(const Plane& p, int x, int y) {
    std::uint32_t v = 0;
    std::memcpy(&v, graphics::pixel_address(p, x, y), static_cast<std::size_t>(p.bpp / 8));
    return v;
  }

  std::vector<std::uint32_t> blocks_;
};

}  // namespace vorane::p3d::testing
