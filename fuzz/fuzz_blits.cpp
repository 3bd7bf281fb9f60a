// Random blits between small planes of every depth. The input builds four planes (one may be
// attached to another as its mask), then each record is one gcopy, gblit or gblita with
// rectangles drawn from edge values (0, ±1, INT_MIN, INT_MAX, the plane's sides) or taken raw,
// a random blend record and angle, color_mapping on or off. After every call the bytes around
// each plane's pixel memory, its header and colour table are unchanged, and nothing outside
// the destination's clip rectangle changed.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_planes.h"
#include "graphics/graphics.h"
#include "platform/platform.h"

namespace {

using namespace vorane;

using namespace fuzzing;

constexpr int kPlanes = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    vm::init_address_space();
    platform::configure_reporter({.error_level = 0});
    graphics::reset_palettes();
    graphics::build_inverse_colour_map(graphics::display_palette());
    return graphics::build_blend_tables();
  }();
  check(ready);
  Input in(data, size);
  platform::configure_row_workers(1 + in.byte() % 3);
  graphics::clear_plane_table();

  static const std::uint32_t args = vm::alloc(64, true);
  static const std::uint32_t block = vm::alloc(64, true);  // two rectangles and a blend record
  auto call = [&](vm::BuiltinHandler handler, std::initializer_list<std::uint32_t> words) {
    std::uint32_t offset = 0;
    for (std::uint32_t w : words) vm::store_word(args + 4 * offset++, w);
    return handler(vm::Args(args));
  };

  static constexpr int kDepths[] = {1, 4, 8, 16, 24, 32};
  graphics::Plane* planes[kPlanes];
  std::vector<std::uint8_t> headers[kPlanes];
  for (int i = 0; i < kPlanes; ++i) {
    const std::uint32_t width = 1 + in.byte() % 40, height = 1 + in.byte() % 24;
    const std::uint32_t depth = static_cast<std::uint32_t>(kDepths[in.byte() % 6]);
    check(call(graphics::bi_galloc, {static_cast<std::uint32_t>(i), width, height, depth}) == 1);
    graphics::Plane* p = graphics::plane(i);
    for (std::int32_t k = 0; k < p->pitch * p->height; ++k) p->bits[k] = in.byte();
    const std::int32_t c[4] = {in.value(p->width), in.value(p->height), in.value(p->width), in.value(p->height)};
    std::memcpy(vm::ptr(block), c, 16);
    call(graphics::bi_gclip, {static_cast<std::uint32_t>(i), in.byte() & 1 ? block : 0u});
    fill_canaries(*p);
    planes[i] = p;
    headers[i] = header_bytes(*p);
  }
  call(graphics::bi_gattach, {static_cast<std::uint32_t>(in.byte() % kPlanes), static_cast<std::uint32_t>(in.byte() % (kPlanes + 1))});

  while (!in.empty()) {
    const std::uint8_t op = in.byte();
    const auto d = static_cast<std::uint32_t>(in.byte() % (kPlanes + 1)), s = static_cast<std::uint32_t>(in.byte() % kPlanes);  // slot 4 is empty
    graphics::Plane* dp = d < kPlanes ? planes[d] : nullptr;
    const std::int32_t dw = dp ? dp->width : 8, dh = dp ? dp->height : 8, sw = planes[s]->width, sh = planes[s]->height;
    std::vector<std::uint8_t> before;
    if (dp) before.assign(dp->bits, dp->bits + static_cast<std::size_t>(dp->pitch) * static_cast<std::size_t>(dp->height));
    const std::int32_t rects[8] = {in.value(dw), in.value(dh), in.value(dw), in.value(dh),
                                   in.value(sw), in.value(sh), in.value(sw), in.value(sh)};
    std::memcpy(vm::ptr(block), rects, sizeof rects);
    const std::uint8_t record[12] = {static_cast<std::uint8_t>(in.byte() % 40), in.byte(), in.byte(), in.byte(),
                                     in.byte(), in.byte(), in.byte(), in.byte(), in.byte(), in.byte(), in.byte(), in.byte()};
    std::memcpy(vm::ptr(block + 32), record, sizeof record);
    const std::uint8_t flags = in.byte();
    graphics::set_color_mapping(flags & 1);
    const std::uint32_t blend = flags & 2 ? block + 32 : 0u;
    const std::uint32_t r0 = flags & 4 ? block : 0u, r1 = flags & 8 ? block + 16 : 0u;
    std::uint32_t result = 0;
    switch (op % 3) {
      case 0:
        result = call(graphics::bi_gcopy, {d, static_cast<std::uint32_t>(rects[0]), static_cast<std::uint32_t>(rects[1]), s, r1, blend});
        break;
      case 1:
        result = call(graphics::bi_gblit, {d, r0, s, r1, blend, in.word()});
        break;
      default:
        result = call(graphics::bi_gblita, {d, r0, s, r1, blend, in.word()});
        break;
    }
    check(result <= 1);
    if (!dp) check(result == 0);
    for (int i = 0; i < kPlanes; ++i) check_canaries(*planes[i], headers[i]);
    if (dp) check_outside_clip(*dp, before);
  }
  graphics::set_color_mapping(0);
  return 0;
}
