// The blitter's arithmetic one pixel at a time, and its rows built from it: the scalar tier,
// and the tails and less common operations of the SIMD tiers. Internal to graphics/.
// Fixed point: weights W are out of 256; a byte moves as (d × (256 − W) + t × W) >> 8, which
// equals d + floor((t − d) × W / 256).
#pragma once

#include <cstdint>
#include <cstring>

#include "graphics/blitter.h"

namespace vorane::graphics::detail {

constexpr int blitter_weight(int v) { return v + (v >> 7); }

template <PixelFormat F>
inline std::uint32_t load_pixel(const std::uint8_t* p) {
  if constexpr (F == PixelFormat::rgb32) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else if constexpr (F == PixelFormat::rgb24) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
  } else {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8);
  }
}
template <PixelFormat F>
inline void store_pixel(std::uint8_t* p, std::uint32_t v) {
  if constexpr (F == PixelFormat::rgb32) {
    std::memcpy(p, &v, 4);
  } else {
    p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(v >> 8);
    if constexpr (F == PixelFormat::rgb24) p[2] = static_cast<std::uint8_t>(v >> 16);
  }
}
// The bits a key is compared with.
template <PixelFormat F>
constexpr std::uint32_t colour_bits_of(std::uint32_t v) {
  if constexpr (F == PixelFormat::rgb555) return v & 0x7FFF;
  else if constexpr (F == PixelFormat::rgb565) return v & 0xFFFF;
  else return v & 0xFFFFFF;
}

// Channels blue, green, red, alpha widened to 8 bits (16-bit fields by bit replication; alpha
// 255 where the format has none) and back (top bits; 32-bit keeps channel 3 as given).
struct Bgra {
  int c[4];
};
template <PixelFormat F>
inline Bgra widen_pixel(std::uint32_t v) {
  auto w5 = [](std::uint32_t c) { return static_cast<int>((c << 3) | (c >> 2)); };
  if constexpr (F == PixelFormat::rgb555)
    return {{w5(v & 31), w5((v >> 5) & 31), w5((v >> 10) & 31), 255}};
  else if constexpr (F == PixelFormat::rgb565)
    return {{w5(v & 31), static_cast<int>((((v >> 5) & 63) << 2) | (((v >> 5) & 63) >> 4)), w5((v >> 11) & 31), 255}};
  else
    return {{static_cast<int>(v & 255), static_cast<int>((v >> 8) & 255), static_cast<int>((v >> 16) & 255),
             F == PixelFormat::rgb32 ? static_cast<int>(v >> 24) : 255}};
}
template <PixelFormat F>
inline std::uint32_t narrow_pixel(const Bgra& p) {
  const auto b = static_cast<std::uint32_t>(p.c[0]), g = static_cast<std::uint32_t>(p.c[1]), r = static_cast<std::uint32_t>(p.c[2]);
  if constexpr (F == PixelFormat::rgb555) return (b >> 3) | (g >> 3) << 5 | (r >> 3) << 10;
  else if constexpr (F == PixelFormat::rgb565) return (b >> 3) | (g >> 2) << 5 | (r >> 3) << 11;
  else if constexpr (F == PixelFormat::rgb24) return b | g << 8 | r << 16;
  else return b | g << 8 | r << 16 | static_cast<std::uint32_t>(p.c[3]) << 24;
}

// d moved toward t by W/256 in every byte (32-bit: four, 24-bit: three) or widened field.
template <PixelFormat F>
inline std::uint32_t fade_pixel(std::uint32_t d, std::uint32_t t, int w) {
  if constexpr (F == PixelFormat::rgb32 || F == PixelFormat::rgb24) {
    // Two channels per 32-bit step (masks 0x00FF00FF and 0xFF00FF00).
    const std::uint32_t iw = static_cast<std::uint32_t>(256 - w), uw = static_cast<std::uint32_t>(w);
    const std::uint32_t even = (((d & 0x00FF00FF) * iw + (t & 0x00FF00FF) * uw) >> 8) & 0x00FF00FF;
    const std::uint32_t odd = ((((d >> 8) & 0x00FF00FF) * iw + ((t >> 8) & 0x00FF00FF) * uw)) & 0xFF00FF00;
    const std::uint32_t v = even | odd;
    return F == PixelFormat::rgb24 ? v & 0xFFFFFF : v;
  } else {
    const Bgra a = widen_pixel<F>(d), b = widen_pixel<F>(t);
    Bgra out;
    for (int i = 0; i < 3; ++i) out.c[i] = (a.c[i] * (256 - w) + b.c[i] * w) >> 8;
    out.c[3] = 255;
    return narrow_pixel<F>(out);
  }
}

