// Rectangle arithmetic for sprites, hits and the dirty list. Right and bottom are exclusive;
// comparisons take the sign of the 32-bit difference, as scripts' rectangles always were.
#include <algorithm>

#include "sprites/sprites.h"

namespace vorane::sprites {
namespace {

// a < b as the sign of a − b in 32 bits.
bool before(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)) < 0;
}

}  // namespace

bool empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

bool overlap(const Rect& a, const Rect& b) {
  return before(a.left, b.right) && before(b.left, a.right) && before(a.top, b.bottom) && before(b.top, a.bottom);
}

Rect intersection(const Rect& a, const Rect& b) {
  const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return empty(r) ? Rect{0, 0, 0, 0} : r;
}

Rect bounding(const Rect& a, const Rect& b) {
  if (empty(a)) return b;
  if (empty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace vorane::sprites
