// Pixel layouts and the per-pixel blend arithmetic, as templates over (kernel mode, source
// bytes per pixel, destination bytes per pixel) so that a kernel's inner loop carries no format
// or mode tests. Internal to graphics/.
//
// Layouts. Colour: 1 byte index; 2 bytes 5-5-5 (bit 15 ignored); 3 bytes B G R; 4 bytes B G R A.
// Alpha layout, used for every pixel whose alpha a mode reads: 4 bytes B G R A; 3 bytes a 5-5-5
// colour in bytes 0–1 and alpha in byte 2; 2 bytes a palette index in byte 0 and alpha in byte
// 1 (colour from the plane's colour table; 16-bit planes have none, so the display palette).
// A destination read in an alpha layout is written back in it.
//
// Arithmetic. w(v) = v + 1 for v > 0, else 0 (weights 2–256); blend(d, t, w) = d + floor((t − d)
// × w / 256). Between two 32-bit planes "every byte" is all four bytes, otherwise the three
// colour bytes (a 32-bit destination keeps its alpha). 8-bit into 8-bit without colour mapping
// works on the index numbers; everything else on colours, written to 8-bit planes through the
// inverse colour map and to 16-bit planes as the top 5 bits of each channel.
#pragma once

#include <algorithm>
#include <cstdint>

#include "graphics/graphics.h"

