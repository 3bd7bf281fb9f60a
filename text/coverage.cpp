// The antialiased path's reduction: each output pixel is an 8 × 8 block of the one-bit work
// bitmap, its coverage D = T of block rows 0..6 plus T7 of row 7 (0–255, a full block 255),
// written by the plane's depth: blended toward the text colour through the multiply table,
// as alpha (32-bit), as alpha beside a 5-5-5 colour (24-bit), or as a grey level (8-bit).
#include <array>
#include <bit>
#include <cstring>

#include "graphics/graphics.h"
#include "text/text.h"

namespace vorane::text {
namespace {

struct CoverageTables {
  std::array<std::uint8_t, 256> rows{}, last_row{};
  CoverageTables() {
    for (int b = 0; b < 256; ++b) rows[b] = last_row[b] = static_cast<std::uint8_t>(4 * std::popcount(static_cast<unsigned>(b)));
    last_row[255] = 31;
  }
};
const CoverageTables& tables() {
  static const CoverageTables t;
  return t;
}

// How a coverage changes a pixel, for one plane depth and colour word.
struct PixelWriter {
  int bytes;
  bool alpha_out;
  std::uint8_t b, g, r;        // the text colour
  std::uint16_t rgb555;        // the same as a 5-5-5 pixel
  std::uint32_t rgb;
  const std::uint8_t* m;       // multiply table

  PixelWriter(int bpp, std::uint32_t text_rgb, bool alpha)
      : bytes(bpp / 8), alpha_out(alpha), b(static_cast<std::uint8_t>(text_rgb)),
        g(static_cast<std::uint8_t>(text_rgb >> 8)), r(static_cast<std::uint8_t>(text_rgb >> 16)),
        rgb555(graphics::rgb_to_555(text_rgb)), rgb(text_rgb & 0xFFFFFF), m(graphics::multiply_table()) {}

  // False when the coverage changes nothing on this depth.
  bool writes() const { return alpha_out ? bytes >= 3 : bytes >= 1; }

  std::uint8_t mix(unsigned d, unsigned old_value, unsigned new_value) const {
    return static_cast<std::uint8_t>(m[((255 - d) << 8) | old_value] + m[(d << 8) | new_value]);
  }

  // d > 0.
  void write(std::uint8_t* p, unsigned d) const {
    if (alpha_out) {
      if (bytes == 4) {
        const std::uint32_t v = (d << 24) | rgb;
        p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16), p[3] = static_cast<std::uint8_t>(v >> 24);
      } else {  // 3 bytes: the 5-5-5 colour, then the coverage
        p[0] = static_cast<std::uint8_t>(rgb555), p[1] = static_cast<std::uint8_t>(rgb555 >> 8);
        p[2] = static_cast<std::uint8_t>(d);
      }
      return;
    }
    switch (bytes) {
      case 1:
        p[0] = static_cast<std::uint8_t>(d);
        return;
      case 2: {
        std::uint16_t v;
        if (d >= 255) {
          v = rgb555;
        } else {
          const unsigned old = p[0] | (p[1] << 8);
          v = static_cast<std::uint16_t>(mix(d, (old >> 10) & 31, (rgb555 >> 10) & 31) << 10 |
                                         mix(d, (old >> 5) & 31, (rgb555 >> 5) & 31) << 5 | mix(d, old & 31, rgb555 & 31));
        }
        p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(v >> 8);
        return;
      }
      default:  // 3 or 4: a fourth byte is not touched
        if (d >= 255) {
          p[0] = b, p[1] = g, p[2] = r;
        } else {
          p[0] = mix(d, p[0], b), p[1] = mix(d, p[1], g), p[2] = mix(d, p[2], r);
        }
    }
  }
};

bool suits(const Plane& plane) { return plane.bpp == 8 || plane.bpp == 16 || plane.bpp == 24 || plane.bpp == 32; }

}  // namespace

const std::uint8_t* coverage_table() { return tables().rows.data(); }
const std::uint8_t* last_row_coverage_table() { return tables().last_row.data(); }

void write_coverage_reference(Plane& plane, const Rect& area, const MonoBitmap& work, std::uint32_t text_rgb,
                              bool alpha_out) {
  if (!suits(plane)) return;
  const PixelWriter writer(plane.bpp, text_rgb, alpha_out);
  if (!writer.writes()) return;
  const std::uint8_t* t = coverage_table();
  const std::uint8_t* t7 = last_row_coverage_table();
  for (std::int32_t y = area.top; y < area.bottom; ++y)
    for (std::int32_t x = area.left; x < area.right; ++x) {
      const std::uint8_t* block = work.bits + std::ptrdiff_t{8} * (y - area.top) * work.pitch + (x - area.left);
      unsigned d = t7[block[7 * work.pitch]];
      for (int row = 0; row < 7; ++row) d += t[block[row * work.pitch]];
      if (d > 0) writer.write(plane.row(y) + std::ptrdiff_t{x} * writer.bytes, d);
    }
}

void write_coverage(Plane& plane, const Rect& area, const MonoBitmap& work, std::uint32_t text_rgb, bool alpha_out) {
  if (!suits(plane)) return;
  const PixelWriter writer(plane.bpp, text_rgb, alpha_out);
  if (!writer.writes()) return;
  const std::uint8_t* t = coverage_table();
  const std::uint8_t* t7 = last_row_coverage_table();
  const std::int32_t width = area.right - area.left;
  const std::ptrdiff_t pitch = work.pitch;
  for (std::int32_t y = area.top; y < area.bottom; ++y) {
    const std::uint8_t* block_row = work.bits + std::ptrdiff_t{8} * (y - area.top) * pitch;
    std::uint8_t* out = plane.row(y) + std::ptrdiff_t{area.left} * writer.bytes;
    const auto reduce = [&](std::int32_t x) {
      const std::uint8_t* block = block_row + x;
      const unsigned d = t[block[0]] + t[block[pitch]] + t[block[2 * pitch]] + t[block[3 * pitch]] + t[block[4 * pitch]] +
                         t[block[5 * pitch]] + t[block[6 * pitch]] + t7[block[7 * pitch]];
      if (d > 0) writer.write(out + std::ptrdiff_t{x} * writer.bytes, d);
    };
    std::int32_t x = 0;
    // Eight blocks at a time, skipped when all of their bytes are clear.
    for (; x + 8 <= width; x += 8) {
      std::uint64_t any = 0;
      for (int row = 0; row < 8; ++row) {
        std::uint64_t v;
        std::memcpy(&v, block_row + row * pitch + x, 8);
        any |= v;
      }
      if (any != 0)
        for (int k = 0; k < 8; ++k) reduce(x + k);
    }
    for (; x < width; ++x) reduce(x);
  }
}

}  // namespace vorane::text
