// Hit rectangles in 32 groups, free-standing or following a sprite, and the searches: groups
// in ascending order, each from its oldest entry, the first match wins.
#include <cstring>

#include "sprites/state.h"

namespace vorane::sprites {
namespace {

detail::State& state = detail::g_state;
using detail::kNone;

// How far an entry's sprite moves its rectangle: ((x >> shift) − pivot, (y >> shift) − pivot)
// summed over the sprite and its ancestors, wrapping at 32 bits.
Rect placed_rect(int hit) {
  const HitEntry& e = detail::entry(hit);
  Rect r = e.rect;
  std::uint32_t dx = 0, dy = 0;
  for (int at = state.hits[static_cast<std::size_t>(hit)].sprite; at != kNone; at = state.sprites[static_cast<std::size_t>(at)].parent) {
    const SpriteRecord& s = detail::record(at);
    dx += static_cast<std::uint32_t>(s.x >> (s.shift & 31)) - static_cast<std::uint32_t>(s.pivot_x);
    dy += static_cast<std::uint32_t>(s.y >> (s.shift & 31)) - static_cast<std::uint32_t>(s.pivot_y);
  }
  auto move = [](std::int32_t v, std::uint32_t by) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + by); };
  return {move(r.left, dx), move(r.top, dy), move(r.right, dx), move(r.bottom, dy)};
}

// The first entry of the selected groups that takes part (mask not 0; a sprite's only while
// the sprite is shown) and matches, skipping `self`; its address or 0.
template <typename Match>
std::uint32_t search(std::uint32_t groups, int self, Match&& match) {
  for (int group = 0; group < kHitGroups; ++group) {
    if (!((groups >> group) & 1u)) continue;
    for (int hit = state.group_first[static_cast<std::size_t>(group)]; hit != kNone; hit = state.hits[static_cast<std::size_t>(hit)].next) {
      if (hit == self || detail::entry(hit).mask == 0) continue;
      const int sprite = state.hits[static_cast<std::size_t>(hit)].sprite;
      if (sprite != kNone && detail::record(sprite).state != 2) continue;
      if (match(placed_rect(hit))) return hit_address(hit);
    }
  }
  return 0;
}

}  // namespace

std::uint32_t bi_hit_init(vm::Args args) {
  const std::uint32_t groups = args.u(0);
  for (int group = 0; group < kHitGroups; ++group)
    if ((groups >> group) & 1u)
      while (state.group_first[static_cast<std::size_t>(group)] != kNone) detail::free_hit(state.group_first[static_cast<std::size_t>(group)]);
  return 1;
}

std::uint32_t bi_hit_set(vm::Args args) {
  const std::uint32_t group = args.u(0), sprite_address = args.u(2), rect_address = args.u(3);
  if (group >= kHitGroups) return 0;
  // A sprite argument that names no sprite in use, or an unreadable rectangle, fails.
  std::optional<int> sprite;
  if (sprite_address != 0 && !(sprite = detail::sprite_at(sprite_address))) return 0;
  Rect rect{0, 0, 0, 0};
  if (rect_address != 0) {
    if (!vm::read_bytes(rect_address, &rect, sizeof rect)) return 0;
  } else if (sprite) {
    const Rect src = detail::record(*sprite).src;
    rect = {0, 0, static_cast<std::int32_t>(static_cast<std::uint32_t>(src.right) - static_cast<std::uint32_t>(src.left)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(src.bottom) - static_cast<std::uint32_t>(src.top))};
  }
  int hit = 0;
  while (hit < kHitEntries && state.hits[static_cast<std::size_t>(hit)].used) ++hit;
  if (hit == kHitEntries) return 0;

  HitEntry& e = detail::entry(hit);
  std::memset(&e, 0, sizeof e);
  e.group = group;
  e.mask = args.i(1);
  e.rect = rect;
  e.value = args.i(4);
  detail::HitLinks& h = state.hits[static_cast<std::size_t>(hit)];
  h = detail::HitLinks{};
  h.used = true;
  h.group = static_cast<int>(group);
  // At the group's tail.
  detail::link_at_tail(state.hits, hit, state.group_first[group], state.group_last[group]);
  if (h.prev == kNone) vm::ptr<HitEntry>(state.group_heads)[group].next = hit_address(hit);
  else detail::entry(h.prev).next = hit_address(hit);
  e.prev = h.prev == kNone ? state.group_heads + group * sizeof(HitEntry) : hit_address(h.prev);
  // At the front of the sprite's list.
  if (sprite) {
    detail::SpriteLinks& s = state.sprites[static_cast<std::size_t>(*sprite)];
    h.sprite = *sprite;
    h.sprite_next = s.hits;
    s.hits = hit;
    e.sprite = sprite_address;
    e.sprite_next = h.sprite_next == kNone ? 0 : hit_address(h.sprite_next);
    detail::record(*sprite).hits = hit_address(hit);
  }
  return hit_address(hit);
}

std::uint32_t bi_hit_reset(vm::Args args) {
  const std::optional<int> hit = detail::hit_at(args.u(0));
  if (!hit) return 0;
  detail::free_hit(*hit);
  return 1;
}

std::uint32_t bi_hit_check(vm::Args args) {
  const std::optional<int> hit = detail::hit_at(args.u(0));
  if (!hit || detail::entry(*hit).mask == 0) return 0;
  // Its own rectangle moves with its sprite whatever the sprite's state.
  const Rect own = placed_rect(*hit);
  return search(static_cast<std::uint32_t>(detail::entry(*hit).mask), *hit, [&](const Rect& r) { return overlap(own, r); });
}

std::uint32_t bi_hit_rect(vm::Args args) {
  Rect rect;
  if (args.u(0) == 0 || !vm::read_bytes(args.u(0), &rect, sizeof rect)) return 0;
  return search(args.u(1), kNone, [&](const Rect& r) { return overlap(rect, r); });
}

std::uint32_t bi_hit_point(vm::Args args) {
  const std::int32_t x = args.i(0), y = args.i(1);
  return search(args.u(2), kNone, [&](const Rect& r) { return r.left <= x && x < r.right && r.top <= y && y < r.bottom; });
}

}  // namespace vorane::sprites
