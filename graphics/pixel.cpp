// getpixel and the packed HSV conversions. Packed HSV: value in bits 0–7, saturation in
// 8–15, hue in 16–26 in 2048ths of a full turn (red 0, green 682, blue 1365). Internally hue
// runs in 256ths of a sixth (0–1535) and is scaled by 4/3.
#include <algorithm>

#include "graphics/graphics.h"

namespace vorane::graphics {

// Returns 0x00RRGGBB: indexed planes look up the colour table, direct planes unpack their own
// bits, and coordinates outside the plane give 0.
std::uint32_t read_pixel(const Plane& plane, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = pixel_address(plane, x, y);
  if (!p) return 0;
  auto entry = [&](unsigned index) {
    // Indices at or past colour_count read as black, and the table entry's fourth byte is dropped.
    return static_cast<int>(index) < plane.colour_count ? plane.colours[index] & 0xFFFFFF : 0;
  };
  switch (plane.bpp) {
    // The leftmost pixel of each byte is its high bit.
    case 1: return entry((*p >> (7 - (x & 7))) & 1);
    // Even columns use the high nibble and odd columns the low one.
    case 4: return entry((x & 1) ? *p & 15 : *p >> 4);
    case 8: return entry(*p);
    case 16: {
      const unsigned v = p[0] | (p[1] << 8);
      return (widen5((v >> 10) & 31) << 16) | (widen5((v >> 5) & 31) << 8) | widen5(v & 31);
    }
    case 24:
    // Stored as B G R, so byte 0 is blue; a 32-bit alpha byte is ignored.
    case 32: return p[0] | (p[1] << 8) | (p[2] << 16);
    default: return 0;
  }
}

std::uint32_t rgb_to_hsv(std::uint32_t rgb) {
  const int r = static_cast<int>((rgb >> 16) & 255), g = static_cast<int>((rgb >> 8) & 255), b = static_cast<int>(rgb & 255);
  const int v = std::max({r, g, b});
  const int delta = v - std::min({r, g, b});
  // Black or grey returns only the value, with hue and saturation 0.
  if (v == 0 || delta == 0) return static_cast<std::uint32_t>(v);
  const int s = delta * 255 / v;
  auto part = [&](int c) { return (v - c) * 255 / delta; };
  int h = r == v ? part(b) - part(g) : g == v ? part(r) - part(b) + 512 : part(g) - part(r) + 1024;
  if (h < 0) h += 1536;
  // Sixth-based hue 0–1535 becomes 2048ths: pure green gives h = 512, then 682.
  const int hue = h * 4 / 3;
  return static_cast<std::uint32_t>(hue << 16 | s << 8 | v);
}

std::uint32_t hsv_to_rgb(std::uint32_t hsv) {
  const unsigned v = hsv & 255, s = (hsv >> 8) & 255, hue = (hsv >> 16) & 2047;
  if (s == 0) return v << 16 | v << 8 | v;
  // Back to 256ths of a sixth (× 3/4): hue 682 gives e = 511, sextant 1, f = 255.
  const unsigned e = (hue * 1536) >> 11, sextant = e >> 8, f = e & 255;
  const unsigned p = (255 - s) * v / 255;
  const unsigned q = (255 - s * f / 255) * v / 255;
  const unsigned t = (255 - (255 - f) * s / 255) * v / 255;
  unsigned r, g, b;
  switch (sextant) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  return r << 16 | g << 8 | b;
}

std::uint32_t bi_getpixel(vm::Args args) {
  const Plane* p = plane(args.i(0));
  return p ? read_pixel(*p, args.i(1), args.i(2)) : 0;
}

std::uint32_t bi_rgbtohsv(vm::Args args) { return rgb_to_hsv(args.u(0)); }
std::uint32_t bi_hsvtorgb(vm::Args args) { return hsv_to_rgb(args.u(0)); }

}  // namespace vorane::graphics
