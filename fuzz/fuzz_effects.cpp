// Random calls of the plane filters and the effect objects on small planes of every depth.
// The input builds four planes, then each record is one call of the 23 built-ins (or a plane
// freed or replaced) with arguments drawn from edge values (0, ±1, INT_MIN, INT_MAX, the
// planes' sides) or taken raw: rectangles, quads, positions, angles, zooms, amounts, blocks,
// radii, depths, effect slots, grid contents. After every call the bytes around each plane's
// pixel memory and its header are unchanged, planes the call does not draw into are
// unchanged, the filters that keep to the clip rectangle changed nothing outside it, and the
// bytes after the ef_info record are untouched.
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/effects.h"
#include "fuzz_input.h"
#include "fuzz_planes.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace {

using namespace vorane;

using namespace fuzzing;

constexpr int kPlanes = 4;
constexpr int kDepths[] = {1, 4, 8, 16, 24, 32};

std::vector<std::uint8_t> pixels(const graphics::Plane* p) {
  if (!p) return {};
  return {p->bits, p->bits + static_cast<std::size_t>(p->pitch) * static_cast<std::size_t>(p->height)};
}

struct Planes {
  graphics::Plane* plane[kPlanes] = {};
  std::vector<std::uint8_t> header[kPlanes];

  void make(int slot, Input& in, std::uint32_t clip_block) {
    const std::int32_t width = 1 + in.byte() % 40, height = 1 + in.byte() % 24;
    graphics::set_plane(slot, graphics::create_plane(width, height, kDepths[in.byte() % 6]));
    graphics::Plane* p = graphics::plane(slot);
    check(p != nullptr);
    for (std::int32_t k = 0; k < p->pitch * p->height; ++k) p->bits[k] = in.byte();
    if (in.byte() & 1) {
      const std::int32_t c[4] = {in.value(width), in.value(height), in.value(width), in.value(height)};
      std::memcpy(vm::ptr(clip_block), c, sizeof c);
      std::memcpy(&p->record->clip, c, sizeof c);
    }
    fill_canaries(*p);
    plane[slot] = p;
    header[slot] = header_bytes(*p);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    vm::init_address_space();
    runtime::build_angle_tables();
    platform::configure_reporter({.error_level = 0});
    graphics::reset_palettes();
    return true;
  }();
  check(ready);
  Input in(data, size);
  platform::configure_row_workers(1 + in.byte() % 3);
  graphics::clear_plane_table();
  effects::reset();

  static const std::uint32_t args = vm::alloc(64, true);
  static const std::uint32_t block = vm::alloc(64, true);  // two rectangles, or a quad
  static const std::uint32_t info = vm::alloc(32, true);   // ef_info's three words, then canaries
  auto call = [&](vm::BuiltinHandler handler, std::initializer_list<std::uint32_t> words) {
    std::uint32_t offset = 0;
    for (std::uint32_t w : words) vm::store_word(args + 4 * offset++, w);
    return handler(vm::Args(args));
  };

  Planes planes;
  for (int i = 0; i < kPlanes; ++i) planes.make(i, in, block);
  std::memset(vm::ptr(info), kCanary, 32);

