// Colour values and the multiply table. A colour value with bit 24 set names a display-palette
// entry by its low byte and resolves at the moment of use; otherwise its low 24 bits are RGB.
#include <array>

#include "graphics/graphics.h"

namespace vorane::graphics {
namespace {

// multiply[b][j] = (b × j + 128) / 255: the product of two 0–255 fractions, rounded.
std::array<std::uint8_t, 65536> make_multiply_table() {
  std::array<std::uint8_t, 65536> table{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned j = 0; j < 256; ++j) table[(b << 8) | j] = static_cast<std::uint8_t>((b * j + 128) / 255);
  return table;
}

}  // namespace

const std::uint8_t* multiply_table() {
  static const std::array<std::uint8_t, 65536> table = make_multiply_table();
  return table.data();
}

std::uint32_t colour_to_rgb(std::uint32_t value) {
  return (value & 0x01000000u) ? display_palette()[value & 0xFF] & 0xFFFFFF : value & 0xFFFFFF;
}

int nearest_display_index(std::uint32_t rgb) { return nearest_entry(display_palette(), 256, rgb); }

std::uint8_t colour_to_index(std::uint32_t value) {
  return static_cast<std::uint8_t>((value & 0x01000000u) ? value & 0xFF : nearest_display_index(value));
}

std::uint32_t key_in_format(std::uint32_t value, int bpp) {
  if (bpp == 8) return colour_to_index(value);
  if (bpp == 16) return rgb_to_555(colour_to_rgb(value));
  return colour_to_rgb(value);
}

}  // namespace vorane::graphics
