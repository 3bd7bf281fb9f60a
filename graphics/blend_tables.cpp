// The blend tables: seven 256 × 256 byte tables indexed [row][column] = [(row << 8) | column],
// the 5-5-5 expansion and the clamp table, in one 256-aligned host block built once at start-up
// and read-only afterwards (kernels on the row workers read them concurrently). The inverse
// colour map, which pal_map rewrites, lives with its builder in colour_map.cpp.
//
// Block layout (offsets from the aligned start):
//   0x00000 multiply, 0x10000 alpha ratio, 0x20000 overlay, 0x30000 soft light,
//   0x40000 hard light, 0x50000 dodge, 0x60000 burn, 0x70000 (inverse map: kept elsewhere),
//   0x78000 5-5-5 expansion (32768 × uint32 0x00RRGGBB), 0x98000 clamp (768 bytes, index −256..511
//   addressed from 0x98100).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "graphics/graphics.h"

namespace vorane::graphics {
namespace {

constexpr std::size_t kBlockSize = 0x98400;
constexpr std::size_t kExpansionOffset = 0x78000;
constexpr std::size_t kClampOrigin = 0x98100;

// Built once and read-only afterwards, so not part of the graphics state (state.h).
std::uint8_t* g_block = nullptr;

std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::trunc(v), 0.0, 255.0)); }

// Entry [b][j] of each table; integer divisions truncate toward zero.
std::uint8_t alpha_ratio(int b, int j) {
  if (b == 0) return 255;
  const double q = static_cast<double>(j) / b;
  return to_byte(std::min(255.0, 255.0 * q / (1.0 - j / 255.0 + q)));
}
std::uint8_t overlay(int b, int j) {
  return static_cast<std::uint8_t>(j < 128 ? 2 * b * j / 255 : 255 + 2 * (255 - b) * (j - 255) / 255);
}
std::uint8_t soft_light(int b, int j) {
  const double s = b / 255.0, t = j / 255.0;
  double r;
  if (s < 0.5)
    r = t + (2 * s - 1) * t * (1 - t);
  else if (t <= 32.0 / 255.0)
    r = t + (2 * s - 1) * t * (1 - t) * (3 - 8 * t);
  else
    r = t + (2 * s - 1) * (std::sqrt(t) - t);
  return to_byte(r * 255.0);
}
std::uint8_t hard_light(int b, int j) { return overlay(j, b); }
std::uint8_t dodge(int b, int j) {
  if (b + j > 255) return 255;
  if (j == 0) return 0;
  return static_cast<std::uint8_t>(255 * j / (255 - b));
}
std::uint8_t burn(int b, int j) {
  if (b + j < 255) return 0;
  if (b == 0) return 255;
  return static_cast<std::uint8_t>(255 + (255 * j - 65025) / b);
}

}  // namespace

bool build_blend_tables() {
  if (g_block) return true;
  auto* block = static_cast<std::uint8_t*>(std::aligned_alloc(256, kBlockSize));
  if (!block) return false;
  std::memset(block, 0, kBlockSize);
  std::memcpy(block, multiply_table(), 65536);
  using Entry = std::uint8_t (*)(int, int);
  static constexpr Entry kEntries[] = {alpha_ratio, overlay, soft_light, hard_light, dodge, burn};
  for (std::size_t t = 0; t < std::size(kEntries); ++t) {
    std::uint8_t* table = block + (t + 1) * 0x10000;
    for (int b = 0; b < 256; ++b)
      for (int j = 0; j < 256; ++j) table[(b << 8) | j] = kEntries[t](b, j);
  }
  auto* expansion = reinterpret_cast<std::uint32_t*>(block + kExpansionOffset);
  for (std::uint32_t v = 0; v < 32768; ++v)
    expansion[v] = (((v >> 10) & 31) * 255 / 31) << 16 | (((v >> 5) & 31) * 255 / 31) << 8 | (v & 31) * 255 / 31;
  for (int i = -256; i < 512; ++i) block[kClampOrigin + i] = static_cast<std::uint8_t>(std::clamp(i, 0, 255));
  g_block = block;
  return true;
}

void free_blend_tables() {
  std::free(g_block);
  g_block = nullptr;
}

bool blend_tables_ready() { return g_block != nullptr; }

const std::uint8_t* blend_table(BlendTable table) {
  return g_block ? g_block + static_cast<std::size_t>(table) * 0x10000 : nullptr;
}

const std::uint32_t* expansion_555() {
  return g_block ? reinterpret_cast<const std::uint32_t*>(g_block + kExpansionOffset) : nullptr;
}

const std::uint8_t* clamp_table() { return g_block ? g_block + kClampOrigin : nullptr; }

}  // namespace vorane::graphics
