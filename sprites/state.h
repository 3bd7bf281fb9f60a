// The sprite layer's state: one object per process, used under the built-in lock only. The
// records are in script memory; which are in use, the layer lists, the parent/child links, the
// hit lists and the repaint pieces are kept here and written into the records as mirrors,
// never read back from them.
#pragma once

#include <array>
#include <vector>

#include "sprites/sprites.h"

namespace vorane::sprites::detail {

constexpr int kNone = -1;

struct SpriteLinks {
  bool used = false;
  int layer = 0;
  int prev = kNone, next = kNone;  // the layer list
  int parent = kNone;
  std::vector<int> children;       // in order
  std::uint32_t children_block = 0;  // script copy: capacity word, then the addresses
  std::uint32_t capacity = 0;
  int hits = kNone;                // first entry of the sprite's hits list
  int repaint = kNone;             // first repaint piece (during sp_draw)
};

struct HitLinks {
  bool used = false;
  int group = 0;
  int prev = kNone, next = kNone;  // the group list
  int sprite = kNone;
  int sprite_next = kNone;
};

// A piece of a sprite's repaint list: a page area, disjoint from the list's other pieces.
struct Piece {
  Rect area;
  int next;
};

struct State {
  // Script memory, made by start().
  std::uint32_t pool = 0;         // kSprites records
  std::uint32_t layer_heads = 0;  // kLayers records; only `next` is used
  std::uint32_t spare = 0;        // the record failures return
  std::uint32_t hit_pool = 0;     // kHitEntries entries
  std::uint32_t group_heads = 0;  // kHitGroups entries; only `next` is used

  std::array<SpriteLinks, kSprites> sprites;
  std::array<int, kLayers> first{}, last{};
  std::array<std::int32_t, kLayers> origin_x{}, origin_y{};
  std::array<HitLinks, kHitEntries> hits;
  std::array<int, kHitGroups> group_first{}, group_last{};

  std::int32_t background = 0;    // plane index; kNoBackground or more: none
  std::int32_t background_x = 0, background_y = 0;
  std::uint16_t default_flags = kRedrawAlways;
  std::int32_t smoothing = 1;
  Rect update{0, 0, 0, 0};        // the page areas changed since the last report
  DirtyList dirty;
  // Repaint pieces of the sp_draw in progress: the pool grows when a frame needs more and is
  // kept, so no piece is ever dropped.
  std::vector<Piece> pieces;
  std::size_t piece_count = 0;

  // Every list empty, nothing in use, the layer origins (0, 0); the script blocks, the dirty
  // list, the update rectangle and the settings stay.
  void clear_lists();
};
extern State g_state;

// Doubly linked lists of indexes (a layer's sprites, a group's entries): an item at the tail,
// an item taken out. The callers mirror what changed into script memory.
template <typename Node, std::size_t N>
void link_at_tail(std::array<Node, N>& nodes, int item, int& first, int& last) {
  Node& n = nodes[static_cast<std::size_t>(item)];
  n.next = kNone;
  n.prev = last;
  (last == kNone ? first : nodes[static_cast<std::size_t>(last)].next) = item;
  last = item;
}
template <typename Node, std::size_t N>
void unlink(std::array<Node, N>& nodes, int item, int& first, int& last) {
  const Node& n = nodes[static_cast<std::size_t>(item)];
  (n.prev == kNone ? first : nodes[static_cast<std::size_t>(n.prev)].next) = n.next;
  (n.next == kNone ? last : nodes[static_cast<std::size_t>(n.next)].prev) = n.prev;
}

inline SpriteLinks& links(int sprite) { return g_state.sprites[static_cast<std::size_t>(sprite)]; }
// Calls f on each sprite of a layer from head to tail; f may take the sprite out of the list.
template <typename F>
void for_each_in_layer(int layer, F&& f) {
  for (int s = g_state.first[static_cast<std::size_t>(layer)]; s != kNone;) {
    const int next = links(s).next;
    f(s);
    s = next;
  }
}

inline SpriteRecord& record(int sprite) {
  return vm::ptr<SpriteRecord>(g_state.pool)[sprite];
}
inline HitEntry& entry(int hit) { return vm::ptr<HitEntry>(g_state.hit_pool)[hit]; }
// The sprite a script address names: a record of the pool in use; nullopt otherwise (0, the
// spare, a free record, anything else).
std::optional<int> sprite_at(std::uint32_t address);
std::optional<int> hit_at(std::uint32_t address);

// Layer lists (mirrored into prev/next).
void append_to_layer(int sprite, int layer);
void remove_from_layer(int sprite);
void insert_after(int sprite, int after);
// Parent/child links (mirrored into parent, child_count and the children array).
void remove_from_parent(int sprite);
bool append_child(int parent, int child);  // false when the array cannot grow
void free_children_array(int sprite);
// Hit entries (mirrored into prev/next/sprite_next/sprite and the sprite's hits).
void free_hit(int hit);
void free_sprite_hits(int sprite);
// damage.cpp: the sprites damage can reach in this sp_draw (shown, drawn, not redrawn), near
// the page clip; every repaint list emptied.
void begin_damage(const std::vector<int>& candidates, const Rect& page_clip);
// Each candidate meeting the area repaints its part of it.
void mark_damage(const Rect& area);
// A sprite's repaint pieces cut to the page clip, joined into few wide rectangles.
void repaint_pieces(int sprite, const Rect& page_clip, std::vector<Rect>& out);
// sp_reset of a sprite and its subtree, the last child first.
void reset_tree(int sprite);
// The record back to the pool (sp_draw's pending frees, sp_init -1).
void release(int sprite);

}  // namespace vorane::sprites::detail
