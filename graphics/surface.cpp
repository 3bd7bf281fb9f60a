// Surfaces of our own in place of the system's bitmap sections: record, header with colour
// table and pixel memory are three zero-filled blocks of the script address space. The pixel
// memory starts 16 bytes into its block, so no address a script is given (row 0, the colour
// table) is the start of a block that a script-level free could release.
#include <algorithm>
#include <cstring>

#include "graphics/graphics.h"

namespace vorane::graphics {
namespace {

constexpr std::uint32_t kPixelLead = 16;
constexpr std::int64_t kMaxPixelBytes = 0x7FFFFFFF;  // row offsets stay 32-bit signed

// Depths 16, 24 and 32 get 0, so direct-colour planes never carry a colour table; make_plane uses
// this both as the default table size and as its cap.
int default_colour_count(int bpp) { return bpp == 1 ? 2 : bpp == 4 ? 16 : bpp == 8 ? 256 : 0; }

// 0x00RRGGBB of the default table's entry i.
std::uint32_t default_colour(int bpp, int i) {
  auto pack = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) { return (r << 16) | (g << 8) | b; };
  // Two-entry table: entry 0 black, any other index white.
  if (bpp == 1) return i ? 0xFFFFFF : 0;
  if (bpp == 4) {
    // Levels 0–3 from the intensity bit and the channel bit; level v is v × 255 / 2 kept to
    // 8 bits, so level 3 wraps to 126.
    const int intensity = (i >> 3) & 1;
    // Example, i = 9: intensity 1, red and green bits 0 give level 2 (255), blue bit 1 gives level
    // 3 (126), so the entry is 0xFFFF7E.
    auto level = [&](int bit) { return static_cast<std::uint32_t>((2 * intensity + ((i >> bit) & 1)) * 255 / 2) & 0xFF; };
    return pack(level(2), level(1), level(0));
  }
  // Index bits as 3-3-2: red from bits 7–5 and green from bits 4–2 scaled by 255/7, blue from bits
  // 1–0 times 85; e.g. 0x24 gives red 36, green 36, blue 0.
  return pack(((i >> 5) & 7) * 255 / 7, ((i >> 2) & 7) * 255 / 7, (i & 3) * 85);
}

// Returns pixel x of one row as 0x00RRGGBB; sub-byte depths take the high nibble or the most
// significant bit first.
std::uint32_t read_converted(const Plane& p, const std::uint8_t* row, std::int32_t x) {
  switch (p.bpp) {
    case 1: case 4: case 8: {
      const unsigned index = p.bpp == 8 ? row[x]
                           : p.bpp == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15
                                        : (row[x >> 3] >> (7 - (x & 7))) & 1;
      // An index past the plane's table reads as black, and the table entry's top byte is dropped.
      return static_cast<int>(index) < p.colour_count ? p.colours[index] & 0xFFFFFF : 0;
    }
    case 16: {
      // 16-bit pixels are always read as 5-5-5, low byte first, so bit 15 is ignored.
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      return (widen5((v >> 10) & 31) << 16) | (widen5((v >> 5) & 31) << 8) | widen5(v & 31);
    }
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    // 32-bit pixels: the fourth byte is not read.
    default: return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16);
  }
}

