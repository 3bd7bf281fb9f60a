// gline. The line is first cut to the plane's bounds (not its clip rectangle): an end beyond
// a column border slides along the line to it (the other coordinate moved by truncating
// proportion), then the same for rows. Horizontal and vertical lines paint every pixel at the
// colour's opacity; other lines are anti-aliased: the minor coordinate runs in 16.16 fixed
// point, and each step paints the two pixels it falls between with weights
// ((255 − f) × (A + 1)) >> 8 and (f × (A + 1)) >> 8, f being its top 8 fraction bits, so the
// pair sums to 255 at full opacity. Coordinates are widened to 64 bits (128 for products),
// so any 32-bit input is safe.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "graphics/graphics.h"

namespace vorane::graphics {
namespace {

using i64 = std::int64_t;

// Slides end a along the line towards b until its main coordinate equals `border`.
void slide(i64& a_main, i64& a_other, i64 b_main, i64 b_other, i64 border) {
  const __int128 moved = static_cast<__int128>(b_other - a_other) * (a_main - border) / (b_main - a_main);
  a_other -= static_cast<i64>(moved);
  a_main = border;
}

// Cuts one axis: both ends beyond the same border miss; an end beyond a border slides to it.
// With `check`, a slid end whose other coordinate leaves [0, other_max] misses too.
bool cut_axis(i64& a_main, i64& a_other, i64& b_main, i64& b_other, i64 max, i64 other_max, bool check) {
  if ((a_main < 0 && b_main < 0) || (a_main > max && b_main > max)) return false;
  auto cut_end = [&](i64& main, i64& other, i64 far_main, i64 far_other) {
    if (main >= 0 && main <= max) return true;
    slide(main, other, far_main, far_other, main < 0 ? 0 : max);
    return !check || (other >= 0 && other <= other_max);
  };
  return cut_end(a_main, a_other, b_main, b_other) && cut_end(b_main, b_other, a_main, a_other);
}

// Steps the major axis from `from` to `to` (inclusive) with the minor position in 16.16;
// `plot(major, minor, weight)` paints one pixel.
template <class Plot>
void antialiased(i64 from, i64 to, i64 minor, i64 d_major, i64 d_minor, unsigned opacity, Plot plot) {
  i64 step = d_minor * 65536 / d_major;
  i64 position = minor * 65536;
  if (d_minor > 0) {
    step -= 1;
  } else {
    step += 1;
    position -= 1;
  }
  for (i64 major = from; major <= to; ++major, position += step) {
    const unsigned f = static_cast<unsigned>(position >> 8) & 255;
    const i64 r = position >> 16;
    plot(major, r, ((255 - f) * (opacity + 1)) >> 8);
    plot(major, r + 1, (f * (opacity + 1)) >> 8);
  }
}

}  // namespace

std::uint32_t bi_gline(vm::Args args) {
  Plane* p = plane(args.i(0));
  if (!p) return 0;
  i64 x1 = args.i(1), y1 = args.i(2), x2 = args.i(3), y2 = args.i(4);
  const std::uint32_t colour = args.u(5);
  const unsigned opacity = colour >> 24;
  const i64 max_x = p->width - 1, max_y = p->height - 1;
  if (!cut_axis(x1, y1, x2, y2, max_x, max_y, false) || !cut_axis(y1, x1, y2, x2, max_y, max_x, true)) return 0;

  if (y1 == y2) {
    SpanPainter painter(*p, colour);
    painter.paint(p->row(static_cast<std::int32_t>(y1)), static_cast<std::int32_t>(std::min(x1, x2)),
                  static_cast<std::int32_t>(std::max(x1, x2) + 1));
  } else if (x1 == x2) {
    for (i64 y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
      paint_pixel(*p, static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y), colour, opacity);
  } else if (std::llabs(y2 - y1) < std::llabs(x2 - x1)) {
    if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
    // Pixels beyond the plane (the upper pixel of the first step can be row −1) are skipped.
    antialiased(x1, x2, y1, x2 - x1, y2 - y1, opacity, [&](i64 x, i64 y, unsigned w) {
      if (y >= 0 && y <= max_y) paint_pixel(*p, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), colour, w);
    });
  } else {
    if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
    antialiased(y1, y2, x1, y2 - y1, x2 - x1, opacity, [&](i64 y, i64 x, unsigned w) {
      if (x >= 0 && x <= max_x) paint_pixel(*p, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), colour, w);
    });
  }
  return 1;
}

}  // namespace vorane::graphics
