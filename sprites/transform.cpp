// Where a sprite lands: anchors and world values down the parent chain, then the destination
// rectangle and the bounding box. Positions are 16.16; angles index the 2048-entry sine table;
// products are taken at fixed widths and wrap as the scripts' integers do: 64 bits for a
// child's offset and the centre, 32 bits elsewhere, unsigned for the sizes.
#include <vector>

#include "runtime/runtime.h"
#include "sprites/state.h"

namespace vorane::sprites {
namespace {

detail::State& state = detail::g_state;

std::int32_t wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
std::int32_t add(std::int32_t a, std::int32_t b) { return wrap(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)); }
std::int32_t sub(std::int32_t a, std::int32_t b) { return wrap(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)); }
std::int32_t mul(std::int32_t a, std::int32_t b) { return wrap(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)); }
// a × b in 64 bits (wrapping) shifted right arithmetically, kept in 32 bits.
std::int32_t mul64_shift(std::int64_t a, std::int64_t b, int shift) {
  const auto product = static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
  return wrap(static_cast<std::uint32_t>(static_cast<std::uint64_t>(product >> shift)));
}

// x >> shift in pixels; the shift is taken modulo 32 (a scribbled one stays defined).
std::int32_t pixels(std::int32_t v, std::uint8_t shift) { return v >> (shift & 31); }

struct Vector {
  std::int32_t x, y;
};
// (u·cos + v·sin, −u·sin + v·cos) with 32-bit products.
Vector rotate(std::int32_t u, std::int32_t v, std::int32_t angle) {
  const std::int32_t s = runtime::sine(angle), c = runtime::cosine(angle);
  return {add(mul(u, c), mul(v, s)), add(sub(0, mul(u, s)), mul(v, c))};
}

struct World {
  Vector anchor;  // 16.16
  std::int32_t scale_x, scale_y;
  std::int16_t angle;
};

// The anchor and world values of a sprite from its parent's (none for a root); written into
// the record's world fields.
World world_of(int sprite, const World* parent) {
  SpriteRecord& r = detail::record(sprite);
  const std::int32_t px = pixels(r.x, r.shift), py = pixels(r.y, r.shift);
  World w;
  if (!parent) {
    const int layer = state.sprites[static_cast<std::size_t>(sprite)].layer;
    w.anchor = {wrap(static_cast<std::uint32_t>(sub(px, state.origin_x[static_cast<std::size_t>(layer)])) << 16),
                wrap(static_cast<std::uint32_t>(sub(py, state.origin_y[static_cast<std::size_t>(layer)])) << 16)};
    w.scale_x = r.scale_x;
    w.scale_y = r.scale_y;
    w.angle = r.angle;
  } else {
    const std::int32_t u = mul64_shift(px, parent->scale_x, 16), v = mul64_shift(py, parent->scale_y, 16);
    const Vector offset = rotate(u, v, parent->angle);
    w.anchor = {add(parent->anchor.x, offset.x), add(parent->anchor.y, offset.y)};
    w.scale_x = wrap(static_cast<std::uint32_t>(
        (std::uint64_t{static_cast<std::uint32_t>(parent->scale_x)} * static_cast<std::uint32_t>(r.scale_x)) >> 16));
    w.scale_y = wrap(static_cast<std::uint32_t>(
        (std::uint64_t{static_cast<std::uint32_t>(parent->scale_y)} * static_cast<std::uint32_t>(r.scale_y)) >> 16));
    w.angle = static_cast<std::int16_t>(static_cast<std::uint16_t>(parent->angle) + static_cast<std::uint16_t>(r.angle));
  }
  r.world_scale_x = w.scale_x;
  r.world_scale_y = w.scale_y;
  r.world_angle = w.angle;
  return w;
}

// Truncated toward zero, as C halves a signed size.
std::int32_t half(std::int32_t v) { return v / 2; }

}  // namespace

Placement place(int sprite) {
  // The chain from the root down, walked without recursion.
  thread_local std::vector<int> chain;
  chain.clear();
  for (int at = sprite; at != detail::kNone; at = state.sprites[static_cast<std::size_t>(at)].parent) chain.push_back(at);
  World world = world_of(chain.back(), nullptr);
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) world = world_of(*it, &world);

  const SpriteRecord& r = detail::record(sprite);
  const std::int32_t w = sub(r.src.right, r.src.left), h = sub(r.src.bottom, r.src.top);
  const Vector centre_offset = rotate(mul64_shift(std::int64_t{w} - 2 * std::int64_t{r.pivot_x}, world.scale_x, 17),
                                      mul64_shift(std::int64_t{h} - 2 * std::int64_t{r.pivot_y}, world.scale_y, 17), world.angle);
  const std::int32_t cx = add(world.anchor.x, centre_offset.x) >> 16;
  const std::int32_t cy = add(world.anchor.y, centre_offset.y) >> 16;
  const auto sw = static_cast<std::int32_t>(static_cast<std::uint32_t>(mul(w, world.scale_x)) >> 16);
  const auto sh = static_cast<std::int32_t>(static_cast<std::uint32_t>(mul(h, world.scale_y)) >> 16);
  Placement p;
  const std::int32_t left = sub(cx, half(sw)), top = sub(cy, half(sh));
  p.dest = {left, top, add(left, sw), add(top, sh)};
  p.bound = p.dest;
  if (world.angle & 0x7FF) {
    const std::int32_t s = runtime::sine(world.angle), c = runtime::cosine(world.angle);
    auto magnitude = [](std::int32_t v) { return v < 0 ? sub(0, v) : v; };
    const std::int32_t bw = add(add(magnitude(mul(c, sw)), magnitude(mul(s, sh))), 0x8000) >> 16;
    const std::int32_t bh = add(add(magnitude(mul(s, sw)), magnitude(mul(c, sh))), 0x8000) >> 16;
    const std::int32_t bl = sub(cx, half(bw)), bt = sub(cy, half(bh));
    p.bound = {bl, bt, add(bl, bw), add(bt, bh)};
  }
  return p;
}

}  // namespace vorane::sprites
