// sprites — the retained drawing list: sprite records in 32 layers with parent/child trees,
// redrawn by sp_draw only where something changed; hit rectangles in 32 groups; the list of
// page areas whose background must be restored. The records live in script memory, where
// scripts edit positions, scales, angles and flags directly; the lists, links and in-use
// state the engine follows live here, host-side, and are mirrored into the records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "graphics/graphics.h"
#include "vm/vm.h"

namespace vorane::sprites {

using graphics::Rect;

constexpr int kSprites = 4096;
constexpr int kLayers = 32;
constexpr int kHitEntries = 1024;
constexpr int kHitGroups = 32;
constexpr std::int32_t kNoBackground = 1024;  // a background plane index this high: none

// Sprite flags (the record's `flags`). Other bits are the script's.
enum SpriteFlag : std::uint16_t {
  kRedrawOnce = 0x0001,
  kRedrawAlways = 0x0002,
  kSmooth = 0x0010,
  kPendingFree = 0x2000,
  kPartialRepaint = 0x4000,
  kDrawn = 0x8000,
};

// The sprite record scripts read and write (little-endian, addresses are script addresses).
struct SpriteRecord {
  std::uint8_t state;           // 0 free, 1 hidden, 2 shown
  std::uint8_t layer;
  std::uint16_t flags;
  std::uint8_t flip_x, flip_y;
  std::uint8_t shift;           // fraction bits of x and y (taken modulo 32)
  std::uint8_t reserved;
  std::int32_t z;
  std::int32_t plane;
  std::int32_t x, y;
  std::int32_t pivot_x, pivot_y;          // pixels from the top-left of src
  std::int32_t scale_x, scale_y;          // 16.16
  std::int32_t world_scale_x, world_scale_y;
  std::int16_t angle, world_angle;        // 2048 units per turn
  Rect src;
  graphics::BlendRecord blend;
  Rect bound;                   // on the page; while drawn, the area last drawn
  Rect dest;                    // before rotation
  std::int32_t child_count;
  std::uint32_t children;       // array of child addresses; the word before it is its capacity
  std::uint32_t parent;
  std::uint32_t prev, next;     // layer list (prev of the first: the layer head)
  std::uint32_t hits;           // first hit entry
  std::uint32_t repaint;        // not used outside sp_draw: 0
  std::uint32_t reserved2;
};
static_assert(sizeof(SpriteRecord) == 144);
static_assert(offsetof(SpriteRecord, z) == 8 && offsetof(SpriteRecord, angle) == 48 && offsetof(SpriteRecord, src) == 52 &&
              offsetof(SpriteRecord, blend) == 68 && offsetof(SpriteRecord, bound) == 80 &&
              offsetof(SpriteRecord, dest) == 96 && offsetof(SpriteRecord, child_count) == 112 &&
              offsetof(SpriteRecord, next) == 128 && offsetof(SpriteRecord, repaint) == 136);

// The hit entry scripts read (value in particular).
struct HitEntry {
  std::uint32_t group;
  std::int32_t mask;            // groups hit_check tests against; 0 disables the entry
  Rect rect;                    // relative to the sprite's position when `sprite` is set
  std::uint32_t sprite;
  std::int32_t value;
  std::uint32_t prev, next;     // group list; prev 0: free
  std::uint32_t sprite_next;    // the sprite's hits list
};
static_assert(sizeof(HitEntry) == 44 && offsetof(HitEntry, sprite) == 24 && offsetof(HitEntry, sprite_next) == 40);

// ---- rectangle arithmetic shared by the sprite code (inline: damage marking tests many) -----
inline bool empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }
// a < b as the sign of a − b in 32 bits, as the scripts' rectangles are compared.
inline bool before(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)) < 0;
}
// Strict overlap: a.left < b.right, b.left < a.right, and the same vertically.
inline bool overlap(const Rect& a, const Rect& b) {
  return before(a.left, b.right) && before(b.left, a.right) && before(a.top, b.bottom) && before(b.top, a.bottom);
}
// Empty (all zero) when they do not meet.
inline Rect intersection(const Rect& a, const Rect& b) {
  const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return empty(r) ? Rect{0, 0, 0, 0} : r;
}
// The smallest rectangle holding both; an empty one adds nothing.
inline Rect bounding(const Rect& a, const Rect& b) {
  if (empty(a)) return b;
  if (empty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// ---- dirty_list.cpp: the page areas whose background must be restored -------------------------
constexpr int kDirtyRects = 2048;
class DirtyList {
 public:
  // Appended while fewer than 2048 are held; the 2049th merges everything into one bounding
  // rectangle and gives false.
  bool append(const Rect& r);
  void clear() { count_ = 0; }
  int count() const { return count_; }
  const Rect& operator[](int i) const { return rects_[static_cast<std::size_t>(i)]; }

 private:
  Rect rects_[kDirtyRects];
  int count_ = 0;
};
// Copies `source` into `destination` at (x, y) inside the listed rectangles only, each pixel
// once, then empties the list. `source_rect` null: the whole source plane. False (the list
// kept) when a plane is missing or nothing is left after clipping; true with an empty list.
bool copy_dirty(DirtyList& list, graphics::Plane* destination, std::int32_t x, std::int32_t y,
                const graphics::Plane* source, const Rect* source_rect);

std::uint32_t bi_drt_init(vm::Args args);
std::uint32_t bi_drt_set(vm::Args args);
std::uint32_t bi_drt_copy(vm::Args args);

// ---- transform.cpp: where a sprite lands on the page ---------------------------------------------
// Anchors, world scales and angles down the parent chain (written into the records' world
// fields), then the destination rectangle before rotation and the bounding box on the page.
struct Placement {
  Rect dest, bound;
};
Placement place(int sprite);

// ---- lifecycle.cpp: the records in script memory ---------------------------------------------------
struct SpriteOptions {
  std::int32_t smoothing = 1;  // Screen.Smoothing
};
// Makes the sprite pool, layer heads, spare record, hit pool and group heads in script memory
// (zero-filled) and empties every list; false when the space has no room.
bool start(const SpriteOptions& options);
// Frees the records and every children array.
void stop();
// The number of sprites in use (sp_count), and the smoothing system value.
int sprite_count();
std::int32_t smoothing();
void set_smoothing(std::int32_t value);
// Script addresses of the records (tests look at them).
std::uint32_t sprite_address(int sprite);
std::uint32_t layer_head_address(int layer);
std::uint32_t spare_address();
std::uint32_t hit_address(int entry);

// ---- sprite_builtins.cpp, sprite_draw.cpp, hit_builtins.cpp: the built-ins --------------------------
std::uint32_t bi_sp_flag(vm::Args args);
std::uint32_t bi_sp_init(vm::Args args);
std::uint32_t bi_sp_setbg(vm::Args args);
std::uint32_t bi_sp_getbg(vm::Args args);
std::uint32_t bi_sp_redraw(vm::Args args);
std::uint32_t bi_sp_set(vm::Args args);
std::uint32_t bi_sp_reset(vm::Args args);
std::uint32_t bi_sp_link(vm::Args args);
std::uint32_t bi_sp_unlink(vm::Args args);
std::uint32_t bi_sp_draw(vm::Args args);
std::uint32_t bi_sp_bgorg(vm::Args args);
std::uint32_t bi_sp_org(vm::Args args);
std::uint32_t bi_sp_sort(vm::Args args);
std::uint32_t bi_sp_rect(vm::Args args);

std::uint32_t bi_hit_init(vm::Args args);
std::uint32_t bi_hit_set(vm::Args args);
std::uint32_t bi_hit_reset(vm::Args args);
std::uint32_t bi_hit_check(vm::Args args);
std::uint32_t bi_hit_rect(vm::Args args);
std::uint32_t bi_hit_point(vm::Args args);

}  // namespace vorane::sprites
