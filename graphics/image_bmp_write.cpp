// BMP writing: file header, 40-byte bitmap header, the plane's colour table, then the rows of
// the rectangle from the bottom up, each padded with zeros to a multiple of 4 bytes. 1- and
// 4-bit rows are repacked from the rectangle's left edge, so any left edge works.
#include <cstring>

#include "graphics/image_files.h"

namespace vorane::graphics {
namespace {

void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> encode_bmp(const Plane& plane, Rect area) {
  const std::int32_t width = area.right - area.left, height = area.bottom - area.top;
  const auto bits = static_cast<std::uint32_t>(plane.bpp);
  const std::size_t row_bytes = static_cast<std::size_t>(row_pitch(width, plane.bpp));
  const auto image_size = static_cast<std::uint32_t>(row_bytes * static_cast<std::size_t>(height));
  const auto colours = static_cast<std::uint32_t>(plane.colour_count);
  const std::uint32_t offset = 54 + 4 * colours;

  std::vector<std::uint8_t> file(offset + static_cast<std::size_t>(image_size), 0);
  std::uint8_t* h = file.data();
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, offset + image_size);
  put32(h + 10, offset);
  put32(h + 14, 40);
  put32(h + 18, static_cast<std::uint32_t>(width));
  put32(h + 22, static_cast<std::uint32_t>(height));
  put16(h + 26, 1);
  put16(h + 28, bits);
  put32(h + 34, image_size);
  put32(h + 46, colours);
  put32(h + 50, colours);
  for (std::uint32_t i = 0; i < colours; ++i) put32(h + 54 + 4 * i, plane.colours[i]);

  std::uint8_t* out = file.data() + offset;
  for (std::int32_t y = area.bottom - 1; y >= area.top; --y, out += row_bytes) {
    const std::uint8_t* row = plane.row(y);
    if (plane.bpp >= 8) {
      std::memcpy(out, row + static_cast<std::size_t>(area.left) * (bits / 8), static_cast<std::size_t>(width) * (bits / 8));
      continue;
    }
    // Pixels per byte, most significant first, as in the plane.
    for (std::int32_t i = 0; i < width; ++i) {
      const std::int32_t x = area.left + i;
      const unsigned index = plane.bpp == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
      if (plane.bpp == 1) out[i >> 3] = static_cast<std::uint8_t>(out[i >> 3] | index << (7 - (i & 7)));
      else out[i >> 1] = static_cast<std::uint8_t>(out[i >> 1] | index << ((i & 1) ? 0 : 4));
    }
  }
  return file;
}

}  // namespace vorane::graphics
