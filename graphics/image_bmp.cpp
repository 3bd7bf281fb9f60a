// BMP reading: an optional 14-byte file header ("BM", sizes, pixel offset), a 40-byte bitmap
// header or the 12-byte old form (16-bit sides, 3-byte colour entries) widened to it, the
// colour table, then the pixel rows read byte for byte into the plane, which has the same
// bottom-up layout. Only uncompressed data is taken (bit fields too, when they describe the
// plane's own 5-5-5 or 8-8-8 layout); rows stored top-down are turned over after reading.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "graphics/image_files.h"

namespace vorane::graphics {
namespace {

constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kBitFields = 3;
constexpr std::size_t kFileHeaderBytes = 14;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24; }

bool read_exact(ImageSource& source, void* out, std::size_t count) { return source.read(out, count) == count; }

// Bit fields that say the same as no compression: 5-5-5 for 16 bits, 8-8-8 for 32.
bool plain_bit_fields(const std::uint8_t* masks, int bpp) {
  const std::uint32_t r = le32(masks), g = le32(masks + 4), b = le32(masks + 8);
  if (bpp == 16) return r == 0x7C00 && g == 0x03E0 && b == 0x001F;
  if (bpp == 32) return r == 0xFF0000 && g == 0xFF00 && b == 0xFF;
  return false;
}

}  // namespace

std::unique_ptr<Plane> decode_bmp(ImageSource& source) {
  std::uint8_t file_header[kFileHeaderBytes];
  if (!read_exact(source, file_header, 2)) return nullptr;
  std::uint32_t pixel_offset = 0;
  if (file_header[0] == 'B' && file_header[1] == 'M') {
    if (!read_exact(source, file_header + 2, kFileHeaderBytes - 2)) return nullptr;
    pixel_offset = le32(file_header + 10);
  } else if (!source.seek(0)) {
    return nullptr;  // a bare bitmap header from the start
  }

  std::uint8_t h[40] = {};
  if (!read_exact(source, h, 4)) return nullptr;
  std::int64_t width, height;
  int planes, bpp;
  std::uint32_t compression = kUncompressed, size_image = 0, colours_used = 0;
  std::size_t entry_bytes = 4;
  if (le32(h) == 40) {
    if (!read_exact(source, h + 4, 36)) return nullptr;
    width = static_cast<std::int32_t>(le32(h + 4));
    height = static_cast<std::int32_t>(le32(h + 8));
    planes = le16(h + 12);
    bpp = le16(h + 14);
    compression = le32(h + 16);
    size_image = le32(h + 20);
    colours_used = le32(h + 32);
  } else if (le32(h) == 12) {
    if (!read_exact(source, h + 4, 8)) return nullptr;
    width = le16(h + 4);
    height = le16(h + 6);
    planes = le16(h + 8);
    bpp = le16(h + 10);
    entry_bytes = 3;
  } else {
    return nullptr;
  }
  if (compression == kBitFields && entry_bytes == 4) {
    std::uint8_t masks[12];
    if (!read_exact(source, masks, sizeof masks) || !plain_bit_fields(masks, bpp)) return nullptr;
  } else if (compression != kUncompressed) {
    return nullptr;
  }
  // What the system's bitmap section refuses: other plane counts, empty sides.
  if (planes != 1 || width <= 0 || height == 0 || width > 0x7FFFFFFF || height < -0x7FFFFFFF) return nullptr;
  const bool top_down = height < 0;
  const std::int64_t rows = top_down ? -height : height;

  const std::int64_t pitch = row_pitch(width, bpp);
  if (pitch <= 0) return nullptr;
  const std::uint64_t computed = static_cast<std::uint64_t>(pitch) * static_cast<std::uint64_t>(rows);
  const std::uint64_t image_bytes = size_image != 0 && size_image < computed ? size_image : computed;
  // Rows come byte for byte from the file: a plane far larger than the file is not made.
  if (!justified_by_file(computed, source.size(), 1)) return nullptr;

  const std::uint64_t colours = colours_used ? colours_used : bpp == 1 ? 2 : bpp == 4 ? 16 : bpp == 8 ? 256 : 0;
  // The table must be in the file before any of it is taken.
  if (colours > source.size()) return nullptr;
  const int taken = static_cast<int>(std::min<std::uint64_t>(colours, 256));
  std::unique_ptr<Plane> plane =
      create_plane(static_cast<std::int32_t>(width), static_cast<std::int32_t>(rows), bpp, taken);
  if (!plane) return nullptr;

  auto failed = [&] {
    free_plane(plane);
    return nullptr;
  };
  std::vector<std::uint8_t> table(static_cast<std::size_t>(colours) * entry_bytes);
  if (!read_exact(source, table.data(), table.size())) return failed();
  for (int i = 0; i < plane->colour_count; ++i) {
    const std::uint8_t* e = table.data() + static_cast<std::size_t>(i) * entry_bytes;
    plane->colours[i] = entry_bytes == 4 ? le32(e) : std::uint32_t{e[0]} | std::uint32_t{e[1]} << 8 | std::uint32_t{e[2]} << 16;
  }

  map_pixel_pages(*plane);
  if (pixel_offset != 0 && !source.seek(pixel_offset)) return failed();
  if (!read_exact(source, plane->bits, static_cast<std::size_t>(image_bytes))) return failed();
  if (top_down) {
    const auto row_bytes = static_cast<std::size_t>(plane->pitch);
    for (std::int32_t y = 0; y < plane->height / 2; ++y)
      std::swap_ranges(plane->row(y), plane->row(y) + row_bytes, plane->row(plane->height - 1 - y));
  }
  return plane;
}

}  // namespace vorane::graphics