  while (!in.empty()) {
    const std::uint8_t op = in.byte() % 25;
    const auto d = static_cast<std::uint32_t>(in.byte() % (kPlanes + 1));  // slot 4 is empty
    const auto s = static_cast<std::uint32_t>(in.byte() % (kPlanes + 1));
    graphics::Plane* dp = d < kPlanes ? planes.plane[d] : nullptr;
    graphics::Plane* sp = s < kPlanes ? planes.plane[s] : nullptr;
    const std::int32_t dw = dp ? dp->width : 8, dh = dp ? dp->height : 8;
    const std::int32_t sw = sp ? sp->width : 8, sh = sp ? sp->height : 8;
    const std::int32_t words[8] = {in.value(dw), in.value(dh), in.value(dw), in.value(dh),
                                   in.value(sw), in.value(sh), in.value(sw), in.value(sh)};
    std::memcpy(vm::ptr(block), words, sizeof words);
    const std::uint8_t flags = in.byte();
    const std::uint32_t r0 = flags & 1 ? block : 0u, r1 = flags & 2 ? block + 16 : 0u;
    const auto v = [&](std::int32_t side) { return static_cast<std::uint32_t>(in.value(side)); };
    const std::uint32_t slot = v(8);
    std::vector<std::uint8_t> before[kPlanes];
    for (int i = 0; i < kPlanes; ++i) before[i] = pixels(planes.plane[i]);
    std::uint32_t result = 0;
    bool keeps_to_clip = true;  // the call writes only inside the destination's clip rectangle
    switch (op) {
      case 0: result = call(effects::bi_freemap, {d, flags & 4 ? block : 0u, s, r1, v(0x1000000)}); keeps_to_clip = false; break;
      case 1: result = call(effects::bi_rotate, {d, r0, s, r1, v(2048), v(0x1000000)}); keeps_to_clip = false; break;
      case 2: result = call(effects::bi_smooth, {d, r0, s, r1, v(0x1000000)}); break;
      case 3: result = call(effects::bi_tiled, {d, r0, s, r1, v(2048), v(0x10000)}); break;
      case 4: result = call(effects::bi_scroll, {d, r0, v(dw), v(dh)}); break;
      case 5: result = call(effects::bi_noise, {d, r0, v(256)}); break;
      case 6: result = call(effects::bi_slice, {d, r0, v(256)}); break;
      case 7: result = call(effects::bi_gradation, {d, v(dw), v(dh), s, r1}); break;
      case 8: result = call(effects::bi_mosaic, {d, v(dw), v(dh), s, r1, v(8), v(8)}); break;
      case 9: result = call(effects::bi_monotone, {d, r0, in.word(), in.word()}); break;
      case 10: result = call(effects::bi_blur, {d, v(dw), v(dh), s, r1, v(127)}); break;
      case 11: result = call(effects::bi_fire, {d, r0}); break;
      case 12: {
        result = call(effects::bi_ef_init, {slot, d, r0, s, r1});
        keeps_to_clip = false;
        if (result) {  // random grid contents
          const auto* record = vm::ptr<effects::EffectRecord>(result);
          const std::uint32_t points = static_cast<std::uint32_t>((record->rows + 1) * (record->columns + 1));
          for (std::uint32_t k = 0; k < 2 * points && !in.empty(); ++k)
            vm::store_word(record->grid + 4 * k, static_cast<std::uint32_t>(in.value(2048 << 8)));
          result = 1;
        }
        break;
      }
      case 13: result = call(effects::bi_ef_free, {slot}); break;
      case 14: result = call(effects::bi_ef_copy, {slot}); keeps_to_clip = false; break;
      case 15: result = call(effects::bi_ef_info, {slot, flags & 8 ? info : 0u}); break;
      case 16: result = call(effects::bi_ef_rotate, {slot, v(sw), v(sh), v(0x10000), v(2048)}); keeps_to_clip = false; break;
      case 17: result = call(effects::bi_ef_land, {slot, v(1000), v(2048), v(2048)}); keeps_to_clip = false; break;
      case 18: result = call(effects::bi_ef_ball, {slot, v(1000), v(2048), v(2048)}); keeps_to_clip = false; break;
      case 19: result = call(effects::bi_ef_whirl, {slot, v(100)}); keeps_to_clip = false; break;
      case 20: result = call(effects::bi_ef_raster, {slot, v(1000), v(100), v(1000)}); keeps_to_clip = false; break;
      case 21: result = call(effects::bi_ef_blob, {slot, v(dw), v(dh), v(64), v(1000)}); break;
      case 22: result = call(effects::bi_ef_water, {slot}); keeps_to_clip = false; break;
      case 23:  // a plane replaced
        if (d < kPlanes) planes.make(static_cast<int>(d), in, block + 32);
        continue;
      default:  // a plane freed
        if (d < kPlanes) graphics::set_plane(static_cast<int>(d), nullptr), planes.plane[d] = nullptr;
        continue;
    }
    check(result <= 1);
    for (std::uint32_t k = 12; k < 32; ++k) check(vm::ptr<std::uint8_t>(info)[k] == kCanary);
    for (int i = 0; i < kPlanes; ++i) {
      graphics::Plane* p = planes.plane[i];
      if (!p) continue;
      check_canaries(*p, planes.header[i]);
      // The effect objects draw into the planes they recorded; the filters into `d` only.
      if (op >= 12) continue;
      if (static_cast<std::uint32_t>(i) != d) check(pixels(p) == before[i]);
      else if (keeps_to_clip) check_outside_clip(*p, before[i]);
    }
  }
  effects::reset();
  return 0;
}
