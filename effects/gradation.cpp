// gradation: each destination pixel is the average of the four neighbours (up, down, left,
// right) of its source pixel, (sum of four) >> 2 per channel; a neighbour outside the clipped
// source rectangle is the source pixel itself. Rows run on the row workers.
#include "effects/channels.h"
#include "effects/effects.h"
#include "graphics/kernels.h"
#include "platform/platform.h"

namespace vorane::effects {
namespace {

// One pixel: the average of its four neighbours u, d, l, r.
template <int SB, int DB>
inline void average(std::uint8_t* out, const std::uint8_t* u, const std::uint8_t* d, const std::uint8_t* l,
                    const std::uint8_t* r) {
  using C = detail::Channels<SB, DB>;
  int cu[4], cd[4], cl[4], cr[4], sum[4];
  C::load(u, cu), C::load(d, cd), C::load(l, cl), C::load(r, cr);
  for (int k = 0; k < C::kCount; ++k) sum[k] = (cu[k] + cd[k] + cl[k] + cr[k]) >> 2;
  C::store(out, sum);
}

// A row of `width` pixels; `up` and `down` are the rows above and below (or the row itself at
// the rectangle's edges).
template <int SB, int DB>
void average_row(std::uint8_t* out, const std::uint8_t* row, const std::uint8_t* up,
                 const std::uint8_t* down, int width) {
  if (width == 1) return average<SB, DB>(out, up, down, row, row);
  average<SB, DB>(out, up, down, row, row + SB);
  const int last = width - 1;
  if constexpr (SB == DB && SB != 2) {
    // Every byte is a channel: one loop over the inner bytes.
    for (std::ptrdiff_t b = SB; b < static_cast<std::ptrdiff_t>(last) * SB; ++b)
      out[b] = static_cast<std::uint8_t>((up[b] + down[b] + row[b - SB] + row[b + SB]) >> 2);
  } else {
    for (int i = 1; i < last; ++i)
      average<SB, DB>(out + i * DB, up + i * SB, down + i * SB, row + (i - 1) * SB, row + (i + 1) * SB);
  }
  average<SB, DB>(out + last * DB, up + last * SB, down + last * SB, row + (last - 1) * SB, row + last * SB);
}

}  // namespace

std::uint32_t bi_gradation(vm::Args args) {
  Plane* destination = graphics::plane(args.i(0));
  const Plane* source = graphics::plane(args.i(3));
  if (!destination || !source) return 0;
  Rect sr;
  if (!read_rect(args.u(4), *source, sr)) return 0;
  Placement a;
  const auto draw = [&]<int SB, int DB>() {
    const graphics::detail::SourcePixels pixels(*source, *destination);
    platform::run_rows(a.height, 16, [&](int first, int end) {
      for (int j = first; j < end; ++j) {
        const std::uint8_t* row = pixels.row(a.sy + j) + static_cast<std::ptrdiff_t>(a.sx) * SB;
        const std::uint8_t* up = j > 0 ? row + (pixels.row(a.sy + j - 1) - pixels.row(a.sy + j)) : row;
        const std::uint8_t* down = j + 1 < a.height ? row + (pixels.row(a.sy + j + 1) - pixels.row(a.sy + j)) : row;
        std::uint8_t* out = destination->row(a.dy + j) + static_cast<std::ptrdiff_t>(a.dx) * DB;
        average_row<SB, DB>(out, row, up, down, a.width);
      }
    });
  };
  const int sbpp = source->bpp, dbpp = destination->bpp;
  if (!detail::with_mixing_pair(sbpp, dbpp, [] <int, int>() {})) return 1;  // other pairs draw nothing
  if (!place(*destination, args.i(1), args.i(2), *source, sr, a)) return 0;
  detail::with_mixing_pair(sbpp, dbpp, draw);
  return 1;
}

}  // namespace vorane::effects
