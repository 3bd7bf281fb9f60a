// scroll: the rectangle's contents shifted left by dx and up by dy (floored modulo of the
// rectangle's size), what leaves on one side entering on the other. The area is copied aside
// first, then each destination row takes its two pieces from the copy; rows run on the row
// workers.
#include <cstring>
#include <new>
#include <memory>

#include "effects/effects.h"
#include "platform/platform.h"

namespace vorane::effects {
namespace {

std::int64_t floored_mod(std::int64_t value, std::int64_t size) {
  const std::int64_t r = value % size;
  return r < 0 ? r + size : r;
}

}  // namespace

std::uint32_t bi_scroll(vm::Args args) {
  Plane* p = filter_plane(args.i(0));
  if (!p) return 0;
  Rect r;
  if (!clipped_rect(*p, args.u(1), r)) return 0;
  const std::int64_t w = r.right - r.left, h = r.bottom - r.top;
  const std::int64_t dx = floored_mod(args.i(2), w), dy = floored_mod(args.i(3), h);
  if (dx == 0 && dy == 0) return 1;
  const int bytes = p->bpp / 8;
  const std::size_t row_bytes = static_cast<std::size_t>(w) * bytes;
  std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[row_bytes * static_cast<std::size_t>(h)]);
  if (!copy) return 0;
  const std::size_t left = static_cast<std::size_t>(r.left) * bytes;
  platform::run_rows(static_cast<int>(h), 16, [&](int first, int end) {
    for (int y = first; y < end; ++y) std::memcpy(&copy[row_bytes * y], p->row(r.top + y) + left, row_bytes);
  });
  const std::size_t shift = static_cast<std::size_t>(dx) * bytes;
  platform::run_rows(static_cast<int>(h), 16, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const std::uint8_t* from = &copy[row_bytes * static_cast<std::size_t>((y + dy) % h)];
      std::uint8_t* to = p->row(r.top + y) + left;
      std::memcpy(to, from + shift, row_bytes - shift);
      std::memcpy(to + row_bytes - shift, from, shift);
    }
  });
  return 1;
}

}  // namespace vorane::effects
