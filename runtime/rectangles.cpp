// The Windows rectangle functions on script rectangles {left, top, right, bottom}, right and
// bottom exclusive. Arithmetic wraps like the 32-bit original's. A null or unreadable
// rectangle gives 0.
#include <algorithm>

#include "runtime/runtime.h"

namespace vorane::runtime {
namespace {

// Reads the four fields straight from script memory; a null address gives no rectangle even when
// its bytes could be read.
std::optional<Rect> load(std::uint32_t address) {
  Rect r;
  if (!vm::read_bytes(address, &r, sizeof r) || address == 0) return std::nullopt;
  return r;
}

// The write comes first, and a null address still makes the result false, which callers hand back
// to the script as 0.
bool store(std::uint32_t address, const Rect& r) { return vm::write_bytes(address, &r, sizeof r) && address != 0; }

// Lets intersect and union give up on a destination they cannot write, before anything is loaded
// or stored.
bool writable(std::uint32_t address) { return vm::accessible(address, sizeof(Rect)); }

// A rectangle whose width or height is zero or negative is empty; for example, {5, 0, 5, 10} is
// empty.
bool is_empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Adding as unsigned makes overflow wrap instead of being undefined, so INT32_MAX + 1 gives
// INT32_MIN.
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

std::uint32_t bi_rc_empty(vm::Args args) { return store(args.u(0), Rect{0, 0, 0, 0}); }

std::uint32_t bi_rc_set(vm::Args args) { return store(args.u(0), Rect{args.i(1), args.i(2), args.i(3), args.i(4)}); }

// The width and height are added to the corner, so x = 10 with width 5 gives right = 15.
std::uint32_t bi_rc_setwh(vm::Args args) {
  const std::int32_t x = args.i(1), y = args.i(2);
  return store(args.u(0), Rect{x, y, wrap_add(x, args.i(3)), wrap_add(y, args.i(4))});
}

std::uint32_t bi_rc_copy(vm::Args args) {
  const std::optional<Rect> source = load(args.u(1));
  return source && store(args.u(0), *source);
}

// All four edges shift by the same amounts, so the width and height stay the same.
std::uint32_t bi_rc_move(vm::Args args) {
  std::optional<Rect> r = load(args.u(0));
  if (!r) return 0;
  const std::int32_t dx = args.i(1), dy = args.i(2);
  return store(args.u(0), Rect{wrap_add(r->left, dx), wrap_add(r->top, dy), wrap_add(r->right, dx),
                               wrap_add(r->bottom, dy)});
}

// Empty result, or a null source: the destination is emptied and the result is 0.
std::uint32_t bi_rc_intersect(vm::Args args) {
  const std::uint32_t destination = args.u(0);
  if (!writable(destination) || destination == 0) return 0;
  const std::optional<Rect> a = load(args.u(1)), b = load(args.u(2));
  // Because right and bottom are exclusive, rectangles whose edges only touch do not overlap:
  // a.right = 10 with b.left = 10 gives an empty result.
  if (!a || !b || is_empty(*a) || is_empty(*b) || a->left >= b->right || b->left >= a->right ||
      a->top >= b->bottom || b->top >= a->bottom) {
    store(destination, Rect{0, 0, 0, 0});
    return 0;
  }
  // For example, {0,0,10,10} and {5,5,20,20} give {5,5,10,10}.
  return store(destination, Rect{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                                 std::min(a->bottom, b->bottom)});
}

// An empty rectangle takes no part; both empty empties the destination and gives 0.
std::uint32_t bi_rc_union(vm::Args args) {
  const std::uint32_t destination = args.u(0);
  const std::optional<Rect> a = load(args.u(1)), b = load(args.u(2));
  // Unlike intersect, an unreadable source returns 0 here and leaves the destination untouched.
  if (!writable(destination) || destination == 0 || !a || !b) return 0;
  if (is_empty(*a) && is_empty(*b)) {
    store(destination, Rect{0, 0, 0, 0});
    return 0;
  }
  if (is_empty(*a)) return store(destination, *b);
  if (is_empty(*b)) return store(destination, *a);
  return store(destination, Rect{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                                 std::max(a->bottom, b->bottom)});
}

// Each side moves outward by dx or dy, so the width grows by 2·dx; {0,0,10,10} with dx = 2 becomes
// {-2,…,12,…}.
std::uint32_t bi_rc_inflate(vm::Args args) {
  std::optional<Rect> r = load(args.u(0));
  if (!r) return 0;
  const std::int32_t dx = args.i(1), dy = args.i(2);
  return store(args.u(0), Rect{wrap_sub(r->left, dx), wrap_sub(r->top, dy), wrap_add(r->right, dx),
                               wrap_add(r->bottom, dy)});
}

// A point with x equal to right, or y equal to bottom, lies outside.
std::uint32_t bi_rc_in(vm::Args args) {
  const std::optional<Rect> r = load(args.u(0));
  const std::int32_t x = args.i(1), y = args.i(2);
  return r && r->left <= x && x < r->right && r->top <= y && y < r->bottom;
}

// A null rectangle counts as empty, as IsRectEmpty has it.
std::uint32_t bi_rc_check(vm::Args args) {
  const std::optional<Rect> r = load(args.u(0));
  return !r || is_empty(*r);
}

}  // namespace vorane::runtime
