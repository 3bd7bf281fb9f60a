// The sprite built-ins other than sp_draw: creation into the pool, the reset of a subtree,
// links, layer origins, sorting, the background plane and the forced redraws.
#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "sprites/state.h"

namespace vorane::sprites {
namespace {

detail::State& state = detail::g_state;
using detail::kNone;


// The whole area of a plane slot, or an empty rectangle when the slot holds no plane.
Rect plane_area(std::int32_t slot) {
  const graphics::Plane* p = graphics::plane(slot);
  return p ? Rect{0, 0, p->width, p->height} : Rect{0, 0, 0, 0};
}

// Bit n selects layer n; bits at or above kLayers are ignored.
template <typename F>
void for_each_selected_layer(std::uint32_t mask, F&& f) {
  for (int layer = 0; layer < kLayers; ++layer)
    if (mask & (1u << layer)) f(layer);
}

// sp_sort's key: the y positions summed over the sprite and its ancestors (mode bit 0), then
// shifted up 16 with z added (bit 1); 32-bit, compared signed.
std::int32_t sort_key(int sprite, std::uint32_t mode) {
  std::uint32_t key = 0;
  if (mode & 1)
    for (int at = sprite; at != kNone; at = state.sprites[static_cast<std::size_t>(at)].parent) {
      const SpriteRecord& r = detail::record(at);
      key += static_cast<std::uint32_t>(r.y >> (r.shift & 31));
    }
  // For example, with y 0x500 and shift 4 (0x50) plus a parent's y 0x20 and shift 0, mode 1 gives
  // 0x70 and mode 3 with z 5 gives 0x700005; mode 2 alone gives just z.
  if (mode & 2) key = (key << 16) + static_cast<std::uint32_t>(detail::record(sprite).z);
  return static_cast<std::int32_t>(key);
}

}  // namespace

// Returns the old default; only sprites made by later sp_set calls get the new flags.
std::uint32_t bi_sp_flag(vm::Args args) {
  const std::uint16_t previous = state.default_flags;
  state.default_flags = static_cast<std::uint16_t>(args.u(0));
  return previous;
}

std::uint32_t bi_sp_init(vm::Args args) {
  const std::uint32_t mask = args.u(0);
  if (mask != 0xFFFFFFFFu) {
    // Each sprite of the chosen layers is reset with its subtree, children in other layers
    // included; the records are only freed at the next sp_draw.
    for_each_selected_layer(mask, [](int layer) { detail::for_each_in_layer(layer, detail::reset_tree); });
    return 1;
  }
  // Everything: the dirty list, every hit entry, every sprite and the layer origins. The
  // background, its origin and the default flags stay.
  for (detail::SpriteLinks& s : state.sprites) vm::free(s.children_block);
  state.clear_lists();
  state.dirty.clear();
  // Zeroed records read as state 0, and every head link reads as empty.
  std::memset(vm::ptr(state.pool), 0, kSprites * sizeof(SpriteRecord));
  std::memset(vm::ptr(state.layer_heads), 0, kLayers * sizeof(SpriteRecord));
  std::memset(vm::ptr(state.hit_pool), 0, kHitEntries * sizeof(HitEntry));
  std::memset(vm::ptr(state.group_heads), 0, kHitGroups * sizeof(HitEntry));
  return 1;
}

// Returns the previous slot; any value that is negative or at least kNoBackground means no
// background plane.
std::uint32_t bi_sp_setbg(vm::Args args) {
  const std::int32_t previous = state.background;
  state.dirty.clear();
  state.background = args.i(0);
  state.background_x = state.background_y = 0;
  // The whole background area becomes both the update and the one dirty rectangle, so the next
  // sp_draw restores all of it.
  if (static_cast<std::uint32_t>(state.background) < kNoBackground) {
    state.update = plane_area(state.background);
    state.dirty.append(state.update);
  } else {
    state.update = plane_area(graphics::active_page());
  }
  return static_cast<std::uint32_t>(previous);
}

std::uint32_t bi_sp_getbg(vm::Args) { return static_cast<std::uint32_t>(state.background); }

// The change is queued as dirty over the background plane's area, which is empty when no plane is
// set.
std::uint32_t bi_sp_bgorg(vm::Args args) {
  state.background_x = args.i(0);
  state.background_y = args.i(1);
  state.update = plane_area(state.background);
  state.dirty.append(state.update);
  return 1;
}

// Only the stored origins change; no redraw or dirty area is queued here.
std::uint32_t bi_sp_org(vm::Args args) {
  for_each_selected_layer(args.u(0), [&](int layer) {
    state.origin_x[static_cast<std::size_t>(layer)] = args.i(1);
    state.origin_y[static_cast<std::size_t>(layer)] = args.i(2);
  });
  return 1;
}

// With a background, the whole active page is queued for restoring.
std::uint32_t bi_sp_redraw(vm::Args args) {
  if (static_cast<std::uint32_t>(state.background) < kNoBackground) state.dirty.append(plane_area(graphics::active_page()));
  for_each_selected_layer(args.u(0), [](int layer) {
    detail::for_each_in_layer(layer, [](int s) {
      SpriteRecord& r = detail::record(s);
      // A sprite being reset that was never drawn gets no redraw; every other sprite does.
      if (r.state != 1 || (r.flags & kDrawn)) r.flags = static_cast<std::uint16_t>(r.flags | kRedrawOnce);
    });
  });
  return 1;
}

// Each failure returns the spare record's address, not 0, so script writes through the result go
// into the spare.
std::uint32_t bi_sp_set(vm::Args args) {
  const std::uint32_t layer = args.u(0), sprite_state = args.u(1), plane = args.u(4);
  const std::uint32_t src_address = args.u(5), blend_address = args.u(6);
  // A state of 0 would make a linked record count as free: it gets the spare like any failure.
  if (plane >= kNoBackground || layer >= kLayers || sprite_state == 0 || sprite_state > 0xFF) return state.spare;
  // The first unused link slot is taken; every argument is checked before it is claimed, so a
  // failure leaves the pool unchanged.
  const auto free_record = std::find_if(state.sprites.begin(), state.sprites.end(), [](const detail::SpriteLinks& s) { return !s.used; });
  if (free_record == state.sprites.end()) return state.spare;
  Rect src;
  if (src_address == 0) {
    const graphics::Plane* p = graphics::plane(static_cast<std::int32_t>(plane));
    if (!p) return state.spare;
    src = {0, 0, p->width, p->height};
  } else if (!vm::read_bytes(src_address, &src, sizeof src)) {
    return state.spare;
  }
  graphics::BlendRecord blend{};
  if (blend_address != 0 && !vm::read_bytes(blend_address, &blend, sizeof blend)) return state.spare;

  // The slot's index is also the record's index in the pool.
  const int sprite = static_cast<int>(free_record - state.sprites.begin());
  SpriteRecord& r = detail::record(sprite);
  std::memset(&r, 0, sizeof r);
  free_record->used = true;
  r.src = src;
  r.blend = blend;
  r.state = static_cast<std::uint8_t>(sprite_state);
  r.layer = static_cast<std::uint8_t>(layer);
  r.x = args.i(2);
  r.y = args.i(3);
  r.plane = static_cast<std::int32_t>(plane);
  // Scales of 0x10000 are what draw_sprite treats as unscaled.
  r.scale_x = r.scale_y = 0x10000;
  r.flags = static_cast<std::uint16_t>(state.default_flags | (state.smoothing != 0 ? kSmooth : 0));
  detail::append_to_layer(sprite, static_cast<int>(layer));
  return sprite_address(sprite);
}

// The subtree is only marked here; its records return to the pool at the next sp_draw.
std::uint32_t bi_sp_reset(vm::Args args) {
  const std::optional<int> sprite = detail::sprite_at(args.u(0));
  if (!sprite) return 0;
  detail::reset_tree(*sprite);
  return 1;
}

std::uint32_t bi_sp_unlink(vm::Args args) {
  const std::optional<int> sprite = detail::sprite_at(args.u(0));
  if (!sprite) return 0;
  detail::remove_from_parent(*sprite);
  return 1;
}

std::uint32_t bi_sp_link(vm::Args args) {
  const std::optional<int> parent = detail::sprite_at(args.u(0)), child = detail::sprite_at(args.u(1));
  if (!parent || !child) return 0;
  // Walking up from the parent refuses a child that is the parent itself or one of its ancestors.
  for (int at = *parent; at != kNone; at = state.sprites[static_cast<std::size_t>(at)].parent) {
    if (at != *child) continue;
    platform::report_text(1, platform::system_message(platform::SystemMessage::link_cycle));
    return 0;
  }
  // If append_child then fails, the child is left with no parent.
  detail::remove_from_parent(*child);
  if (!detail::append_child(*parent, *child)) {
    platform::report_text(1, platform::system_message(platform::SystemMessage::link_no_memory));
    return 0;
  }
  // In the same layer the child is drawn right after its parent, so a later child lies under
  // an earlier one.
  if (state.sprites[static_cast<std::size_t>(*parent)].layer == state.sprites[static_cast<std::size_t>(*child)].layer)
    detail::insert_after(*child, *parent);
  return 1;
}

// Keys [3, 1, 2, 1] become [1, 3, 2, 1], then [1, 1, 3, 2], then [1, 1, 2, 3]; the two 1s keep
// their order.
std::uint32_t bi_sp_sort(vm::Args args) {
  const std::uint32_t mode = args.u(1);
  // With neither mode bit set, nothing is sorted and it still returns 1.
  if ((mode & 3) == 0) return 1;
  for_each_selected_layer(args.u(0), [&](int layer) {
    std::vector<int> order;
    std::vector<std::int32_t> keys;
    detail::for_each_in_layer(layer, [&](int s) {
      order.push_back(s);
      keys.push_back(sort_key(s, mode));
    });
    // A stable selection sort: at each place, the first smallest key after it moves in front
    // when it is strictly smaller.
    for (std::size_t p = 0; p + 1 < order.size(); ++p) {
      const auto smallest = std::min_element(keys.begin() + static_cast<std::ptrdiff_t>(p) + 1, keys.end());
      if (*smallest >= keys[p]) continue;
      const std::size_t j = static_cast<std::size_t>(smallest - keys.begin());
      std::rotate(order.begin() + static_cast<std::ptrdiff_t>(p), order.begin() + static_cast<std::ptrdiff_t>(j),
                  order.begin() + static_cast<std::ptrdiff_t>(j) + 1);
      std::rotate(keys.begin() + static_cast<std::ptrdiff_t>(p), keys.begin() + static_cast<std::ptrdiff_t>(j),
                  keys.begin() + static_cast<std::ptrdiff_t>(j) + 1);
    }
    // Each sprite goes back to the tail in sorted order, which rebuilds the layer list and its
    // mirror; this also undoes the child-after-parent placement made by sp_link.
    for (const int s : order) {
      detail::remove_from_layer(s);
      detail::append_to_layer(s, layer);
    }
  });
  return 1;
}

std::uint32_t bi_sp_rect(vm::Args args) {
  const std::uint32_t out = args.u(1);
  const std::optional<int> sprite = detail::sprite_at(args.u(0));
  if (!sprite || out == 0 || !vm::accessible(out, sizeof(Rect))) return 0;
  // The placement is computed afresh rather than read from the record's dest, so the result holds
  // even before sp_draw.
  const Rect dest = place(*sprite).dest;
  vm::write_bytes(out, &dest, sizeof dest);
  return 1;
}

}  // namespace vorane::sprites
