// slice: every row of the rectangle moved sideways by its own random amount d, from −c to
// c − 1 pixels (c = width × min(amount, 256) / 256); the pixels that come free are zeroed. The
// draws are made top to bottom first, then the rows move on the row workers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "effects/effects.h"
#include "platform/platform.h"

namespace vorane::effects {

std::uint32_t bi_slice(vm::Args args) {
  Rect r;
  std::uint32_t result;
  Plane* p = amount_area(args, r, result);
  if (!p) return result;
  const std::int32_t amount = args.i(2);
  const std::int64_t w = r.right - r.left;
  const std::int64_t c = (w * std::min(amount, 256)) >> 8;
  if (c == 0) return 1;
  std::vector<std::int64_t> shifts(static_cast<std::size_t>(r.bottom - r.top));
  const auto span = static_cast<std::uint32_t>(2 * c);  // c ≤ the width, so 2c fits 32 bits
  for (auto& d : shifts) d = static_cast<std::int64_t>(static_cast<std::uint32_t>(crt_rand()) % span) - c;
  const int bytes = p->bpp / 8;
  platform::run_rows(r.bottom - r.top, 16, [&](int first, int end) {
    for (int j = first; j < end; ++j) {
      const std::int64_t d = shifts[static_cast<std::size_t>(j)];
      std::uint8_t* row = p->row(r.top + j) + static_cast<std::ptrdiff_t>(r.left) * bytes;
      const std::size_t moved = static_cast<std::size_t>(w - std::abs(d)) * bytes;
      const std::size_t freed = static_cast<std::size_t>(std::abs(d)) * bytes;
      if (d > 0) {
        std::memmove(row + freed, row, moved);
        std::memset(row, 0, freed);
      } else if (d < 0) {
        std::memmove(row, row + freed, moved);
        std::memset(row + moved, 0, freed);
      }
    }
  });
  return 1;
}

}  // namespace vorane::effects
