// Test-only scalar reference of the per-pixel blend arithmetic: one pixel pair at a time,
// written for clarity, with no shared code with the kernels beyond the constant tables. The
// kernel comparison tests hold every kernel to this.
//
// Pixel layouts: colour layouts are 8-bit index, 16-bit 5-5-5, 24-bit B G R, 32-bit B G R A.
// A pixel whose alpha a mode reads uses the alpha layout instead: 32-bit B G R A; 24-bit a 5-5-5
// colour in bytes 0–1 and alpha in byte 2; 16-bit a palette index in byte 0 and alpha in byte 1.
// A destination read in an alpha layout is written back in it (colour part; alpha where the
// mode writes one).
#pragma once

#include <algorithm>
#include <cstdint>

#include "graphics/graphics.h"

namespace vorane::graphics::reference {

struct Context {
  const std::uint32_t* source_colours;       // 256 entries 0x00RRGGBB (8-bit and 16-bit alpha-layout sources)
  const std::uint32_t* destination_colours;  // 256 entries
  bool color_mapping = false;
  const std::uint8_t* table = nullptr;       // the current blend table (modes 26–28)
};

inline int w(int v) { return v > 0 ? v + 1 : 0; }
// d moved toward t by weight/256, rounded toward minus infinity.
inline int blend(int d, int t, int weight) {
  const int m = (t - d) * weight;
  return d + (m >= 0 ? m / 256 : -((-m + 255) / 256));
}
inline int clamp8(int v) { return std::clamp(v, 0, 255); }

// A pixel as channels B, G, R, A (A = 255 where the layout has none) or, in index mode, one number.
struct Pix {
  int c[4] = {0, 0, 0, 255};
};

inline bool reads_source_alpha(int mode) {
  return mode == 7 || mode == 9 || mode == 10 || mode == 11 || mode == 12 || mode == 23 || mode == 25 ||
         mode == 26 || mode == 28;
}
inline bool reads_destination_alpha(int mode) { return mode == 8 || mode == 9; }

inline Pix from_rgb(std::uint32_t rgb, int a = 255) {
  Pix p;
  p.c[0] = rgb & 255;
  p.c[1] = (rgb >> 8) & 255;
  p.c[2] = (rgb >> 16) & 255;
  p.c[3] = a;
  return p;
}
inline std::uint32_t expand(std::uint32_t v) {
  auto e = [](std::uint32_t f) { return f * 255 / 31; };
  return e((v >> 10) & 31) << 16 | e((v >> 5) & 31) << 8 | e(v & 31);
}
inline std::uint16_t word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

inline Pix read(const std::uint8_t* p, int bpp, bool alpha_layout, const std::uint32_t* colours) {
  switch (bpp) {
    case 8: return from_rgb(colours[p[0]]);
    case 16: return alpha_layout ? from_rgb(colours[p[0]], p[1]) : from_rgb(expand(word(p) & 0x7FFF));
    case 24: return alpha_layout ? from_rgb(expand(word(p) & 0x7FFF), p[2]) : from_rgb(p[0] | p[1] << 8 | p[2] << 16);
    default: return from_rgb(p[0] | p[1] << 8 | p[2] << 16, p[3]);
  }
}

// 8-bit results go through the inverse colour map as an input, like the palette: it is a
// table the script built with pal_map, whose construction Palettes.PalMap* checks on its own.
inline void write(std::uint8_t* p, int bpp, bool alpha_layout, const Pix& v, bool write_alpha) {
  const std::uint32_t b = v.c[0], g = v.c[1], r = v.c[2];
  const std::uint16_t f555 = static_cast<std::uint16_t>(((r & 0xF8) << 7) | ((g & 0xF8) << 2) | (b >> 3));
  const std::uint8_t index = inverse_colour_map()[(r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)];
  switch (bpp) {
    case 8: p[0] = index; break;
    case 16:
      if (alpha_layout) {
        p[0] = index;
        if (write_alpha) p[1] = static_cast<std::uint8_t>(v.c[3]);
      } else {
        p[0] = f555 & 255, p[1] = static_cast<std::uint8_t>(f555 >> 8);
      }
      break;
    case 24:
      if (alpha_layout) {
        p[0] = f555 & 255, p[1] = static_cast<std::uint8_t>(f555 >> 8);
        if (write_alpha) p[2] = static_cast<std::uint8_t>(v.c[3]);
      } else {
        p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(r);
      }
      break;
    default:
      p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(r);
      if (write_alpha) p[3] = static_cast<std::uint8_t>(v.c[3]);
  }
}

// The compositing of a source colour at alpha weight a (0 < a < 255, or any a under a mask)
// over a 32-bit destination; one reciprocal instead of three divisions (at most one below
// exact division: Compositing.ReciprocalAgainstExactDivision holds it to that).
inline Pix composite(const Pix& s, const Pix& d, int a) {
  const std::uint32_t da = static_cast<std::uint32_t>(d.c[3]);
  const std::uint32_t k = (255 - da) * static_cast<std::uint32_t>(a) + da * 255;
  Pix out;
  if (k == 0) {
    out.c[0] = out.c[1] = out.c[2] = out.c[3] = 0;
    return out;
  }
  const std::uint32_t ws = static_cast<std::uint32_t>(a) * 255, wd = (255 - static_cast<std::uint32_t>(a)) * da;
  const std::uint32_t inv = 0xFFFFFFFFu / k;
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t n = static_cast<std::uint64_t>(s.c[i]) * ws + static_cast<std::uint64_t>(d.c[i]) * wd;
    const std::uint64_t product = inv * n;
    out.c[i] = static_cast<int>((product >> 32) + ((product & 0xFFFFFFFFu) > 0xFFFEFFFFu ? 1 : 0));
  }
  out.c[3] = static_cast<int>((static_cast<std::uint64_t>(k) * 0x8081) >> 23);
  return out;
}