void write_converted(const Plane& p, std::uint8_t* row, std::int32_t x, std::uint32_t rgb) {
  switch (p.bpp) {
    case 1: case 4: case 8: {
      // An indexed plane with an empty table stores index 0 rather than searching.
      const unsigned index = p.colour_count > 0 ? static_cast<unsigned>(nearest_entry(p.colours, p.colour_count, rgb)) : 0;
      if (p.bpp == 8) {
        row[x] = static_cast<std::uint8_t>(index);
      } else if (p.bpp == 4) {
        // Same nibble order as read_converted: x = 3 lands in byte 1, low nibble.
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & ~(15 << shift)) | ((index & 15) << shift));
      } else {
        // x = 10 lands in byte 1 at bit 5; the other seven bits are kept.
        const int shift = 7 - (x & 7);
        row[x >> 3] = static_cast<std::uint8_t>((row[x >> 3] & ~(1 << shift)) | ((index & 1) << shift));
      }
      return;
    }
    case 16: {
      const std::uint16_t v = rgb_to_555(rgb);
      row[2 * x] = static_cast<std::uint8_t>(v);
      row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
      return;
    }
    case 24:
      row[3 * x] = static_cast<std::uint8_t>(rgb);
      row[3 * x + 1] = static_cast<std::uint8_t>(rgb >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(rgb >> 16);
      return;
    default:
      row[4 * x] = static_cast<std::uint8_t>(rgb);
      row[4 * x + 1] = static_cast<std::uint8_t>(rgb >> 8);
      row[4 * x + 2] = static_cast<std::uint8_t>(rgb >> 16);
      // The fourth byte of a 32-bit pixel is always written as 0.
      row[4 * x + 3] = 0;
      return;
  }
}

}  // namespace

// Clamps the stored rectangle to the plane's bounds, e.g. {-5, 2, 900, 50} on a 640×480 plane
// gives {0, 2, 640, 50}. The result may still be empty if the stored rectangle lies outside.
Rect Plane::clip() const {
  const Rect c = record->clip;
  return {std::max(c.left, 0), std::max(c.top, 0), std::min(c.right, width), std::min(c.bottom, height)};
}

// Sizes below 1 become 1. The initialiser repeats the clamp because members are built before the
// body reassigns width and height.
HostPlane::HostPlane(std::int32_t width, std::int32_t height)
    : pixels_(static_cast<std::size_t>(std::max(width, 1)) * static_cast<std::size_t>(std::max(height, 1)) * 4) {
  width = std::max(width, 1), height = std::max(height, 1);
  record_.pitch = width * 4;
  record_.clip = {0, 0, width, height};
  header_ = {40, width, height, 1, 32, 0, static_cast<std::uint32_t>(width * height * 4), 0, 0, 0, 0};
  plane_.record = &record_;
  plane_.header = &header_;
  plane_.bits = pixels_.data();
  plane_.width = width;
  plane_.height = height;
  plane_.bpp = 32;
  plane_.pitch = width * 4;
}

// Copies rows 0 to height-1 in order, width pixels each. Because pitch is width × 4 here, each
// memcpy moves exactly one row. The vector is rebuilt on every call.
const std::vector<std::uint32_t>& HostPlane::top_down() {
  top_down_.resize(static_cast<std::size_t>(plane_.width) * static_cast<std::size_t>(plane_.height));
  for (std::int32_t y = 0; y < plane_.height; ++y)
    std::memcpy(top_down_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(plane_.width), plane_.row(y),
                static_cast<std::size_t>(plane_.pitch));
  return top_down_;
}

// Bits per row rounded up to a multiple of 32, in bytes: width 3 at 24 bpp gives 72 bits, hence 12
// bytes; width 10 at 1 bpp gives 4. Returns -1 for a negative or over-32-bit width, or for a pitch
// past kMaxPixelBytes.
std::int64_t row_pitch(std::int64_t width, int bpp) {
  if (width < 0 || width > 0x7FFFFFFF) return -1;
  const std::int64_t pitch = (width * bpp + 31) / 32 * 4;
  return pitch > kMaxPixelBytes ? -1 : pitch;
}