namespace vorane::graphics::detail {

// Everything a kernel needs besides the pixels, resolved once per blit.
struct BlendContext {
  BlendRecord record{};              // kernel mode 0–28
  std::uint32_t key = 0;             // colour_a in the keyed plane's raw format (colour bits)
  std::uint32_t tint_rgb = 0;        // colour_b resolved to 0x00RRGGBB
  std::uint8_t tint_index = 0;       // colour_b as an index (index arithmetic)
  bool color_mapping = false;
  std::uint32_t source_colours[256] = {};       // 0x00RRGGBB, 0 past the plane's colour count
  std::uint32_t destination_colours[256] = {};
  const std::uint8_t* inverse_map = nullptr;
  const std::uint32_t* expansion = nullptr;     // 5-5-5 → 0x00RRGGBB
  const std::uint8_t* multiply = nullptr;
  const std::uint8_t* alpha_ratio = nullptr;
  const std::uint8_t* table = nullptr;          // current blend table (table_tint_alpha, overlay, overlay_alpha)
  std::uint8_t ramp[256] = {};                  // alpha_ramp
};

constexpr int weight(int v) { return v > 0 ? v + 1 : 0; }
// Floor division by 256 of a signed product (arithmetic shift).
constexpr int blend(int d, int t, int w) { return d + (((t - d) * w) >> 8); }
constexpr int clamp8(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

constexpr bool reads_source_alpha(BlendMode mode) { return mode_has(mode, kReadsSourceAlpha); }
constexpr bool reads_destination_alpha(BlendMode mode) { return mode_has(mode, kReadsDestinationAlpha); }
constexpr bool keyed_on_source(BlendMode mode) { return mode_has(mode, kSourceKeyed); }
constexpr bool keyed_on_destination(BlendMode mode) { return mode_has(mode, kDestinationKeyed); }

inline std::uint32_t load16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
inline std::uint32_t load24(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16); }

// The raw colour bits a key is compared with.
template <PixelFormat F>
inline std::uint32_t colour_bits(const std::uint8_t* p) {
  if constexpr (F == PixelFormat::indexed8) return p[0];
  else if constexpr (F == PixelFormat::rgb555) return load16(p) & 0x7FFF;
  else return load24(p);
}

// A pixel as channels blue, green, red, alpha.
struct Channels {
  int c[4];
};
inline Channels unpack(std::uint32_t rgb, int a) {
  return {{static_cast<int>(rgb & 255), static_cast<int>((rgb >> 8) & 255), static_cast<int>((rgb >> 16) & 255), a}};
}

template <PixelFormat F, bool AlphaLayout>
inline Channels read_pixel(const std::uint8_t* p, const std::uint32_t* colours, const std::uint32_t* expansion) {
  if constexpr (F == PixelFormat::indexed8) return unpack(colours[p[0]], 255);
  else if constexpr (F == PixelFormat::rgb555) return AlphaLayout ? unpack(colours[p[0]], p[1]) : unpack(expansion[load16(p) & 0x7FFF], 255);
  else if constexpr (F == PixelFormat::rgb24) return AlphaLayout ? unpack(expansion[load16(p) & 0x7FFF], p[2]) : unpack(load24(p), 255);
  else return unpack(load24(p), p[3]);
}

template <PixelFormat F, bool AlphaLayout>
inline void write_pixel(std::uint8_t* p, const Channels& v, bool write_alpha, const std::uint8_t* inverse_map) {
  const unsigned b = static_cast<unsigned>(v.c[0]), g = static_cast<unsigned>(v.c[1]), r = static_cast<unsigned>(v.c[2]);
  auto index = [&] { return inverse_map[(r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)]; };
  auto put555 = [&] {
    const unsigned f = ((r & 0xF8) << 7) | ((g & 0xF8) << 2) | (b >> 3);
    p[0] = static_cast<std::uint8_t>(f);
    p[1] = static_cast<std::uint8_t>(f >> 8);
  };
  if constexpr (F == PixelFormat::indexed8) {
    p[0] = index();
  } else if constexpr (F == PixelFormat::rgb555) {
    if constexpr (AlphaLayout) {
      p[0] = index();
      if (write_alpha) p[1] = static_cast<std::uint8_t>(v.c[3]);
    } else {
      put555();
    }
  } else if constexpr (F == PixelFormat::rgb24) {
    if constexpr (AlphaLayout) {
      put555();
      if (write_alpha) p[2] = static_cast<std::uint8_t>(v.c[3]);
    } else {
      p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(r);
    }
  } else {
    p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(r);
    if (write_alpha) p[3] = static_cast<std::uint8_t>(v.c[3]);
  }
}

// Compositing of colour s at alpha weight a over a 32-bit destination d: K = 255 × the new
// alpha; each channel is (s·a·255 + d·(255 − a)·da) / K through one 32-bit reciprocal
// floor(2^32−1 / K) and a 64-bit product, rounded up when the product's low word passes
// 0xFFFEFFFF; alpha = K × 0x8081 >> 23 (K / 255).
inline Channels composite(const Channels& s, const Channels& d, int a) {
  const std::uint32_t da = static_cast<std::uint32_t>(d.c[3]), ua = static_cast<std::uint32_t>(a);
  const std::uint32_t k = (255 - da) * ua + da * 255;
  if (k == 0) return {{0, 0, 0, 0}};
  const std::uint64_t ws = ua * 255, wd = (255 - ua) * da;
  const std::uint64_t inv = 0xFFFFFFFFu / k;
  Channels out;
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t product = inv * (static_cast<std::uint64_t>(s.c[i]) * ws + static_cast<std::uint64_t>(d.c[i]) * wd);
    out.c[i] = static_cast<int>((product >> 32) + ((product & 0xFFFFFFFFu) > 0xFFFEFFFFu));
  }
  out.c[3] = static_cast<int>((static_cast<std::uint64_t>(k) * 0x8081) >> 23);
  return out;
}