// Key of colour value `key` in the raw format of a pixel of depth bpp, and the pixel's colour bits.
inline std::uint32_t key_bits(std::uint32_t key, int bpp) {
  const std::uint32_t rgb = colour_to_rgb(key);
  if (bpp == 8) return colour_to_index(key);
  if (bpp == 16) return ((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x3E0) | ((rgb >> 3) & 0x1F);
  return rgb;
}
inline std::uint32_t colour_bits(const std::uint8_t* p, int bpp) {
  if (bpp == 8) return p[0];
  if (bpp == 16) return word(p) & 0x7FFF;
  return p[0] | p[1] << 8 | p[2] << 16;
}

// Applies a normalised blend (kernel mode 0–28) to the destination pixel d from the source
// pixel s. `mask` is the mask byte (masked modes) or −1.
inline void pixel(const NormalisedBlend& blend_record, int sbpp, const std::uint8_t* sp, int dbpp, std::uint8_t* dp,
                  const Context& ctx, int mask = -1) {
  const BlendRecord& r = blend_record.record;
  const int mode = r.mode;
  const int level = r.level, param = r.param;
  const bool masked = mask >= 0;
  const bool index_mode = sbpp == 8 && dbpp == 8 && !ctx.color_mapping;
  const bool all_bytes = sbpp == 32 && dbpp == 32;
  const int channels = index_mode ? 1 : all_bytes ? 4 : 3;

  if ((mode == 1 || mode == 4 || mode == 6) && colour_bits(sp, sbpp) == key_bits(r.colour_a, sbpp)) return;
  if (mode == 2 && colour_bits(dp, dbpp) == key_bits(r.colour_a, dbpp)) return;

  const bool s_alpha_layout = reads_source_alpha(mode) && !masked;
  const bool d_alpha_layout = reads_destination_alpha(mode) || (mode == 23 && dbpp != 8);
  Pix s, d;
  if (index_mode) {
    s.c[0] = sp[0];
    d.c[0] = dp[0];
  } else {
    s = read(sp, sbpp, s_alpha_layout, ctx.source_colours);
    d = read(dp, dbpp, d_alpha_layout, ctx.destination_colours);
  }
  const int source_alpha = masked ? mask : s.c[3];
  const int tint_rgb = static_cast<int>(colour_to_rgb(r.colour_b));
  Pix tint = index_mode ? Pix{{colour_to_index(r.colour_b), 0, 0, 255}} : from_rgb(static_cast<std::uint32_t>(tint_rgb));

  auto put = [&](const Pix& v, bool write_alpha) {
    if (index_mode) {
      dp[0] = static_cast<std::uint8_t>(v.c[0]);
      return;
    }
    write(dp, dbpp, d_alpha_layout, v, write_alpha && dbpp == 32);
  };
  auto per_channel = [&](auto f) {
    Pix out = d;
    for (int i = 0; i < channels; ++i) out.c[i] = f(s.c[i], d.c[i], i);
    put(out, channels == 4);
  };
  const std::uint8_t* multiply_t = blend_table(BlendTable::multiply);
  auto mul = [&](int b, int j) { return static_cast<int>(multiply_t[(b << 8) | j]); };
  // Alpha written by coverage-style modes onto 32-bit destinations.
  auto covered_alpha = [&](int a) { return d.c[3] + (((255 - d.c[3]) * (a + 1)) >> 8); };
  // Mode 7's rule with source colour sc.
  auto alpha_blend = [&](const Pix& sc) {
    const int a = (source_alpha * w(level)) >> 8;
    if (dbpp == 32 && !index_mode) {
      if (a == 255) {
        Pix out = sc;
        out.c[3] = masked || mode != 7 ? 255 : source_alpha;
        put(out, true);
      } else if (a != 0 || masked) {
        put(composite(sc, d, a), true);
      }
      return;
    }
    if (a == 0) return;
    Pix out = d;
    for (int i = 0; i < 3; ++i) out.c[i] = blend(d.c[i], sc.c[i], a + 1);
    put(out, false);
  };

  switch (mode) {
    case 0:
    case 1:
    case 2: per_channel([](int sv, int, int) { return sv; }); break;
    case 3:
    case 4: per_channel([&](int sv, int dv, int) { return blend(dv, sv, w(level)); }); break;
    case 5:
    case 6: {
      Pix out = d;
      for (int i = 0; i < std::min(channels, 3); ++i) out.c[i] = blend(s.c[i], tint.c[i], w(param));
      put(out, false);
      break;
    }
    case 7: alpha_blend(s); break;
    case 8: {
      const int a = (d.c[3] * w(level)) >> 8;
      if (a == 255) break;
      Pix out = d;
      for (int i = 0; i < 3; ++i) out.c[i] = a == 0 ? s.c[i] : blend(s.c[i], d.c[i], a + 1);
      put(out, false);
      break;
    }
    case 9: {
      const int f = blend_table(BlendTable::alpha_ratio)[(d.c[3] << 8) | (255 - source_alpha)];
      if (f == 255) break;
      Pix out = d;
      for (int i = 0; i < 3; ++i) out.c[i] = f == 0 ? s.c[i] : blend(s.c[i], d.c[i], f + 1);
      put(out, false);
      break;
    }
    case 10: {
      Pix tinted = s;
      for (int i = 0; i < 3; ++i) tinted.c[i] = blend(s.c[i], tint.c[i], w(param));
      alpha_blend(tinted);
      break;
    }
    case 11:
      if (static_cast<unsigned>(source_alpha - level) <= static_cast<unsigned>(param)) {
        Pix out = d;
        for (int i = 0; i < 3; ++i) out.c[i] = s.c[i];
        put(out, false);
      }
      break;
    case 12: {
      int f;
      if (source_alpha < level) f = 255;
      else if (source_alpha >= level + param) f = 0;
      else f = clamp8((level - source_alpha) * 255 / param + 255);
      if (f == 0) break;
      Pix out = d;
      for (int i = 0; i < 3; ++i) out.c[i] = f == 255 ? s.c[i] : blend(d.c[i], s.c[i], f + 1);
      put(out, false);
      break;
    }
    case 13: per_channel([&](int sv, int dv, int) { return clamp8(dv + ((sv * w(level)) >> 8)); }); break;
    case 14: per_channel([&](int sv, int dv, int) { return clamp8(dv - ((sv * w(level)) >> 8)); }); break;
    case 15: per_channel([&](int sv, int dv, int) { return blend(dv, mul(sv, dv), w(level)); }); break;
    case 16: per_channel([&](int sv, int dv, int) { return blend(dv, sv & dv, w(level)); }); break;
    case 17: per_channel([&](int sv, int dv, int) { return blend(dv, sv | dv, w(level)); }); break;
    case 18: per_channel([&](int sv, int dv, int) { return blend(dv, sv ^ dv, w(level)); }); break;
    case 19: per_channel([&](int sv, int dv, int) { return blend(dv, 255 - mul(255 - dv, 255 - sv), w(level)); }); break;
    case 20: per_channel([&](int sv, int dv, int) { return blend(dv, std::max(sv, dv), w(level)); }); break;
    case 21: per_channel([&](int sv, int dv, int) { return blend(dv, std::min(sv, dv), w(level)); }); break;
    case 22: per_channel([&](int sv, int dv, int i) { return (r.selector >> i) & 1 ? sv : dv; }); break;
    case 23: {
      if (dbpp == 8) break;
      const int a = sbpp == 8 ? sp[0] : sbpp == 16 ? sp[1] : sbpp == 24 ? sp[2] : sp[3];
      if (dbpp == 32) dp[3] = static_cast<std::uint8_t>(a);
      else dp[dbpp == 24 ? 2 : 1] = static_cast<std::uint8_t>(a);
      break;
    }
    case 24: {
      const int a = (sp[0] * w(level)) >> 8;
      if (a == 0) break;
      Pix out = d;
      for (int i = 0; i < channels && i < 3; ++i) out.c[i] = a == 255 ? tint.c[i] : blend(d.c[i], tint.c[i], a + 1);
      out.c[3] = a == 255 ? 255 : covered_alpha(a);
      put(out, true);
      break;
    }
    case 25: {
      const int y = (s.c[2] * 19595 + s.c[1] * 38470 + s.c[0] * 7471) >> 16;
      Pix c = s;
      for (int i = 0; i < 3; ++i) {
        const int m = (tint.c[i] - y) * w(param);
        c.c[i] = y + (m >= 0 ? m >> 8 : -((-m + 255) >> 8));
      }
      const int a = (source_alpha * w(level)) >> 8;
      if (a == 0) break;
      Pix out = d;
      for (int i = 0; i < 3; ++i) out.c[i] = a == 255 ? c.c[i] : blend(d.c[i], c.c[i], a + 1);
      out.c[3] = a == 255 ? 255 : covered_alpha(a);
      put(out, true);
      break;
    }
    case 26: {
      Pix tinted = s;
      for (int i = 0; i < 3; ++i) tinted.c[i] = blend(s.c[i], ctx.table[(s.c[i] << 8) | tint.c[i]], w(param));
      alpha_blend(tinted);
      break;
    }
    case 27: {
      Pix out = d;
      for (int i = 0; i < std::min(channels, 3); ++i)
        out.c[i] = blend(d.c[i], ctx.table[(s.c[i] << 8) | d.c[i]], w(level));
      put(out, false);
      break;
    }
    case 28: {
      const int a = (source_alpha * w(level)) >> 8;
      if (a == 0) break;
      Pix out = d;
      for (int i = 0; i < 3; ++i) {
        const int t = ctx.table[(s.c[i] << 8) | d.c[i]];
        out.c[i] = a == 255 ? t : blend(d.c[i], t, a + 1);
      }
      out.c[3] = a == 255 ? 255 : covered_alpha(a);
      put(out, true);
      break;
    }
    default: break;
  }
}

}  // namespace vorane::graphics::reference