namespace {

std::unique_ptr<Plane> make_plane(std::int32_t width, std::int32_t height, int bpp, int colour_count, bool zero_pixels) {
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  if (width <= 0 || height <= 0) return nullptr;
  const std::int64_t pitch = row_pitch(width, bpp);
  // Both factors are at most 2^31, so the product cannot overflow 64 bits. The limit keeps the
  // pixel block, lead included, within 31 bits.
  if (pitch < 0 || pitch * height > kMaxPixelBytes - kPixelLead) return nullptr;
  const int full = default_colour_count(bpp);
  // A negative or oversized colour_count means the depth's full table, while 0 is kept as an empty
  // table.
  const int colours = colour_count < 0 || colour_count > full ? full : colour_count;

  auto plane = std::make_unique<Plane>();
  plane->record_block = vm::alloc(sizeof(PlaneRecord), true);
  // The colour table starts at byte 40 of the header block; the block is never below 44 bytes,
  // even with no colours.
  plane->header_block = vm::alloc(static_cast<std::uint32_t>(std::max(44, 40 + 4 * colours)), true);
  plane->pixel_block = vm::alloc(static_cast<std::uint32_t>(pitch * height) + kPixelLead, zero_pixels);
  // On any failed allocation, the whole plane goes to free_plane, including the blocks already
  // obtained.
  if (!plane->record_block || !plane->header_block || !plane->pixel_block) {
    free_plane(plane);
    return nullptr;
  }
  plane->record = vm::ptr<PlaneRecord>(plane->record_block);
  plane->header = vm::ptr<BitmapHeader>(plane->header_block);
  plane->colours = vm::ptr<std::uint32_t>(plane->header_block + 40);
  plane->bits = vm::ptr<std::uint8_t>(plane->pixel_block + kPixelLead);
  plane->width = width;
  plane->height = height;
  plane->bpp = bpp;
  plane->pitch = static_cast<std::int32_t>(pitch);
  plane->colour_count = colours;

  BitmapHeader& h = *plane->header;
  h.size = 40;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bit_count = static_cast<std::uint16_t>(bpp);
  h.size_image = static_cast<std::uint32_t>(pitch * height);
  h.colours_used = h.colours_important = static_cast<std::uint32_t>(colours);
  for (int i = 0; i < colours; ++i) plane->colours[i] = default_colour(bpp, i);

  PlaneRecord& r = *plane->record;
  // The record holds script-space addresses: bits is 16 bytes past the block that bitmap names.
  r.header = plane->header_block;
  r.bits = plane->pixel_block + kPixelLead;
  r.bitmap = plane->pixel_block;
  r.pitch = plane->pitch;
  r.clip = {0, 0, width, height};
  // Without zero-filling, only the lead and each row's padding past its last pixel are cleared, so
  // the decoder must write every pixel. Example: width 3 at 24 bpp writes 9 bytes and clears 3.
  if (!zero_pixels) {
    std::memset(vm::ptr(plane->pixel_block), 0, kPixelLead);
    const std::size_t written = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp / 8);
    const std::size_t padding = static_cast<std::size_t>(pitch) - written;
    if (padding != 0)
      for (std::int32_t y = 0; y < height; ++y) std::memset(plane->row(y) + written, 0, padding);
  }
  return plane;
}

}  // namespace

std::unique_ptr<Plane> create_plane(std::int32_t width, std::int32_t height, int bpp, int colour_count) {
  return make_plane(width, height, bpp, colour_count, true);
}

std::unique_ptr<Plane> create_plane_for_decoder(std::int32_t width, std::int32_t height, int bpp, int colour_count) {
  // Sub-byte depths are zero-filled here because make_plane's padding step counts bpp / 8 bytes
  // per pixel, which is 0 for them.
  return make_plane(width, height, bpp, colour_count, bpp < 8);
}

// Releases the three blocks and empties the owner; an empty pointer is left as it is.
void free_plane(std::unique_ptr<Plane>& plane) {
  if (!plane) return;
  vm::free(plane->pixel_block);
  vm::free(plane->header_block);
  vm::free(plane->record_block);
  plane.reset();
}

// Copies only up to the table's end and returns the count copied: with 16 colours, first 10 and
// count 10, it copies 6. Returns 0 when first is outside the table or count is not positive.
int set_colour_table(Plane& plane, int first, int count, const std::uint32_t* entries) {
  if (first < 0 || first >= plane.colour_count || count <= 0) return 0;
  const int n = std::min(count, plane.colour_count - first);
  std::copy_n(entries, n, plane.colours + first);
  return n;
}

