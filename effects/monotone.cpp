// monotone: brightness mapped onto a ramp from colour 1 to colour 2. The ramps (process state,
// rebuilt by every call) hold c1 + i × (c2 − c1) / 255 per channel, truncated toward zero. Luma
// is (G × 0x9646 + B × 0x1D2F + R × 0x4C8B) >> 16 for byte channels (weights 0.587, 0.114, 0.299
// in 0.16) and (G5 × 0x4D41E + R5 × 0x275A0 + B5 × 0xF00F) >> 16 for 5-5-5 pixels, whose result
// takes the top 5 bits of each ramp entry. Alpha stays; rows run on the row workers.
#include <emmintrin.h>

#include <cstring>

#include "effects/effects.h"
#include "effects/state.h"
#include "platform/platform.h"

namespace vorane::effects {

std::uint32_t bi_monotone(vm::Args args) {
  Plane* p = filter_plane(args.i(0));
  if (!p) return 0;
  auto& ramp = detail::state().ramp;  // blue, green, red
  const std::uint32_t c1 = graphics::colour_to_rgb(args.u(2)), c2 = graphics::colour_to_rgb(args.u(3));
  for (int channel = 0; channel < 3; ++channel) {
    const int a = (c1 >> (8 * channel)) & 255, b = (c2 >> (8 * channel)) & 255;
    for (int i = 0; i < 256; ++i) ramp[channel][i] = static_cast<std::uint8_t>(a + i * (b - a) / 255);
  }
  if (p->bpp == 8) return 0;
  Rect r;
  if (!clipped_rect(*p, args.u(1), r)) return 0;
  const int bytes = p->bpp / 8;
  // The three ramps packed as B, G, R bytes of one word, for one load per pixel.
  std::uint32_t packed[256];
  for (int i = 0; i < 256; ++i) packed[i] = ramp[0][i] | ramp[1][i] << 8 | ramp[2][i] << 16;
  const std::uint8_t *blue = ramp[0].data(), *green = ramp[1].data(), *red = ramp[2].data();
  const bool sse2 = detail::sse2_paths();
  platform::run_rows(r.bottom - r.top, 16, [&](int first, int end) {
    const int w = r.right - r.left;
    for (int j = first; j < end; ++j) {
      std::uint8_t* px = p->row(r.top + j) + static_cast<std::ptrdiff_t>(r.left) * bytes;
      if (bytes == 2) {
        for (int x = 0; x < w; ++x, px += 2) {
          const std::uint32_t v = px[0] | px[1] << 8;
          const std::uint32_t l = ((v >> 5 & 31) * 0x4D41E + (v >> 10 & 31) * 0x275A0 + (v & 31) * 0xF00F) >> 16;
          const std::uint32_t o = (red[l] & 0xF8u) << 7 | (green[l] & 0xF8u) << 2 | blue[l] >> 3;
          px[0] = static_cast<std::uint8_t>(o), px[1] = static_cast<std::uint8_t>(o >> 8);
        }
      } else if (bytes == 4) {
        int x = 0;
        // Four lumas at a time: 0x9646 is 2 × 0x4B23, so 2G, B and R, 0 meet their weights as
        // 16-bit pairs (pmaddwd) with every sum in 32 bits; then one packed-ramp load each.
        const __m128i gb_weights = _mm_set1_epi32(0x1D2F << 16 | 0x4B23), r_weights = _mm_set1_epi32(0x4C8B);
        const __m128i low_byte = _mm_set1_epi32(255);
        for (; sse2 && x + 4 <= w; x += 4, px += 16) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
          const __m128i g2 = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(v, 8), low_byte), 1);
          const __m128i b = _mm_and_si128(v, low_byte), r = _mm_and_si128(_mm_srli_epi32(v, 16), low_byte);
          const __m128i gb = _mm_or_si128(g2, _mm_slli_epi32(b, 16));
          const __m128i l = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(gb, gb_weights), _mm_madd_epi16(r, r_weights)), 16);
          alignas(16) std::uint32_t ls[4], out[4];
          _mm_store_si128(reinterpret_cast<__m128i*>(ls), l);
          for (int k = 0; k < 4; ++k) out[k] = packed[ls[k]];
          const __m128i alpha = _mm_and_si128(v, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(px), _mm_or_si128(alpha, _mm_load_si128(reinterpret_cast<const __m128i*>(out))));
        }
        for (; x < w; ++x, px += 4) {
          std::uint32_t v;
          std::memcpy(&v, px, 4);
          const std::uint32_t l = ((v >> 8 & 255) * 0x9646u + (v & 255) * 0x1D2Fu + (v >> 16 & 255) * 0x4C8Bu) >> 16;
          v = (v & 0xFF000000u) | packed[l];
          std::memcpy(px, &v, 4);
        }
      } else {
        for (int x = 0; x < w; ++x, px += 3) {
          const std::uint32_t l = (px[1] * 0x9646u + px[0] * 0x1D2Fu + px[2] * 0x4C8Bu) >> 16;
          px[0] = blue[l], px[1] = green[l], px[2] = red[l];
        }
      }
    }
  });
  return 1;
}

}  // namespace vorane::effects
