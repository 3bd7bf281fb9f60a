// blur: a box blur of radius r = min(|n|, 127) along rows (n > 0) or columns (n < 0). Each
// channel is the sum of the 2r + 1 source pixels centred on it (pixels past the clipped source
// rectangle repeat its edge pixel) times k = 65536 / (2r + 1), plus 0x8000, >> 16. A running sum
// per row (or per column) makes the cost independent of r. Rows, or bands of columns, run on
// the row workers. n = 0 is the plain copy.
#include <algorithm>
#include <climits>
#include <vector>

#include "effects/effects.h"
#include "graphics/kernels.h"
#include "platform/platform.h"

namespace vorane::effects {
namespace {

struct Blur {
  Plane& destination;
  const graphics::detail::SourcePixels& pixels;
  Placement a;
  int r;
  std::uint32_t k;  // 65536 / (2r + 1)

  const std::uint8_t* source(int x, int y, int bytes) const {
    return pixels.row(a.sy + y) + static_cast<std::ptrdiff_t>(a.sx + x) * bytes;
  }
  std::uint8_t* target(int x, int y, int bytes) const {
    return destination.row(a.dy + y) + static_cast<std::ptrdiff_t>(a.dx + x) * bytes;
  }
  std::uint8_t scaled(std::uint32_t sum) const { return static_cast<std::uint8_t>((sum * k + 0x8000) >> 16); }

  template <int B>
  void rows(int first, int end) const {
    const int w = a.width;
    for (int y = first; y < end; ++y) {
      const std::uint8_t* s = source(0, y, B);
      auto px = [&](int x) { return s + static_cast<std::ptrdiff_t>(std::clamp(x, 0, w - 1)) * B; };
      std::uint32_t sum[B] = {};
      for (int i = -r; i <= r; ++i)
        for (int c = 0; c < B; ++c) sum[c] += px(i)[c];
      std::uint8_t* out = target(0, y, B);
      for (int x = 0; x < w; ++x, out += B) {
        const std::uint8_t *in = px(x + r + 1), *gone = px(x - r);
        for (int c = 0; c < B; ++c) out[c] = scaled(sum[c]), sum[c] += in[c] - gone[c];
      }
    }
  }

  template <int B>
  void columns(int first, int end) const {
    const int h = a.height, n = (end - first) * B;
    std::vector<std::uint32_t> sum(static_cast<std::size_t>(n));
    auto px = [&](int y) { return source(first, std::clamp(y, 0, h - 1), B); };
    for (int i = -r; i <= r; ++i) {
      const std::uint8_t* s = px(i);
      for (int c = 0; c < n; ++c) sum[c] += s[c];
    }
    for (int y = 0; y < h; ++y) {
      std::uint8_t* out = target(first, y, B);
      const std::uint8_t *in = px(y + r + 1), *gone = px(y - r);
      for (int c = 0; c < n; ++c) out[c] = scaled(sum[c]), sum[c] += in[c] - gone[c];
    }
  }
};

}  // namespace

std::uint32_t bi_blur(vm::Args args) {
  Plane* destination = filter_plane(args.i(0));
  const Plane* source = filter_plane(args.i(3));
  if (!destination || !source || destination->bpp != source->bpp) return 0;
  if (source->bpp == 16) return 1;  // 5-5-5 pairs draw nothing
  Rect sr;
  if (!read_rect(args.u(4), *source, sr)) return 0;
  Placement a;
  if (!place(*destination, args.i(1), args.i(2), *source, sr, a)) return 0;
  const std::int32_t n = args.i(5);
  if (n == 0) {
    graphics::plain_copy(*destination, a.dx, a.dy, *source, a.sx, a.sy, a.width, a.height);
    return 1;
  }
  // |INT_MIN| does not exist as an int: it is radius 127 along columns like any n ≤ −127.
  const int r = n > 0 ? std::min(n, 127) : n == INT_MIN ? 127 : std::min(-n, 127);
  const graphics::detail::SourcePixels pixels(*source, *destination);
  const Blur blur{*destination, pixels, a, r, static_cast<std::uint32_t>(65536 / (2 * r + 1))};
  const int bytes = source->bpp / 8;
  const bool along_rows = n > 0;
  platform::run_rows(along_rows ? a.height : a.width, along_rows ? 8 : 64, [&](int first, int end) {
    switch (bytes * 2 + along_rows) {
      case 2: blur.columns<1>(first, end); break;
      case 3: blur.rows<1>(first, end); break;
      case 6: blur.columns<3>(first, end); break;
      case 7: blur.rows<3>(first, end); break;
      case 8: blur.columns<4>(first, end); break;
      default: blur.rows<4>(first, end); break;
    }
  });
  return 1;
}

}  // namespace vorane::effects
