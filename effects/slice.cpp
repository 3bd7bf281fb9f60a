// slice: every row of the rectangle moved sideways by its own random amount d, from −c to
// c − 1 pixels (c = width × min(amount, 256) / 256); the pixels that come free are zeroed. The
// draws are made top to bottom first, then the rows move on the row workers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "effects/effects.h"
#include "effects/state.h"
#include "platform/platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "graphics/simd_target.h"

VORANE_TARGET_BEGIN("avx2")
namespace vorane::effects {
namespace {

// Moves `bytes` bytes toward the row's start (`to` < `from`, overlapping), 128 bytes a step,
// each step loading all it moves before storing. The C library's memmove is markedly slower
// on this forward overlapping move than on the backward one.
inline __m256i load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store(std::uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

void move_left_avx2(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
  std::size_t i = 0;
  for (; i + 128 <= bytes; i += 128) {
    const __m256i a = load(from + i), b = load(from + i + 32), c = load(from + i + 64), d = load(from + i + 96);
    store(to + i, a), store(to + i + 32, b), store(to + i + 64, c), store(to + i + 96, d);
  }
  std::memmove(to + i, from + i, bytes - i);
}

}  // namespace
}  // namespace vorane::effects
VORANE_TARGET_END
#define VORANE_HAS_MOVE_LEFT_AVX2 1
#endif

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
  const auto move_left = [avx2 = detail::avx2_paths()](std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
#ifdef VORANE_HAS_MOVE_LEFT_AVX2
    if (avx2) return move_left_avx2(to, from, n);
#endif
    std::memmove(to, from, n);
  };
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
        move_left(row, row + freed, moved);
        std::memset(row + moved, 0, freed);
      }
    }
  });
  return 1;
}

}  // namespace vorane::effects
