// noise: pseudo-random pixels brightened. Each row draws two numbers a and b; a level m starts
// at a's low bits and steps by b (mod 256, or mod 32 for 5-5-5 pixels) per pixel, and pixels
// whose level passes the threshold e = 255 − amount gain m − e on their colour channels,
// saturating. The draws are made in row order first, so the rows can run on the row workers.
#include <emmintrin.h>

#include <algorithm>
#include <vector>

#include "effects/effects.h"
#include "effects/state.h"
#include "platform/platform.h"

namespace vorane::effects {

std::uint32_t bi_noise(vm::Args args) {
  Rect r;
  std::uint32_t result;
  Plane* p = amount_area(args, r, result);
  if (!p) return result;
  const std::int32_t amount = args.i(2);
  if (p->bpp == 8) return 1;
  const int e = amount < 256 ? 255 - amount : 0;
  std::vector<int> draws(static_cast<std::size_t>(r.bottom - r.top) * 2);
  for (int& d : draws) d = crt_rand();
  const int bytes = p->bpp / 8;
  const bool sse2 = detail::sse2_paths();
  platform::run_rows(r.bottom - r.top, 16, [&](int first, int end) {
    for (int j = first; j < end; ++j) {
      const int a = draws[2 * static_cast<std::size_t>(j)], b = draws[2 * static_cast<std::size_t>(j) + 1];
      std::uint8_t* px = p->row(r.top + j) + static_cast<std::ptrdiff_t>(r.left) * bytes;
      if (bytes == 2) {
        const int e5 = e / 8;
        for (int x = r.left, m = a & 31; x < r.right; ++x, px += 2, m = (m + b) & 31) {
          if (m <= e5) continue;
          int v = px[0] | px[1] << 8;
          int out = v & 0x8000;
          for (int shift = 0; shift < 15; shift += 5) out |= std::min(((v >> shift) & 31) + m - e5, 31) << shift;
          px[0] = static_cast<std::uint8_t>(out), px[1] = static_cast<std::uint8_t>(out >> 8);
        }
      } else {
        int x = r.left, m = a & 255;
        if (bytes == 4 && sse2) {
          // Four pixels at a time: their levels m, m + b, m + 2b, m + 3b (mod 256), the gain
          // max(m − e, 0) in each colour byte, added with saturation.
          const __m128i threshold = _mm_set1_epi32(e), low_byte = _mm_set1_epi32(255);
          const __m128i step = _mm_set1_epi32(4 * (b & 255));
          __m128i level = _mm_and_si128(_mm_setr_epi32(m, m + b, m + 2 * b, m + 3 * b), low_byte);
          for (; x + 4 <= r.right; x += 4, px += 16) {
            __m128i gain = _mm_subs_epu16(level, threshold);
            gain = _mm_or_si128(_mm_or_si128(gain, _mm_slli_epi32(gain, 8)), _mm_slli_epi32(gain, 16));
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(px), _mm_adds_epu8(pixels, gain));
            level = _mm_and_si128(_mm_add_epi32(level, step), low_byte);
          }
          m = _mm_cvtsi128_si32(level);
        }
        // Without branches: pixels below the threshold gain 0.
        for (; x < r.right; ++x, px += bytes, m = (m + b) & 255) {
          const int gain = m > e ? m - e : 0;
          for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(std::min(px[c] + gain, 255));
        }
      }
    }
  });
  return 1;
}

}  // namespace vorane::effects