inline int luminance128(const Bgra& p) { return 38 * p.c[2] + 77 * p.c[1] + 13 * p.c[0]; }

template <PixelFormat F>
inline std::uint32_t desaturate_pixel(std::uint32_t v, std::uint32_t amount) {
  Bgra p = widen_pixel<F>(v);
  const int y = luminance128(p), k = static_cast<int>(amount & 255) + 1;
  for (int i = 0; i < 3; ++i) p.c[i] += ((y - 128 * p.c[i]) * k) >> 15;
  return narrow_pixel<F>(p);
}
template <PixelFormat F>
inline std::uint32_t mono_tint_pixel(std::uint32_t v, std::uint32_t tint) {
  Bgra p = widen_pixel<F>(v);
  const int y = luminance128(p);
  for (int i = 0; i < 3; ++i) p.c[i] = (y * (static_cast<int>((tint >> (8 * i)) & 255) + 1)) >> 15;
  return narrow_pixel<F>(p);
}

// Rows of n pixels, one pixel at a time. A SIMD tier derives from this and replaces what pays.
struct ScalarRows {
  template <PixelFormat F>
  static void keyed_fade(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, int n, std::uint32_t key, int w) {
    constexpr int kB = bytes_per_pixel(F);
    for (int i = 0; i < n; ++i) {
      const std::uint32_t d = load_pixel<F>(a + i * kB), s = load_pixel<F>(b + i * kB);
      store_pixel<F>(out + i * kB, colour_bits_of<F>(s) == key ? d : fade_pixel<F>(d, s, w));
    }
  }
  template <PixelFormat F>
  static void masked_fade(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* m, int n) {
    constexpr int kB = bytes_per_pixel(F);
    for (int i = 0; i < n; ++i)
      store_pixel<F>(out + i * kB, fade_pixel<F>(load_pixel<F>(a + i * kB), load_pixel<F>(b + i * kB), blitter_weight(m[i])));
  }
  template <PixelFormat F>
  static void masked_paint(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* m, int n, std::uint32_t colour) {
    constexpr int kB = bytes_per_pixel(F);
    for (int i = 0; i < n; ++i)
      store_pixel<F>(out + i * kB, fade_pixel<F>(load_pixel<F>(a + i * kB), colour, blitter_weight(m[i])));
  }
  template <PixelFormat F>
  static void fade(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, int n, int w) {
    constexpr int kB = bytes_per_pixel(F);
    for (int i = 0; i < n; ++i)
      store_pixel<F>(out + i * kB, fade_pixel<F>(load_pixel<F>(a + i * kB), load_pixel<F>(b + i * kB), w));
  }
  template <PixelFormat F>
  static void colour_fade(std::uint8_t* out, const std::uint8_t* a, int n, std::uint32_t colour, int w) {
    constexpr int kB = bytes_per_pixel(F);
    for (int i = 0; i < n; ++i) store_pixel<F>(out + i * kB, fade_pixel<F>(load_pixel<F>(a + i * kB), colour, w));
  }
  template <PixelFormat F>
  static void keyed_copy(std::uint8_t* out, const std::uint8_t* b, int n, std::uint32_t key) {
    constexpr int kB = bytes_per_pixel(F);
    for (int i = 0; i < n; ++i) {
      const std::uint32_t s = load_pixel<F>(b + i * kB);
      if (colour_bits_of<F>(s) != key) store_pixel<F>(out + i * kB, s);
    }
  }
  template <PixelFormat S, PixelFormat D>
  static void convert(std::uint8_t* out, const std::uint8_t* b, int n) {
    for (int i = 0; i < n; ++i) {
      Bgra p = widen_pixel<S>(load_pixel<S>(b + i * bytes_per_pixel(S)));
      p.c[3] = 255;
      store_pixel<D>(out + i * bytes_per_pixel(D), narrow_pixel<D>(p));
    }
  }
  // Desaturate (Mono = false) or monochrome tint; Keyed leaves pixels of the key colour alone.
  template <PixelFormat F, bool Mono, bool Keyed>
  static void tone(std::uint8_t* out, const std::uint8_t* b, int n, std::uint32_t arg, std::uint32_t key) {
    constexpr int kB = bytes_per_pixel(F);
    for (int i = 0; i < n; ++i) {
      const std::uint32_t s = load_pixel<F>(b + i * kB);
      if (Keyed && colour_bits_of<F>(s) == key) continue;
      store_pixel<F>(out + i * kB, Mono ? mono_tint_pixel<F>(s, arg) : desaturate_pixel<F>(s, arg));
    }
  }
};

}  // namespace vorane::graphics::detail
