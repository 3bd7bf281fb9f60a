// The render state and the twelve p3d_ built-ins. What the engine trusts stays host-side: the
// models' arrays, the target (checked to still be the plane p3d_init chose before every use)
// and the depth buffer. Scripts see only the 512 model records, 16 bytes each in one
// zero-filled block, which mirror the host table and are never read back. Handlers run under
// the built-in lock.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "files/files.h"
#include "p3d/p3d.h"
#include "platform/platform.h"

namespace vorane::p3d {
namespace {

struct Target {
  std::int32_t slot = -1;
  const Plane* plane = nullptr;  // compared, never followed without a fresh table lookup
  std::uint32_t pixel_block = 0;
  std::int32_t width = 0, height = 0, bpp = 0;
};

struct State {
  Scene scene;
  std::array<std::optional<Model>, kModelRecords> models;
  std::uint32_t record_block = 0;
  std::optional<Target> target;
  std::vector<std::int32_t> depth;
};

State& state() {
  static State s;
  return s;
}

// The target plane, when the slot still holds the plane p3d_init chose (the same pixels and
// geometry); null with no target, after uninit, or once the slot was freed or re-allocated.
Plane* live_target() {
  const auto& t = state().target;
  if (!t) return nullptr;
  Plane* p = graphics::plane(t->slot);
  if (!p || p != t->plane || p->pixel_block != t->pixel_block || p->width != t->width || p->height != t->height ||
      p->bpp != t->bpp)
    return nullptr;
  return p;
}

std::optional<Vec3> read_vector(std::uint32_t address) {
  float v[3];
  if (!vm::read_bytes(address, v, sizeof v)) return std::nullopt;
  return Vec3{v[0], v[1], v[2]};
}

void write_record(std::size_t index) {
  State& s = state();
  ModelRecord r{};
  if (const auto& m = s.models[index]) {
    r = {1, m->radius, static_cast<std::uint32_t>(m->vertices.size()), static_cast<std::uint32_t>(m->faces.size())};
  }
  vm::write_bytes(s.record_block + static_cast<std::uint32_t>(index * sizeof(ModelRecord)), &r, sizeof r);
}

const Plane* plane_at_address(void*, std::uint32_t address) {
  if (address == 0) return nullptr;
  for (int i = 0; i < graphics::kPlaneSlots; ++i)
    if (const Plane* p = graphics::plane(i); p && p->record_block == address) return p;
  return nullptr;
}

}  // namespace

Scene& scene() { return state().scene; }

Model* model_at(std::uint32_t handle) {
  State& s = state();
  if (s.record_block == 0 || handle < s.record_block) return nullptr;
  const std::uint32_t offset = handle - s.record_block;
  if (offset % sizeof(ModelRecord) != 0 || offset / sizeof(ModelRecord) >= kModelRecords) return nullptr;
  auto& m = s.models[offset / sizeof(ModelRecord)];
  return m ? &*m : nullptr;
}

namespace {

// p3d_uninit: the models (their records read as free; the block stays, so handles keep their
// addresses), the target and the depth buffer go.
void uninit() {
  State& s = state();
  for (std::size_t i = 0; i < kModelRecords; ++i) {
    if (!s.models[i]) continue;
    s.models[i].reset();
    write_record(i);
  }
  s.target.reset();
  s.depth = {};
  s.scene.vertices = {};
  s.scene.triangles = {};
}

}  // namespace

void release() {
  State& s = state();
  uninit();
  if (s.record_block) vm::free(s.record_block);
  s.record_block = 0;
}

void reset() {
  release();
  state().scene = Scene{};
}

std::uint32_t bi_p3d_tex(vm::Args args) {
  const Plane* p = graphics::plane(args.i(0));
  return p ? p->record_block : 0;
}

std::uint32_t bi_p3d_init(vm::Args args) {
  State& s = state();
  uninit();
  clear_lists(s.scene);  // what was collected was projected for the old target
  const std::int32_t slot = args.i(0);
  Plane* p = graphics::plane(slot);
  if (!p || (p->bpp != 8 && p->bpp != 16 && p->bpp != 24 && p->bpp != 32)) return 0;
  try {
    s.depth.assign(static_cast<std::size_t>(p->width) * static_cast<std::size_t>(p->height), 0);
  } catch (const std::bad_alloc&) {
    s.depth = {};
    return 0;
  }
  s.target = Target{slot, p, p->pixel_block, p->width, p->height, p->bpp};
  s.scene.width = p->width;
  s.scene.height = p->height;
  s.scene.focal = args.f(1);
  s.scene.near_distance = args.f(2);
  return 1;
}

std::uint32_t bi_p3d_uninit(vm::Args) {
  uninit();
  return 1;
}

std::uint32_t bi_p3d_load(vm::Args args) {
  State& s = state();
  const auto name = vm::read_string(args.u(0));
  if (!name) return 0;
  std::size_t index = 0;
  while (index < kModelRecords && s.models[index]) ++index;
  if (index == kModelRecords) return 0;
  const auto bytes = files::read_whole_file_bytes(*name, model_file_size(0xFFFF, 0xFFFF));
  if (!bytes) return 0;
  auto model = parse_model(*bytes);
  if (!model) return 0;
  if (s.record_block == 0) {
    s.record_block = vm::alloc(kModelRecords * sizeof(ModelRecord), true);
    if (s.record_block == 0) return 0;
  }
  s.models[index] = std::move(*model);
  write_record(index);
  return s.record_block + static_cast<std::uint32_t>(index * sizeof(ModelRecord));
}

std::uint32_t bi_p3d_free(vm::Args args) {
  State& s = state();
  if (!model_at(args.u(0))) return 0;
  const std::size_t index = (args.u(0) - s.record_block) / sizeof(ModelRecord);
  s.models[index].reset();
  write_record(index);
  return 1;
}

std::uint32_t bi_p3d_clear(vm::Args) {
  State& s = state();
  // Rows of the depth buffer on the row workers: a whole screen's worth is megabytes.
  const std::size_t count = s.depth.size();
  constexpr std::size_t kStride = 4096;  // values per row of the split
  platform::run_rows(static_cast<int>((count + kStride - 1) / kStride), 64, [&](int first, int end) {
    const std::size_t from = std::size_t(first) * kStride, to = std::min(count, std::size_t(end) * kStride);
    std::fill(s.depth.begin() + static_cast<std::ptrdiff_t>(from), s.depth.begin() + static_cast<std::ptrdiff_t>(to), 0);
  });
  clear_lists(s.scene);
  return 1;
}

std::uint32_t bi_p3d_view(vm::Args args) {
  const auto position = read_vector(args.u(0)), rotation = read_vector(args.u(1));
  if (!position || !rotation) return 0;
  set_camera(state().scene, *position, *rotation);
  return 1;
}

std::uint32_t bi_p3d_env(vm::Args args) {
  state().scene.ambient = {args.f(0), args.f(1), args.f(2)};
  return 1;
}

std::uint32_t bi_p3d_light(vm::Args args) {
  std::uint8_t record[13];  // red, green, blue (f32), type (u8); unpadded
  if (!vm::read_bytes(args.u(0), record, sizeof record)) return 0;
  float colour[3];
  std::memcpy(colour, record, sizeof colour);
  add_light(state().scene, record[12], {colour[0], colour[1], colour[2]}, args.f(1), args.f(2), args.f(3));
  return 1;
}

std::uint32_t bi_p3d_material(vm::Args args) {
  Model* model = model_at(args.u(0));
  std::uint8_t record[9];  // colour (i32), texture (i32), type (u8); unpadded
  if (!model || !vm::read_bytes(args.u(2), record, sizeof record)) return 0;
  std::uint32_t colour, texture;
  std::memcpy(&colour, record, 4);
  std::memcpy(&texture, record + 4, 4);
  set_material(*model, args.i(1), colour, texture, record[8]);
  return 1;
}

std::uint32_t bi_p3d_setobj(vm::Args args) {
  const Model* model = model_at(args.u(0));
  const auto position = read_vector(args.u(1)), rotation = read_vector(args.u(2));
  if (!model || !position || !rotation || !live_target()) return 0;
  add_object(state().scene, *model, *position, *rotation);
  return 1;
}

std::uint32_t bi_p3d_render(vm::Args) {
  State& s = state();
  Plane* target = live_target();
  if (!target) return 0;
  render_with(s.scene, *target, s.depth.data(), plane_at_address, nullptr);
  return 1;
}

}  // namespace vorane::p3d