// Same bounds and result as set_colour_table, copying in the other direction.
int get_colour_table(const Plane& plane, int first, int count, std::uint32_t* entries) {
  if (first < 0 || first >= plane.colour_count || count <= 0) return 0;
  const int n = std::min(count, plane.colour_count - first);
  std::copy_n(plane.colours + first, n, entries);
  return n;
}

bool convert_copy(Plane& destination, std::int32_t dx, std::int32_t dy, std::int32_t width, std::int32_t height,
                  const Plane& source, std::int32_t sx, std::int32_t sy) {
  // Clip in 64 bits: the shift that moves one start moves the other.
  std::int64_t x0 = dx, y0 = dy, s0 = sx, t0 = sy, w = width, h = height;
  auto clip_start = [](std::int64_t& a, std::int64_t& b, std::int64_t& size) {
    // A negative start moves both starts and shrinks the size: dx -3, sx 5, width 10 become 0, 8,
    // 7.
    const std::int64_t shift = std::max<std::int64_t>({0, -a, -b});
    a += shift;
    b += shift;
    size -= shift;
  };
  clip_start(x0, s0, w);
  clip_start(y0, t0, h);
  // Only the planes' bounds limit the copy; the record's clip rectangle is not consulted.
  w = std::min({w, destination.width - x0, source.width - s0});
  h = std::min({h, destination.height - y0, source.height - t0});
  if (w <= 0 || h <= 0) return false;

  // Within one plane, rows are taken in the order that reads each before it is overwritten.
  const bool upward = &destination == &source && y0 > t0;
  for (std::int64_t n = 0; n < h; ++n) {
    const std::int64_t j = upward ? h - 1 - n : n;
    const std::uint8_t* in = source.row(static_cast<std::int32_t>(t0 + j));
    std::uint8_t* out = destination.row(static_cast<std::int32_t>(y0 + j));
    // Equal byte depths copy raw bytes, so 8-bit indexes are copied without consulting either
    // colour table. memmove covers overlap within a row.
    if (source.bpp == destination.bpp && source.bpp >= 8) {
      const std::int64_t bytes = source.bpp / 8;
      std::memmove(out + x0 * bytes, in + s0 * bytes, static_cast<std::size_t>(w * bytes));
      continue;
    }
    for (std::int64_t i = 0; i < w; ++i) {
      std::uint32_t rgb = read_converted(source, in, static_cast<std::int32_t>(s0 + i));
      // Sub-byte planes of equal depth copy the index bits unchanged.
      if (source.bpp == destination.bpp && source.bpp < 8) {
        // Indexed to indexed of the same depth copies the index itself.
        const auto x = static_cast<std::int32_t>(s0 + i);
        const unsigned index = source.bpp == 4 ? (in[x >> 1] >> ((x & 1) ? 0 : 4)) & 15 : (in[x >> 3] >> (7 - (x & 7))) & 1;
        const auto d = static_cast<std::int32_t>(x0 + i);
        if (source.bpp == 4) {
          const int shift = (d & 1) ? 0 : 4;
          out[d >> 1] = static_cast<std::uint8_t>((out[d >> 1] & ~(15 << shift)) | (index << shift));
        } else {
          const int shift = 7 - (d & 7);
          out[d >> 3] = static_cast<std::uint8_t>((out[d >> 3] & ~(1 << shift)) | (index << shift));
        }
        continue;
      }
      // Every other pair goes through 0x00RRGGBB: an indexed source is looked up in its table, and
      // an indexed destination takes its nearest entry.
      write_converted(destination, out, static_cast<std::int32_t>(x0 + i), rgb);
    }
  }
  return true;
}

}  // namespace vorane::graphics
