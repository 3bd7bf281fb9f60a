// monotone: brightness mapped onto a ramp from colour 1 to colour 2. The ramps (process state,
// rebuilt by every call) hold c1 + i × (c2 − c1) / 255 per channel, truncated toward zero. Luma
// is (G × 0x9646 + B × 0x1D2F + R × 0x4C8B) >> 16 for byte channels (weights 0.587, 0.114, 0.299
// in 0.16) and (G5 × 0x4D41E + R5 × 0x275A0 + B5 × 0xF00F) >> 16 for 5-5-5 pixels, whose result
// takes the top 5 bits of each ramp entry. Alpha stays; rows run on the row workers.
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
        for (int x = 0; x < w; ++x, px += 4) {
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
