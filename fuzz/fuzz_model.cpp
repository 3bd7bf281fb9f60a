// Model files into the loader, then drawn. The input is a 2-byte length, that many bytes of
// model file, then the scene: target depth and size, clip, focal length and near distance,
// ambient, lights, materials (every type, textures of any depth or none) and instances, each
// float an edge value (0, −1, NaN, ±∞, huge, tiny) or raw bits. Whatever the loader accepts
// is drawn; afterwards the bytes around the target's and texture's pixels are unchanged and
// nothing outside the target's clip rectangle moved.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_planes.h"
#include "graphics/graphics.h"
#include "p3d/p3d.h"
#include "platform/platform.h"

namespace {

using namespace vorane;
using namespace fuzzing;

float edge_float(Input& in) {
  switch (in.byte() % 12) {
    case 0: return 0.0f;
    case 1: return -1.0f;
    case 2: return std::numeric_limits<float>::quiet_NaN();
    case 3: return std::numeric_limits<float>::infinity();
    case 4: return -std::numeric_limits<float>::infinity();
    case 5: return 3e38f;
    case 6: return 1e-30f;
    case 7: return static_cast<float>(static_cast<std::int8_t>(in.byte())) / 16.0f;
    case 8: return static_cast<float>(in.byte()) * 4.0f;
    default: {
      const std::uint32_t bits = in.word();
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
  }
}
p3d::Vec3 edge_vector(Input& in) { return {edge_float(in), edge_float(in), edge_float(in)}; }

constexpr int kDepths[] = {8, 16, 24, 32};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    vm::init_address_space();
    platform::configure_reporter({.error_level = 0});
    return true;
  }();
  check(ready);
  if (size < 2) return 0;
  const std::size_t length = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
  // The loader gets exactly its bytes, in a block of their own, so a read past them is caught.
  std::vector<std::uint8_t> file(data + 2, data + 2 + length);
  auto model = p3d::parse_model(file);
  if (!model) return 0;
  Input in(data + 2 + length, size - 2 - length);
  platform::configure_row_workers(1 + in.byte() % 3);
  graphics::clear_plane_table();

  const int bpp = kDepths[in.byte() % 4];
  graphics::set_plane(1, graphics::create_plane(1 + in.byte() % 48, 1 + in.byte() % 48, bpp));
  graphics::set_plane(2, graphics::create_plane(1 + in.byte() % 9, 1 + in.byte() % 9, in.byte() % 4 ? bpp : kDepths[in.byte() % 4]));
  graphics::Plane* target = graphics::plane(1);
  graphics::Plane* texture = graphics::plane(2);
  check(target && texture);
  target->record->clip = {in.value(target->width), in.value(target->height), in.value(target->width),
                          in.value(target->height)};
  for (graphics::Plane* p : {target, texture}) {
    for (std::int64_t i = 0; i < std::int64_t{p->pitch} * p->height; ++i) p->bits[i] = in.byte();
    fill_canaries(*p);
  }
  const std::vector<std::uint8_t> target_header = header_bytes(*target), texture_header = header_bytes(*texture);
  const std::vector<std::uint8_t> before(target->bits, target->bits + std::size_t(target->pitch) * target->height);
  const std::vector<std::uint8_t> texture_before(texture->bits, texture->bits + std::size_t(texture->pitch) * texture->height);

  p3d::Scene scene;
  scene.width = target->width;
  scene.height = target->height;
  scene.focal = edge_float(in);
  scene.near_distance = edge_float(in);
  p3d::set_camera(scene, edge_vector(in), edge_vector(in));
  scene.ambient = edge_vector(in);
  for (int n = in.byte() % 4; n > 0; --n) {
    const p3d::Vec3 colour = edge_vector(in);
    p3d::add_light(scene, in.byte() % 3, colour, edge_float(in), edge_float(in), edge_float(in));
  }
  for (int n = in.byte() % 4; n > 0; --n) {
    const std::uint32_t which = in.byte() % 3;
    const std::uint32_t address = which == 0 ? 0 : which == 1 ? texture->record_block : target->record_block;
    p3d::set_material(*model, in.byte(), in.word(), address, in.byte() % 9);
  }
  for (int n = 1 + in.byte() % 3; n > 0; --n) {
    const p3d::Vec3 at = edge_vector(in), turn = edge_vector(in);
    p3d::add_object(scene, *model, at, turn);
  }
  std::vector<std::int32_t> depth(static_cast<std::size_t>(target->width) * target->height, 0);
  p3d::render(scene, *target, depth.data(), [&](std::uint32_t a) -> const graphics::Plane* {
    return a == texture->record_block ? texture : a == target->record_block ? target : nullptr;
  });
  check_canaries(*target, target_header);
  check_canaries(*texture, texture_header);
  check_outside_clip(*target, before);
  check(std::memcmp(texture->bits, texture_before.data(), texture_before.size()) == 0);
  graphics::clear_plane_table();
  return 0;
}
