// The view page's pixels as texels (blue, green, red, x), row by row over the row workers.
#include <cstring>

#include "display/display.h"
#include "platform/platform.h"

namespace vorane::display {
namespace {

void store(std::uint8_t* texel, std::uint32_t rgb) { std::memcpy(texel, &rgb, 4); }

void convert_row(const graphics::Plane& plane, int y, int left, int right, std::uint8_t* out) {
  const std::uint8_t* in = plane.row(y);
  const int n = right - left;
  switch (plane.bpp) {
    case 32: std::memcpy(out, in + 4 * left, static_cast<std::size_t>(4 * n)); break;
    case 24: {
      // Blue, green and red into the texel's low three bytes; its fourth byte stays as it is.
      // Every pixel but the row's last is read as a word (its fourth byte is the next pixel's).
      in += 3 * left;
      int i = 0;
      for (; i + 1 < n; ++i, in += 3, out += 4) {
        std::uint32_t pixel, texel;
        std::memcpy(&pixel, in, 4);
        std::memcpy(&texel, out, 4);
        store(out, (texel & 0xFF000000u) | (pixel & 0x00FFFFFFu));
      }
      if (i < n) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      }
      break;
    }
    case 16: {
      const std::uint32_t* expand = graphics::expansion_555();
      if (!expand) break;
      in += 2 * left;
      for (int i = 0; i < n; ++i, in += 2, out += 4) store(out, expand[(in[0] | in[1] << 8) & 0x7FFF]);
      break;
    }
    case 8: {
      const std::uint32_t* palette = graphics::display_palette();
      in += left;
      for (int i = 0; i < n; ++i, out += 4) store(out, palette[in[i]]);
      break;
    }
    default: break;
  }
}

}  // namespace

void convert_to_texels(const graphics::Plane& plane, const graphics::Rect& area, std::uint8_t* texels, int texel_pitch) {
  const int rows = area.bottom - area.top;
  if (rows <= 0 || area.right <= area.left) return;
  platform::run_rows(rows, 16, [&](int first, int end) {
    for (int j = first; j < end; ++j) {
      const int y = area.top + j;
      convert_row(plane, y, area.left, area.right,
                  texels + static_cast<std::ptrdiff_t>(y) * texel_pitch + 4 * static_cast<std::ptrdiff_t>(area.left));
    }
  });
}

}  // namespace vorane::display
