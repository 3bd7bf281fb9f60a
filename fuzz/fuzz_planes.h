// Shared by the fuzz targets that draw into planes: canaries around each plane's pixel memory,
// its header and colour table kept for comparison, and the check that nothing outside a clip
// rectangle changed.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "graphics/graphics.h"

namespace vorane::fuzzing {

constexpr std::uint8_t kCanary = 0x5A;

inline std::vector<std::uint8_t> header_bytes(const graphics::Plane& p) {
  const auto* h = reinterpret_cast<const std::uint8_t*>(p.header);
  return {h, h + 40 + 4 * p.colour_count};
}
// The bytes of the pixel block before the first row and after the last one.
inline void fill_canaries(const graphics::Plane& p) {
  std::uint8_t* block = vm::ptr<std::uint8_t>(p.pixel_block);
  std::uint8_t* end = p.bits + static_cast<std::size_t>(p.pitch) * static_cast<std::size_t>(p.height);
  std::memset(block, kCanary, static_cast<std::size_t>(p.bits - block));
  std::memset(end, kCanary, static_cast<std::size_t>(block + vm::block_size(p.pixel_block) - end));
}
inline void check_canaries(const graphics::Plane& p, const std::vector<std::uint8_t>& header) {
  const std::uint8_t* block = vm::ptr<std::uint8_t>(p.pixel_block);
  const std::uint8_t* end = p.bits + static_cast<std::size_t>(p.pitch) * static_cast<std::size_t>(p.height);
  for (const std::uint8_t* b = block; b < p.bits; ++b) check(*b == kCanary);
  for (const std::uint8_t* b = end; b < block + vm::block_size(p.pixel_block); ++b) check(*b == kCanary);
  check(header_bytes(p) == header);
}
// Nothing outside the clip rectangle (everything, for 1- and 4-bit planes) differs from `before`.
inline void check_outside_clip(const graphics::Plane& p, const std::vector<std::uint8_t>& before) {
  const graphics::Rect c = p.clip();
  for (std::int32_t y = 0; y < p.height; ++y)
    for (std::int32_t x = 0; x < p.width; ++x) {
      if (p.bpp >= 8 && x >= c.left && x < c.right && y >= c.top && y < c.bottom) continue;
      const std::size_t first = static_cast<std::size_t>(p.row(y) - p.bits) + static_cast<std::size_t>(x) * static_cast<std::size_t>(p.bpp) / 8;
      check(std::memcmp(p.bits + first, before.data() + first, p.bpp >= 8 ? static_cast<std::size_t>(p.bpp / 8) : 1) == 0);
    }
}

}  // namespace vorane::fuzzing
