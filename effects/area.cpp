// Rectangles, placements and keys shared by the filters. Geometry is done in 64 bits, so
// rectangles anywhere in the 32-bit range clip without overflow.
#include <algorithm>

#include "effects/effects.h"

namespace vorane::effects {

bool read_rect(std::uint32_t address, const Plane& whole, Rect& out) {
  // Address 0 stands for the whole plane. Any other address is read from script memory, and the
  // result is false when that read fails.
  if (address == 0) {
    out = bounds(whole);
    return true;
  }
  return vm::read_bytes(address, &out, sizeof out);
}

bool clipped_rect(const Plane& p, std::uint32_t address, Rect& out) {
  Rect rect;
  if (!read_rect(address, p, rect)) return false;
  out = intersect(rect, p.clip());
  // A rectangle wholly outside the clip fails as well, so callers never work on an empty area.
  return !is_empty(out);
}

Plane* amount_area(vm::Args args, Rect& area, std::uint32_t& result) {
  result = 0;
  Plane* p = filter_plane(args.i(0));
  if (!p) return nullptr;
  // A non-positive amount means there is nothing to do: the result is null with result set to 1,
  // so a null return alone does not mean failure.
  if (args.i(2) <= 0) {
    result = 1;
    return nullptr;
  }
  return clipped_rect(*p, args.u(1), area) ? p : nullptr;
}

Rect intersect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

Plane* filter_plane(std::int32_t slot) {
  Plane* p = graphics::plane(slot);
  return p && (p->bpp == 8 || p->bpp == 16 || p->bpp == 24 || p->bpp == 32) ? p : nullptr;
}

bool place(const Plane& destination, std::int32_t x, std::int32_t y, const Plane& source, const Rect& source_rect,
           Placement& out) {
  const Rect clip = destination.clip();
  // One axis: destination [d0, d1) from source start s0, clipped to [lo, hi) and the source to
  // [0, limit).
  auto cut = [](std::int64_t& d0, std::int64_t& d1, std::int64_t& s0, std::int64_t lo, std::int64_t hi,
                std::int64_t limit) {
    // Clipping the destination start moves the source start with it, and a negative source start
    // pushes the destination right. With clip [0, 100), x at -10 and source columns 5 to 25 of a
    // 30-wide source, d0 becomes 0, s0 becomes 15 and the width is 10.
    if (d0 < lo) s0 += lo - d0, d0 = lo;
    if (d1 > hi) d1 = hi;
    if (s0 < 0) d0 -= s0, s0 = 0;
    if (s0 + (d1 - d0) > limit) d1 = d0 + (limit - s0);
    return d1 > d0;
  };
  std::int64_t dl = x, dr = std::int64_t{x} + source_rect.right - source_rect.left, sl = source_rect.left;
  std::int64_t dt = y, db = std::int64_t{y} + source_rect.bottom - source_rect.top, st = source_rect.top;
  if (!cut(dl, dr, sl, clip.left, clip.right, source.width) || !cut(dt, db, st, clip.top, clip.bottom, source.height))
    return false;
  out = {static_cast<std::int32_t>(dl), static_cast<std::int32_t>(dt), static_cast<std::int32_t>(sl),
         static_cast<std::int32_t>(st), static_cast<std::int32_t>(dr - dl), static_cast<std::int32_t>(db - dt)};
  return true;
}

Key make_key(std::int32_t value, int bpp) {
  // A negative value means no colour key. Any other value is converted into the plane's pixel
  // format.
  if (value < 0) return {};
  return {true, graphics::key_in_format(static_cast<std::uint32_t>(value), bpp)};
}

}  // namespace vorane::effects
