// The records in script memory and the host-side links mirrored into them: layer lists,
// parent/child arrays, hit lists, the reset of a subtree and the return of a record to the pool.
#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "sprites/state.h"

namespace vorane::sprites {
namespace detail {

// The one host-side state; the other sprite files bind their own reference to it, so a change here
// is seen by every built-in.
State g_state;

namespace {

State& state = g_state;

// kNone becomes 0, the empty link scripts read in their records and entries.
std::uint32_t address_or_zero(int sprite) { return sprite == kNone ? 0 : sprite_address(sprite); }
std::uint32_t entry_or_zero(int hit) { return hit == kNone ? 0 : hit_address(hit); }

// The children mirror: capacity word, then the child addresses.
void mirror_children(int sprite) {
  SpriteLinks& s = state.sprites[static_cast<std::size_t>(sprite)];
  SpriteRecord& r = record(sprite);
  r.child_count = static_cast<std::int32_t>(s.children.size());
  // The script-visible pointer skips the capacity word; with no block yet the pointer reads 0 and
  // no words are stored, though the count is still written.
  r.children = s.children_block ? s.children_block + 4 : 0;
  if (!s.children_block) return;
  vm::store_word(s.children_block, s.capacity);
  for (std::size_t i = 0; i < s.children.size(); ++i)
    vm::store_word(s.children_block + 4 + 4 * static_cast<std::uint32_t>(i), sprite_address(s.children[i]));
}

void mirror_layer_links(int sprite) {
  const SpriteLinks& s = state.sprites[static_cast<std::size_t>(sprite)];
  SpriteRecord& r = record(sprite);
  // A layer's first sprite points back at that layer's head record rather than at 0; only a
  // missing next reads 0.
  r.prev = s.prev == kNone ? layer_head_address(s.layer) : sprite_address(s.prev);
  r.next = address_or_zero(s.next);
}

void mirror_layer_head(int layer) {
  // Layer heads are laid out as SpriteRecords, but only their next field is kept up to date.
  SpriteRecord* heads = vm::ptr<SpriteRecord>(state.layer_heads);
  heads[layer].next = address_or_zero(state.first[static_cast<std::size_t>(layer)]);
}

void mirror_hit(int hit) {
  const HitLinks& h = state.hits[static_cast<std::size_t>(hit)];
  HitEntry& e = entry(hit);
  // As for sprites: a group's first entry points back at the group's head entry in group_heads.
  e.prev = h.prev == kNone ? state.group_heads + static_cast<std::uint32_t>(h.group) * sizeof(HitEntry) : hit_address(h.prev);
  e.next = entry_or_zero(h.next);
  e.sprite_next = entry_or_zero(h.sprite_next);
  e.sprite = address_or_zero(h.sprite);
}

}  // namespace

// Only host links, list ends and layer origins are reset; script memory is untouched and children
// blocks are dropped without being freed, so callers free them first (stop and sp_init do).
void State::clear_lists() {
  for (SpriteLinks& s : sprites) s = SpriteLinks{};
  for (HitLinks& h : hits) h = HitLinks{};
  first.fill(kNone);
  last.fill(kNone);
  group_first.fill(kNone);
  group_last.fill(kNone);
  origin_x.fill(0);
  origin_y.fill(0);
}


namespace {

// The item of `nodes` whose record in the pool at `base` an address names, when it is in use.
template <typename Record, typename Node, std::size_t N>
std::optional<int> item_at(std::uint32_t base, std::uint32_t address, const std::array<Node, N>& nodes) {
  // A base of 0 means the pool is not allocated (start failed or stop ran), so every address is
  // refused.
  if (base == 0 || address < base) return std::nullopt;
  const std::uint32_t offset = address - base;
  // Only the exact start of a record counts: offset 2 × sizeof(Record) gives item 2, while
  // sizeof(Record) + 1 fails, as does any item at or past N.
  if (offset % sizeof(Record) != 0 || offset / sizeof(Record) >= N) return std::nullopt;
  const auto item = static_cast<std::size_t>(offset / sizeof(Record));
  if (!nodes[item].used) return std::nullopt;
  return static_cast<int>(item);
}

}  // namespace

std::optional<int> sprite_at(std::uint32_t address) { return item_at<SpriteRecord>(state.pool, address, state.sprites); }
std::optional<int> hit_at(std::uint32_t address) { return item_at<HitEntry>(state.hit_pool, address, state.hits); }

// The sprite goes at the layer's tail; its new predecessor, or the head when the layer was empty,
// is mirrored so script memory matches.
void append_to_layer(int sprite, int layer) {
  SpriteLinks& s = state.sprites[static_cast<std::size_t>(sprite)];
  s.layer = layer;
  link_at_tail(state.sprites, sprite, state.first[static_cast<std::size_t>(layer)], state.last[static_cast<std::size_t>(layer)]);
  mirror_layer_links(sprite);
  if (s.prev != kNone) mirror_layer_links(s.prev);
  else mirror_layer_head(layer);
}

// The old neighbours are still in s.prev and s.next here; they are mirrored first and cleared only
// at the end.
void remove_from_layer(int sprite) {
  SpriteLinks& s = state.sprites[static_cast<std::size_t>(sprite)];
  const auto layer = static_cast<std::size_t>(s.layer);
  unlink(state.sprites, sprite, state.first[layer], state.last[layer]);
  if (s.prev != kNone) mirror_layer_links(s.prev);
  else mirror_layer_head(s.layer);
  if (s.next != kNone) mirror_layer_links(s.next);
  s.prev = s.next = kNone;
}

// The sprite is taken out of whatever layer it is in and takes the layer of `after`; `after` must
// not be `sprite` itself.
void insert_after(int sprite, int after) {
  remove_from_layer(sprite);
  SpriteLinks& s = state.sprites[static_cast<std::size_t>(sprite)];
  SpriteLinks& a = state.sprites[static_cast<std::size_t>(after)];
  s.layer = a.layer;
  s.prev = after;
  s.next = a.next;
  a.next = sprite;
  if (s.next == kNone) state.last[static_cast<std::size_t>(s.layer)] = sprite;
  else state.sprites[static_cast<std::size_t>(s.next)].prev = sprite;
  // Three records change: after, sprite and the one now following; when after was the tail, sprite
  // becomes the tail.
  mirror_layer_links(after);
  mirror_layer_links(sprite);
  if (s.next != kNone) mirror_layer_links(s.next);
}

void remove_from_parent(int sprite) {
  SpriteLinks& s = state.sprites[static_cast<std::size_t>(sprite)];
  // A sprite without a parent is left as it is; otherwise it must be in its parent's children, as
  // append_child ensures.
  if (s.parent == kNone) return;
  std::vector<int>& siblings = state.sprites[static_cast<std::size_t>(s.parent)].children;
  // Later children move down one place: the order is kept.
  siblings.erase(std::find(siblings.begin(), siblings.end(), sprite));
  // The parent's whole mirrored array is rewritten, since every later address shifted down.
  mirror_children(s.parent);
  s.parent = kNone;
  record(sprite).parent = 0;
}

// Returns false, and changes nothing, when a larger array cannot be had; the child must already
// have no parent (bi_sp_link removes it first).
bool append_child(int parent, int child) {
  SpriteLinks& p = state.sprites[static_cast<std::size_t>(parent)];
  if (p.children.size() == p.capacity) {
    // A new array holds 8 children; a full one doubles.
    const std::uint32_t capacity = p.capacity == 0 ? 8 : p.capacity * 2;
    // Capacities too large for 4 × (capacity + 1) bytes in 32 bits count as a failed allocation; 8
    // children take 36 bytes, 16 take 68.
    const std::uint32_t block = capacity <= (0xFFFFFFFFu / 4) - 1 ? vm::alloc(4 * (capacity + 1), true) : 0;
    if (block == 0) return false;
    // The old block is given up only after the new one is held; mirror_children then copies every
    // child address into it.
    vm::free(p.children_block);
    p.children_block = block;
    p.capacity = capacity;
  }
  p.children.push_back(child);
  mirror_children(parent);
  state.sprites[static_cast<std::size_t>(child)].parent = parent;
  record(child).parent = sprite_address(parent);
  return true;
}

// The children are orphaned, not reset: they keep their layers and records, and only the parent's
// array goes.
void free_children_array(int sprite) {
  SpriteLinks& s = state.sprites[static_cast<std::size_t>(sprite)];
  // Children linked after a reset are let go when their parent's record returns to the pool.
  for (const int child : s.children) {
    state.sprites[static_cast<std::size_t>(child)].parent = kNone;
    record(child).parent = 0;
  }
  vm::free(s.children_block);
  s.children_block = 0;
  s.capacity = 0;
  s.children.clear();
  // Writes a count of 0 and a children pointer of 0 into the record.
  mirror_children(sprite);
}

// Unlinks the entry from its group list and from its sprite's hit list, mirroring each neighbour
// it touched.
void free_hit(int hit) {
  HitLinks& h = state.hits[static_cast<std::size_t>(hit)];
  // Out of its group list.
  const auto group = static_cast<std::size_t>(h.group);
  unlink(state.hits, hit, state.group_first[group], state.group_last[group]);
  // When the entry was first in its group, the group's head entry gets the new first entry, or 0.
  if (h.prev != kNone) mirror_hit(h.prev);
  else vm::ptr<HitEntry>(state.group_heads)[group].next = entry_or_zero(h.next);
  if (h.next != kNone) mirror_hit(h.next);
  // Out of its sprite's list.
  if (h.sprite != kNone) {
    SpriteLinks& s = state.sprites[static_cast<std::size_t>(h.sprite)];
    if (s.hits == hit) {
      s.hits = h.sprite_next;
      record(h.sprite).hits = entry_or_zero(s.hits);
    } else {
      // The sprite's hit list is singly linked, so a walk finds the entry before this one and
      // makes it skip over.
      for (int at = s.hits; at != kNone; at = state.hits[static_cast<std::size_t>(at)].sprite_next) {
        if (state.hits[static_cast<std::size_t>(at)].sprite_next != hit) continue;
        state.hits[static_cast<std::size_t>(at)].sprite_next = h.sprite_next;
        mirror_hit(at);
        break;
      }
    }
  }
  // Fresh links mark the slot unused, so bi_hit_set's search can take it again.
  h = HitLinks{};
  HitEntry& e = entry(hit);
  e.prev = 0;
  e.sprite = 0;
}

// Each free_hit moves the sprite's first hit on, so the loop ends when the list is empty.
void free_sprite_hits(int sprite) {
  while (state.sprites[static_cast<std::size_t>(sprite)].hits != kNone) free_hit(state.sprites[static_cast<std::size_t>(sprite)].hits);
}

void reset_tree(int root) {
  // Depth first without recursion (trees may be 4096 deep): children from the last to the
  // first, each finished before its parent.
  std::vector<std::pair<int, bool>> stack{{root, false}};
  // With root R and children A, B: R expands to R*, A, B; B and A are finished, then R*.
  while (!stack.empty()) {
    auto [sprite, expanded] = stack.back();
    stack.pop_back();
    SpriteLinks& s = state.sprites[static_cast<std::size_t>(sprite)];
    if (!expanded) {
      stack.push_back({sprite, true});
      // Pushed first to last, so the last child is taken first.
      for (const int child : s.children) stack.push_back({child, false});
      continue;
    }
    // By now every child has been finished and has left this sprite's children, so only its own
    // parent link remains.
    remove_from_parent(sprite);
    free_children_array(sprite);
    SpriteRecord& r = record(sprite);
    // The record stays in its layer until sp_draw's collect_draws sees kPendingFree and calls
    // release; state 1 lets classify erase what it drew.
    r.flags = static_cast<std::uint16_t>(r.flags | kPendingFree);
    r.state = 1;
    free_sprite_hits(sprite);
  }
}

// Gives a record back to the pool: detached, children orphaned, hits freed, out of its layer; then
// unused, with state 0, so sprite_at refuses its address.
void release(int sprite) {
  remove_from_parent(sprite);
  free_children_array(sprite);
  free_sprite_hits(sprite);
  remove_from_layer(sprite);
  state.sprites[static_cast<std::size_t>(sprite)] = SpriteLinks{};
  record(sprite).state = 0;
}

}  // namespace detail

namespace {

detail::State& state = detail::g_state;

}  // namespace

// Record addresses are the pool base plus index × record size; layer heads and hit entries use the
// same stride scheme.
std::uint32_t sprite_address(int sprite) { return state.pool + static_cast<std::uint32_t>(sprite) * sizeof(SpriteRecord); }
std::uint32_t layer_head_address(int layer) {
  return state.layer_heads + static_cast<std::uint32_t>(layer) * sizeof(SpriteRecord);
}
std::uint32_t spare_address() { return state.spare; }
std::uint32_t hit_address(int hit) { return state.hit_pool + static_cast<std::uint32_t>(hit) * sizeof(HitEntry); }

// Calling stop first lets start run again without leaking the previous blocks.
bool start(const SpriteOptions& options) {
  stop();
  state.pool = vm::alloc(kSprites * sizeof(SpriteRecord), true);
  state.layer_heads = vm::alloc(kLayers * sizeof(SpriteRecord), true);
  state.spare = vm::alloc(sizeof(SpriteRecord), true);
  state.hit_pool = vm::alloc(kHitEntries * sizeof(HitEntry), true);
  state.group_heads = vm::alloc(kHitGroups * sizeof(HitEntry), true);
  state.clear_lists();
  state.dirty.clear();
  state.update = {0, 0, 0, 0};
  state.background = 0;
  state.background_x = state.background_y = 0;
  state.default_flags = kRedrawAlways;
  state.smoothing = options.smoothing;
  // If any of the five blocks could not be had, stop frees those that were and zeroes all the
  // pointers.
  if (state.pool && state.layer_heads && state.spare && state.hit_pool && state.group_heads) return true;
  stop();
  return false;
}

void stop() {
  // The children blocks must be freed before clear_lists drops their addresses.
  for (detail::SpriteLinks& s : state.sprites) vm::free(s.children_block);
  state.clear_lists();
  for (std::uint32_t* block : {&state.pool, &state.layer_heads, &state.spare, &state.hit_pool, &state.group_heads}) {
    vm::free(*block);
    *block = 0;
  }
}

// Counts used link slots over the whole pool on each call.
int sprite_count() {
  return static_cast<int>(std::count_if(state.sprites.begin(), state.sprites.end(), [](const detail::SpriteLinks& s) { return s.used; }));
}

// bi_sp_set reads this when it makes a sprite; sprites already made keep the kSmooth flag they got
// then.
std::int32_t smoothing() { return state.smoothing; }
void set_smoothing(std::int32_t value) { state.smoothing = value; }

}  // namespace vorane::sprites
