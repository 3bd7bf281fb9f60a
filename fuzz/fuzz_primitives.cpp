// Random drawing calls on small planes of every depth. The input builds three planes, then
// each record is one call (gclear, gfill, gline, gpoly, getpixel, gclip, ginfo, HSV) with
// arguments drawn from edge values (0, ±1, INT_MIN, INT_MAX, the plane's sides) or taken raw.
// After every call: the bytes around each plane's pixel memory and its header and colour table
// are unchanged, and clears, fills and polygons changed nothing outside the clip rectangle.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "graphics/graphics.h"
#include "platform/platform.h"

namespace {

using namespace vorane;

using fuzzing::check;
using fuzzing::Input;

constexpr int kPlanes = 3;
constexpr std::uint8_t kCanary = 0xA5;

struct Guarded {
  graphics::Plane* plane;
  std::vector<std::uint8_t> header;  // header and colour table as made
};

std::vector<std::uint8_t> header_bytes(const graphics::Plane& p) {
  const auto* h = reinterpret_cast<const std::uint8_t*>(p.header);
  return {h, h + 40 + 4 * p.colour_count};
}

// The lead before the pixels and the tail after height × pitch keep their canaries.
void fill_canaries(const graphics::Plane& p) {
  std::uint8_t* block = vm::ptr<std::uint8_t>(p.pixel_block);
  const std::uint8_t* end = p.bits + static_cast<std::size_t>(p.pitch) * static_cast<std::size_t>(p.height);
  std::memset(block, kCanary, static_cast<std::size_t>(p.bits - block));
  std::memset(const_cast<std::uint8_t*>(end), kCanary, static_cast<std::size_t>(block + vm::block_size(p.pixel_block) - end));
}
void check_canaries(const Guarded& g) {
  const graphics::Plane& p = *g.plane;
  const std::uint8_t* block = vm::ptr<std::uint8_t>(p.pixel_block);
  const std::uint8_t* end = p.bits + static_cast<std::size_t>(p.pitch) * static_cast<std::size_t>(p.height);
  for (const std::uint8_t* b = block; b < p.bits; ++b) check(*b == kCanary);
  for (const std::uint8_t* b = end; b < block + vm::block_size(p.pixel_block); ++b) check(*b == kCanary);
  check(header_bytes(p) == g.header);
}

// Pixels outside the clip rectangle are as they were (whole bytes; 1- and 4-bit planes are
// never drawn into, so every byte of them is compared).
void check_outside_clip(const graphics::Plane& p, const std::vector<std::uint8_t>& before) {
  const graphics::Rect c = p.clip();
  for (std::int32_t y = 0; y < p.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(p.row(y) - p.bits);
    for (std::int32_t x = 0; x < p.width; ++x) {
      const bool inside = p.bpp >= 8 && x >= c.left && x < c.right && y >= c.top && y < c.bottom;
      if (inside) continue;
      const std::size_t first = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(p.bpp) / 8;
      const std::size_t bytes = p.bpp >= 8 ? static_cast<std::size_t>(p.bpp / 8) : 1;
      check(std::memcmp(p.bits + first, before.data() + first, bytes) == 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    vm::init_address_space();
    platform::configure_reporter({.error_level = 0});
    return true;
  }();
  (void)ready;
  Input in(data, size);
  platform::configure_row_workers(1 + in.byte() % 3);
  graphics::clear_plane_table();

  static const std::uint32_t args = vm::alloc(64, true);
  static const std::uint32_t block = vm::alloc(16 + 8 * 64, true);  // rectangle or points
  auto call = [&](vm::BuiltinHandler handler, std::initializer_list<std::uint32_t> words) {
    std::uint32_t offset = 0;
    for (std::uint32_t w : words) vm::store_word(args + 4 * offset++, w);
    return handler(vm::Args(args));
  };

  static constexpr int kDepths[] = {1, 4, 8, 16, 24, 32};
  Guarded planes[kPlanes];
  for (int i = 0; i < kPlanes; ++i) {
    const std::uint32_t width = 1 + in.byte() % 40, height = 1 + in.byte() % 24;
    const std::uint32_t depth = static_cast<std::uint32_t>(kDepths[in.byte() % 6]);
    check(call(graphics::bi_galloc, {static_cast<std::uint32_t>(i), width, height, depth}) == 1);
    graphics::Plane* p = graphics::plane(i);
    for (std::int32_t y = 0; y < p->height; ++y)
      for (std::int32_t x = 0; x < p->pitch; ++x) p->row(y)[x] = in.byte();
    fill_canaries(*p);
    planes[i] = {p, header_bytes(*p)};
  }

  while (!in.empty()) {
    const std::uint8_t op = in.byte();
    // Slot 3 is empty: calls on it must fail.
    const std::int32_t slot = static_cast<std::int32_t>(in.byte() % (kPlanes + 1));
    graphics::Plane* p = slot < kPlanes ? planes[slot].plane : nullptr;
    const std::int32_t w = p ? p->width : 8, h = p ? p->height : 8;
    std::vector<std::uint8_t> before;
    if (p) before.assign(p->bits, p->bits + static_cast<std::size_t>(p->pitch) * static_cast<std::size_t>(p->height));
    bool clipped = false;
    std::uint32_t result = 0;
    auto s = static_cast<std::uint32_t>(slot);
    switch (op % 9) {
      case 0: {
        const std::int32_t r[4] = {in.value(w), in.value(h), in.value(w), in.value(h)};
        std::memcpy(vm::ptr(block), r, sizeof r);
        result = call(graphics::bi_gclear, {s, in.byte() & 1 ? block : 0u, in.word()});
        clipped = true;
        break;
      }
      case 1: {
        const std::int32_t x = in.value(w), y = in.value(h), cw = in.value(w), ch = in.value(h);
        result = call(graphics::bi_gfill, {s, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                           static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch), in.word()});
        clipped = true;
        break;
      }
      case 2: {
        const std::int32_t x1 = in.value(w), y1 = in.value(h), x2 = in.value(w), y2 = in.value(h);
        result = call(graphics::bi_gline, {s, static_cast<std::uint32_t>(x1), static_cast<std::uint32_t>(y1),
                                           static_cast<std::uint32_t>(x2), static_cast<std::uint32_t>(y2), in.word()});
        break;
      }
      case 3: {
        const std::uint32_t count = in.byte() % 65;
        for (std::uint32_t k = 0; k < count; ++k) {
          const std::int32_t xy[2] = {in.value(w), in.value(h)};
          std::memcpy(vm::ptr(block + 8 * k), xy, 8);
        }
        result = call(graphics::bi_gpoly, {s, block, count, in.word()});
        check(result == (p && count >= 3 ? 1u : 0u));
        clipped = true;
        break;
      }
      case 4:
        result = call(graphics::bi_getpixel, {s, static_cast<std::uint32_t>(in.value(w)), static_cast<std::uint32_t>(in.value(h))});
        check(result <= 0xFFFFFF);
        break;
      case 5: {
        const std::int32_t r[4] = {in.value(w), in.value(h), in.value(w), in.value(h)};
        std::memcpy(vm::ptr(block), r, sizeof r);
        result = call(graphics::bi_gclip, {s, in.byte() & 1 ? block : 0u});
        if (p) {
          const graphics::Rect c = p->record->clip;
          check(c.left >= 0 && c.top >= 0 && c.right <= p->width && c.bottom <= p->height);
        }
        break;
      }
      case 6:
        result = call(graphics::bi_ginfo, {s, block});
        break;
      case 7: {
        const std::uint32_t v = in.word();
        check(graphics::hsv_to_rgb(v) <= 0xFFFFFF);
        check((graphics::rgb_to_hsv(v) >> 16) < 2048);
        break;
      }
      default: {
        // A script scribbling over a header must not widen what the engine writes.
        if (p) std::memset(p->header, in.byte(), 40);
        planes[slot % kPlanes].header = planes[slot % kPlanes].plane ? header_bytes(*planes[slot % kPlanes].plane)
                                                                      : planes[slot % kPlanes].header;
        break;
      }
    }
    if (!p) check(result == 0 || op % 9 >= 5);
    if (p && clipped) check_outside_clip(*p, before);
    for (const Guarded& g : planes) check_canaries(g);
  }
  graphics::clear_plane_table();
  return 0;
}
