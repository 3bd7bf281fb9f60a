// mosaic: the placed area covered by blocks of bw × bh pixels from its top-left corner. A
// block's colour averages the source pixels at its four inclusive corners per channel (>> 2);
// a block cut by the area's last row takes its bottom corners from its top row, and the
// partial block at a row's right end (fewer than bw columns) averages its left corners only
// (>> 1). Block rows run on the row workers. Blocks of 1 × 1 are the plain copy.
#include <algorithm>

#include "effects/channels.h"
#include "effects/effects.h"
#include "graphics/kernels.h"
#include "platform/platform.h"

namespace vorane::effects {

std::uint32_t bi_mosaic(vm::Args args) {
  Plane* destination = filter_plane(args.i(0));
  const Plane* source = filter_plane(args.i(3));
  if (!destination || !source) return 0;
  Rect sr;
  if (!read_rect(args.u(4), *source, sr)) return 0;
  const std::int64_t bw = std::max(args.i(5), 1), bh = std::max(args.i(6), 1);
  const int sbpp = source->bpp, dbpp = destination->bpp;
  if (!detail::with_mixing_pair(sbpp, dbpp, [] <int, int>() {})) return 0;
  Placement a;
  if (!place(*destination, args.i(1), args.i(2), *source, sr, a)) return 0;
  if (bw == 1 && bh == 1) {
    graphics::plain_copy(*destination, a.dx, a.dy, *source, a.sx, a.sy, a.width, a.height);
    return 1;
  }
  const std::int64_t block_rows = (a.height + bh - 1) / bh;
  detail::with_mixing_pair(sbpp, dbpp, [&]<int SB, int DB>() {
    using C = detail::Channels<SB, DB>;
    const graphics::detail::SourcePixels pixels(*source, *destination);
    auto at = [&](std::int64_t x, std::int64_t y) {
      return pixels.row(static_cast<std::int32_t>(a.sy + y)) + (a.sx + x) * SB;
    };
    platform::run_rows(static_cast<int>(block_rows), 1, [&](int first, int end) {
      for (std::int64_t l = first; l < end; ++l) {
        const std::int64_t top = l * bh, bottom = std::min<std::int64_t>(top + bh, a.height);
        // The bottom corners' row: the block's last, or its top row when the area cuts it.
        const std::int64_t low = top + bh <= a.height ? top + bh - 1 : top;
        for (std::int64_t left = 0; left < a.width; left += bw) {
          const std::int64_t right = std::min<std::int64_t>(left + bw, a.width);
          int colour[4] = {}, c[4];
          if (right - left == bw) {
            for (const std::uint8_t* p : {at(left, top), at(right - 1, top), at(left, low), at(right - 1, low)}) {
              C::load(p, c);
              for (int k = 0; k < C::kCount; ++k) colour[k] += c[k];
            }
            for (int k = 0; k < C::kCount; ++k) colour[k] >>= 2;
          } else {
            for (const std::uint8_t* p : {at(left, top), at(left, low)}) {
              C::load(p, c);
              for (int k = 0; k < C::kCount; ++k) colour[k] += c[k];
            }
            for (int k = 0; k < C::kCount; ++k) colour[k] >>= 1;
          }
          for (std::int64_t y = top; y < bottom; ++y) {
            std::uint8_t* out = destination->row(static_cast<std::int32_t>(a.dy + y)) + (a.dx + left) * DB;
            for (std::int64_t x = left; x < right; ++x, out += DB) C::store(out, colour);
          }
        }
      }
    });
  });
  return 1;
}

}  // namespace vorane::effects
