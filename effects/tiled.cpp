// tiled: the destination area filled with the source rectangle repeated without end, turned
// and zoomed about the area's centre. For destination pixel (col, row) the source offset is
// X = v(col − W/2) + u(row − H/2), Y = −u(col − W/2) + v(row − H/2) in 16.16 with v = cos × 65536 /
// zoom, u = sin × 65536 / zoom; its integer part is taken modulo the source size (floored, into
// 0..w − 1). Everything is 64-bit and wraps rather than overflows; rows run on the row workers.
#include <cstdlib>
#include <cstring>

#include "effects/effects.h"
#include "graphics/kernels.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace vorane::effects {
namespace {

// Floored modulo into 0..size − 1; a mask for powers of two (the same result).
inline std::int64_t wrap(std::int64_t value, std::int64_t size, bool power_of_two) {
  if (power_of_two) return value & (size - 1);
  const std::int64_t r = value % size;
  return r < 0 ? r + size : r;
}

template <int B>
void tile_rows(Plane& destination, const Rect& d, const graphics::detail::SourcePixels& pixels, const Rect& s,
               std::uint64_t u, std::uint64_t v, int first, int end) {
  const std::int64_t w = s.right - s.left, h = s.bottom - s.top;
  const bool w2 = (w & (w - 1)) == 0, h2 = (h & (h - 1)) == 0;
  const std::int64_t width = d.right - d.left;
  const std::uint64_t half_w = static_cast<std::uint64_t>(width / 2);
  const std::uint64_t half_h = static_cast<std::uint64_t>((d.bottom - d.top) / 2);
  // Steps shorter than the source (and offsets that cannot leave 63 bits) let the wrapped
  // position follow by one correction per pixel instead of a division.
  const std::int64_t dx = static_cast<std::int64_t>(v), dy = -static_cast<std::int64_t>(u);
  const bool stepping = dx > -(w << 16) && dx < (w << 16) && dy > -(h << 16) && dy < (h << 16) &&
                        (std::abs(dx) + std::abs(dy)) < (std::int64_t{1} << 46) && width < (std::int64_t{1} << 15);
  for (int row = first; row < end; ++row) {
    const std::uint64_t r = static_cast<std::uint64_t>(row) - half_h, c0 = 0 - half_w;
    std::uint64_t x = v * c0 + u * r, y = 0 - u * c0 + v * r;
    std::uint8_t* out = destination.row(d.top + row) + static_cast<std::ptrdiff_t>(d.left) * B;
    if (stepping && static_cast<std::int64_t>(x) > -(std::int64_t{1} << 61) && static_cast<std::int64_t>(x) < (std::int64_t{1} << 61) &&
        static_cast<std::int64_t>(y) > -(std::int64_t{1} << 61) && static_cast<std::int64_t>(y) < (std::int64_t{1} << 61)) {
      std::int64_t X = static_cast<std::int64_t>(x), Y = static_cast<std::int64_t>(y);
      std::int64_t sx = wrap(X >> 16, w, w2), sy = wrap(Y >> 16, h, h2);
      const std::uint8_t* line = pixels.row(static_cast<std::int32_t>(s.top + sy)) + static_cast<std::ptrdiff_t>(s.left) * B;
      for (std::int64_t col = 0; col < width; ++col, out += B) {
        std::memcpy(out, line + sx * B, B);
        const std::int64_t nx = X + dx, ny = Y + dy;
        sx += (nx >> 16) - (X >> 16);
        if (sx >= w) sx -= w;
        else if (sx < 0) sx += w;
        const std::int64_t moved = (ny >> 16) - (Y >> 16);
        if (moved) {
          sy += moved;
          if (sy >= h) sy -= h;
          else if (sy < 0) sy += h;
          line = pixels.row(static_cast<std::int32_t>(s.top + sy)) + static_cast<std::ptrdiff_t>(s.left) * B;
        }
        X = nx, Y = ny;
      }
      continue;
    }
    for (std::int32_t col = d.left; col < d.right; ++col, out += B, x += v, y -= u) {
      const std::int64_t sx = wrap(static_cast<std::int64_t>(x) >> 16, w, w2);
      const std::int64_t sy = wrap(static_cast<std::int64_t>(y) >> 16, h, h2);
      std::memcpy(out, pixels.row(static_cast<std::int32_t>(s.top + sy)) + (s.left + sx) * B, B);
    }
  }
}

}  // namespace

std::uint32_t bi_tiled(vm::Args args) {
  Plane* destination = filter_plane(args.i(0));
  const Plane* source = filter_plane(args.i(2));
  if (!destination || !source || destination->bpp != source->bpp) return 0;
  Rect dr, sr;
  if (!read_rect(args.u(1), *destination, dr) || !read_rect(args.u(3), *source, sr)) return 0;
  const Rect d = intersect(dr, destination->clip()), s = intersect(sr, bounds(*source));
  if (is_empty(d) || is_empty(s)) return 0;
  const std::int64_t zoom = args.i(5) ? args.i(5) : 1;
  const std::int32_t angle = args.i(4);
  const auto v = static_cast<std::uint64_t>(std::int64_t{runtime::cosine(angle)} * 65536 / zoom);
  const auto u = static_cast<std::uint64_t>(std::int64_t{runtime::sine(angle)} * 65536 / zoom);
  const graphics::detail::SourcePixels pixels(*source, *destination);
  platform::run_rows(d.bottom - d.top, 8, [&](int first, int end) {
    switch (destination->bpp) {
      case 8: tile_rows<1>(*destination, d, pixels, s, u, v, first, end); break;
      case 16: tile_rows<2>(*destination, d, pixels, s, u, v, first, end); break;
      case 24: tile_rows<3>(*destination, d, pixels, s, u, v, first, end); break;
      default: tile_rows<4>(*destination, d, pixels, s, u, v, first, end); break;
    }
  });
  return 1;
}

}  // namespace vorane::effects