// One pixel of kernel mode M from a source of format S onto a destination of format D;
// `mask` is the mask byte in place of the source alpha when Masked.
template <BlendMode M, PixelFormat S, PixelFormat D, bool Masked>
inline void blend_pixel(const BlendContext& ctx, const std::uint8_t* sp, std::uint8_t* dp, int mask) {
  const BlendRecord& r = ctx.record;
  const int level = r.level, param = r.param;
  if constexpr (keyed_on_source(M)) {
    if (colour_bits<S>(sp) == ctx.key) return;
  }
  if constexpr (keyed_on_destination(M)) {
    if (colour_bits<D>(dp) == ctx.key) return;
  }
  if constexpr (M == BlendMode::alpha_copy) {
    // The source's alpha byte (an 8-bit source's own byte) into the destination's, which is
    // its last byte in every layout with alpha.
    if constexpr (D != PixelFormat::indexed8) dp[bytes_per_pixel(D) - 1] = sp[bytes_per_pixel(S) - 1];
    return;
  }
  if constexpr (mode_has(M, kIndexedSourceOnly)) {
    if constexpr (S != PixelFormat::indexed8) return;
  }

  constexpr bool kIndexCapable = S == PixelFormat::indexed8 && D == PixelFormat::indexed8;
  constexpr bool kSourceAlpha = reads_source_alpha(M) && !Masked;
  constexpr bool kDestinationAlpha = reads_destination_alpha(M);
  const bool index_mode = kIndexCapable && !ctx.color_mapping;
  constexpr int kAllBytes = S == PixelFormat::rgb32 && D == PixelFormat::rgb32;
  const int channels = index_mode ? 1 : kAllBytes ? 4 : 3;

  Channels s, d, tint;
  if (index_mode) {
    s = {{sp[0], 0, 0, 255}};
    d = {{dp[0], 0, 0, 255}};
    tint = {{ctx.tint_index, 0, 0, 255}};
  } else {
    s = read_pixel<S, kSourceAlpha>(sp, ctx.source_colours, ctx.expansion);
    d = read_pixel<D, kDestinationAlpha>(dp, ctx.destination_colours, ctx.expansion);
    tint = unpack(ctx.tint_rgb, 255);
  }
  const int source_alpha = Masked ? mask : s.c[3];

  auto put = [&](const Channels& v, bool write_alpha) {
    if (index_mode) dp[0] = static_cast<std::uint8_t>(v.c[0]);
    else write_pixel<D, kDestinationAlpha>(dp, v, write_alpha && D == PixelFormat::rgb32, ctx.inverse_map);
  };
  auto each = [&](auto f) {
    Channels out = d;
    for (int i = 0; i < channels; ++i) out.c[i] = f(s.c[i], d.c[i], i);
    put(out, channels == 4);
  };
  auto mul = [&](int b, int j) { return static_cast<int>(ctx.multiply[(b << 8) | j]); };
  auto covered_alpha = [&](int a) { return d.c[3] + (((255 - d.c[3]) * (a + 1)) >> 8); };
  auto alpha_blend = [&](const Channels& sc) {
    const int a = (source_alpha * weight(level)) >> 8;
    if (D == PixelFormat::rgb32 && !index_mode) {
      if (a == 255) {
        Channels out = sc;
        out.c[3] = 255;
        put(out, true);
      } else if (a != 0 || Masked) {
        put(composite(sc, d, a), true);
      }
      return;
    }
    if (a == 0) return;
    Channels out = d;
    for (int i = 0; i < 3; ++i) out.c[i] = blend(d.c[i], sc.c[i], a + 1);
    put(out, false);
  };
  // RGB toward target colour t at alpha weight a (coverage_paint, mono_tint_alpha,
  // overlay_alpha); a = 255 writes t opaque.
  auto coverage = [&](int a, auto target) {
    if (a == 0) return;
    Channels out = d;
    for (int i = 0; i < std::min(channels, 3); ++i) out.c[i] = a == 255 ? target(i) : blend(d.c[i], target(i), a + 1);
    out.c[3] = a == 255 ? 255 : covered_alpha(a);
    put(out, true);
  };

  if constexpr (M == BlendMode::copy || M == BlendMode::source_keyed_copy || M == BlendMode::destination_keyed_copy) {
    each([](int sv, int, int) { return sv; });
  } else if constexpr (M == BlendMode::fade || M == BlendMode::keyed_fade) {
    const int wl = weight(level);
    each([&](int sv, int dv, int) { return blend(dv, sv, wl); });
  } else if constexpr (M == BlendMode::tint || M == BlendMode::keyed_tint) {
    Channels out = d;
    for (int i = 0; i < std::min(channels, 3); ++i) out.c[i] = blend(s.c[i], tint.c[i], weight(param));
    put(out, false);
  } else if constexpr (M == BlendMode::alpha) {
    alpha_blend(s);
  } else if constexpr (M == BlendMode::behind) {
    const int a = (d.c[3] * weight(level)) >> 8;
    if (a == 255) return;
    Channels out = d;
    for (int i = 0; i < 3; ++i) out.c[i] = a == 0 ? s.c[i] : blend(s.c[i], d.c[i], a + 1);
    put(out, false);
  } else if constexpr (M == BlendMode::alpha_ratio) {
    const int f = ctx.alpha_ratio[(d.c[3] << 8) | (255 - source_alpha)];
    if (f == 255) return;
    Channels out = d;
    for (int i = 0; i < 3; ++i) out.c[i] = f == 0 ? s.c[i] : blend(s.c[i], d.c[i], f + 1);
    put(out, false);
  } else if constexpr (M == BlendMode::tinted_alpha) {
    Channels tinted = s;
    for (int i = 0; i < 3; ++i) tinted.c[i] = blend(s.c[i], tint.c[i], weight(param));
    alpha_blend(tinted);
  } else if constexpr (M == BlendMode::alpha_window) {
    if (static_cast<unsigned>(source_alpha - level) > static_cast<unsigned>(param)) return;
    Channels out = d;
    for (int i = 0; i < 3; ++i) out.c[i] = s.c[i];
    put(out, false);
  } else if constexpr (M == BlendMode::alpha_ramp) {
    const int f = ctx.ramp[source_alpha];
    if (f == 0) return;
    Channels out = d;
    for (int i = 0; i < 3; ++i) out.c[i] = f == 255 ? s.c[i] : blend(d.c[i], s.c[i], f + 1);
    put(out, false);
  } else if constexpr (M == BlendMode::add) {
    const int wl = weight(level);
    each([&](int sv, int dv, int) { return clamp8(dv + ((sv * wl) >> 8)); });
  } else if constexpr (M == BlendMode::subtract) {
    const int wl = weight(level);
    each([&](int sv, int dv, int) { return clamp8(dv - ((sv * wl) >> 8)); });
  } else if constexpr (M >= BlendMode::multiply && M <= BlendMode::darken) {
    const int wl = weight(level);
    each([&](int sv, int dv, int) {
      int t;
      if constexpr (M == BlendMode::multiply) t = mul(sv, dv);
      else if constexpr (M == BlendMode::bit_and) t = sv & dv;
      else if constexpr (M == BlendMode::bit_or) t = sv | dv;
      else if constexpr (M == BlendMode::bit_xor) t = sv ^ dv;
      else if constexpr (M == BlendMode::screen) t = 255 - mul(255 - dv, 255 - sv);
      else if constexpr (M == BlendMode::lighten) t = std::max(sv, dv);
      else t = std::min(sv, dv);
      return blend(dv, t, wl);
    });
  } else if constexpr (M == BlendMode::channel_copy) {
    const int selector = r.selector;
    each([&](int sv, int dv, int i) { return (selector >> i) & 1 ? sv : dv; });
  } else if constexpr (M == BlendMode::coverage_paint) {
    const int a = (sp[0] * weight(level)) >> 8;
    coverage(a, [&](int i) { return tint.c[i]; });
  } else if constexpr (M == BlendMode::mono_tint_alpha) {
    const int y = (s.c[2] * 19595 + s.c[1] * 38470 + s.c[0] * 7471) >> 16;
    int c[3];
    for (int i = 0; i < 3; ++i) c[i] = y + (((tint.c[i] - y) * weight(param)) >> 8);
    coverage((source_alpha * weight(level)) >> 8, [&](int i) { return c[i]; });
  } else if constexpr (M == BlendMode::table_tint_alpha) {
    Channels tinted = s;
    for (int i = 0; i < 3; ++i) tinted.c[i] = blend(s.c[i], ctx.table[(s.c[i] << 8) | tint.c[i]], weight(param));
    alpha_blend(tinted);
  } else if constexpr (M == BlendMode::overlay) {
    Channels out = d;
    const int wl = weight(level);
    for (int i = 0; i < std::min(channels, 3); ++i) out.c[i] = blend(d.c[i], ctx.table[(s.c[i] << 8) | d.c[i]], wl);
    put(out, false);
  } else if constexpr (M == BlendMode::overlay_alpha) {
    coverage((source_alpha * weight(level)) >> 8, [&](int i) { return static_cast<int>(ctx.table[(s.c[i] << 8) | d.c[i]]); });
  }
}

}  // namespace vorane::graphics::detail
