// gradation: each destination pixel is the average of the four neighbours (up, down, left,
// right) of its source pixel, (sum of four) >> 2 per channel; a neighbour outside the clipped
// source rectangle is the source pixel itself. Rows run on the row workers.
#include "effects/channels.h"
#include "effects/effects.h"
#include "graphics/kernels.h"
#include "platform/platform.h"

namespace vorane::effects {

std::uint32_t bi_gradation(vm::Args args) {
  Plane* destination = graphics::plane(args.i(0));
  const Plane* source = graphics::plane(args.i(3));
  if (!destination || !source) return 0;
  Rect sr;
  if (!read_rect(args.u(4), *source, sr)) return 0;
  Placement a;
  const auto draw = [&]<int SB, int DB>() {
    using C = detail::Channels<SB, DB>;
    const graphics::detail::SourcePixels pixels(*source, *destination);
    platform::run_rows(a.height, 16, [&](int first, int end) {
      for (int j = first; j < end; ++j) {
        const std::uint8_t* row = pixels.row(a.sy + j) + static_cast<std::ptrdiff_t>(a.sx) * SB;
        const std::uint8_t* up = j > 0 ? row + (pixels.row(a.sy + j - 1) - pixels.row(a.sy + j)) : row;
        const std::uint8_t* down = j + 1 < a.height ? row + (pixels.row(a.sy + j + 1) - pixels.row(a.sy + j)) : row;
        std::uint8_t* out = destination->row(a.dy + j) + static_cast<std::ptrdiff_t>(a.dx) * DB;
        for (int i = 0; i < a.width; ++i, out += DB) {
          const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) * SB;
          const std::uint8_t* n[4] = {up + at, down + at, i > 0 ? row + at - SB : row + at,
                                      i + 1 < a.width ? row + at + SB : row + at};
          int sum[4] = {}, c[4];
          for (const std::uint8_t* p : n) {
            C::load(p, c);
            for (int k = 0; k < C::kCount; ++k) sum[k] += c[k];
          }
          for (int k = 0; k < C::kCount; ++k) sum[k] >>= 2;
          C::store(out, sum);
        }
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
