// gcopy's same-size kernels: the general arithmetic of pixel_formats.h except where the copy
// blit's own rules differ. Those rules (L = level, P = param, M = multiply table, k = (L + 1)
// >> 3 a weight out of 32, W(v) = v + (v >> 7) the blitter's weight out of 256):
//   modes 1, 2 between 32-bit planes write the whole pixel, alpha included;
//   fade (3, 4) between equal 16/24/32-bit formats: with MMX, the blitter's fade and keyed fade
//     (every byte, 16-bit fields widened to 8 bits, moves by floor((s − d) × W(L) / 256));
//     without, 16-bit unkeyed fields are ((d × (32 − k)) >> 5) + ((s × k) >> 5);
//   tint (5, 6) from 24/32 and 8-bit sources: ((255 − P) × s + (P + 1) × tint) >> 8 per channel
//     (32 → 32: all four bytes, alpha toward 0); with MMX, unkeyed 32 → 32, 24 → 24 and 16 → 16
//     take the blitter's colour fade (s × (256 − W(P)) + tint × W(P)) >> 8 (16-bit: on widened
//     fields); without, 16 → 16 fields (s × (32 − k) + tint × k) >> 5 with k = (P + 1) >> 3;
//   alpha (7) 32 → 24: with MMX, h = (W(L) × alpha) >> 8 and d + floor((s − d) × h / 256);
//     without (and for 24 → 16 and the masked 16/24 pairs), at L = 255 alpha 255 copies,
//     alpha 0 leaves, otherwise blend(d, s, alpha + 1); below, blend(d, s, ((alpha + 1) ×
//     (L + 1)) >> 8); masked at L = 255 between equal formats with MMX: the blitter's masked
//     fade, floor((s − d) × W(mask) / 256) on every byte or widened field;
//   behind (8): weight da + 1 at L = 255, ((da + 1) × (L + 1)) >> 8 below, from the source toward
//     the destination; da 0 takes the source, 255 leaves;
//   modes 7, 8, 9, 11, 12 writing 5-5-5 (16-bit planes, the colour of 24-bit alpha-layout
//     pixels) blend the 5-bit fields directly;
//   add/subtract (13, 14): 16 → 16 fields clamp(d ± ((s × k) >> 5)) to 0–31; 24/32 pairs other
//     than 32 → 32 and 8-bit sources add M[L][s];
//   multiply (15): M[L][M[s][d]] + M[255 − L][d] (32 → 32 all four bytes); 16 → 16 with
//     r = s × d / 31 per field and the fade of k;
//   and/or/xor (16–18): 8-bit sources M[L][s op d] + M[255 − L][d]; 16 → 16 the op on the whole
//     pixel, then the fade of k per field.
#include <array>
#include <utility>

#include "graphics/blitter_pixels.h"
#include "graphics/kernels.h"
#include "graphics/simd.h"

namespace vorane::graphics::detail {
namespace {

// The copy-blit class of a kernel mode (8 = no same-size path), and per class the format pairs
// with a same-size path; masked classes 9 (modes 7, 12) and 10 (mode 11).
constexpr int copy_class(int mode, bool masked) {
  if (masked) return mode == 11 ? 10 : mode == 7 || mode == 12 ? 9 : 8;
  constexpr int kClass[kKernelModes] = {0, 1, 1, 2, 2, 2, 2, 3, 4, 5, 8, 6, 6, 7, 7,
                                        7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
  return kClass[mode];
}
constexpr std::uint16_t pairs(std::initializer_list<int> list) {
  std::uint16_t b = 0;
  for (int p : list) b = static_cast<std::uint16_t>(b | 1u << p);
  return b;
}
constexpr std::uint16_t kCapability[11] = {
    pairs({0, 5, 10, 11, 14, 15}),       pairs({0, 2, 3, 5, 10, 11, 14, 15}), pairs({2, 3, 5, 10, 11, 14, 15}),
    pairs({9, 14}),                      pairs({6, 11, 15}),                  pairs({10, 15}),
    pairs({9, 14, 15}),                  pairs({2, 3, 5, 10, 11, 14, 15}),    0,
    pairs({5, 10, 14}),                  pairs({0, 5, 10, 15}),
};

struct Fields {
  int f[3];  // blue, green, red, 5 bits each
};
inline Fields fields(std::uint32_t v) {
  return {{static_cast<int>(v & 31), static_cast<int>((v >> 5) & 31), static_cast<int>((v >> 10) & 31)}};
}
inline void store555(std::uint8_t* p, const Fields& v) {
  const unsigned w = static_cast<unsigned>(v.f[0] | v.f[1] << 5 | v.f[2] << 10);
  p[0] = static_cast<std::uint8_t>(w);
  p[1] = static_cast<std::uint8_t>(w >> 8);
}

template <int M, int SB, int DB, bool Masked, bool Mmx>
inline void same_size_pixel(const BlendContext& ctx, const std::uint8_t* sp, std::uint8_t* dp, int mask) {
  const BlendRecord& r = ctx.record;
  const int level = r.level, param = r.param;
  constexpr bool kKeyed = keyed_on_source(M);
  if constexpr (kKeyed) {
    if (colour_bits<SB>(sp) == ctx.key) return;
  }
  if constexpr (M == 2) {
    if (colour_bits<DB>(dp) == ctx.key) return;
  }
  const int k_level = (level + 1) >> 3;

  if constexpr ((M == 1 || M == 2) && SB == 4 && DB == 4) {
    for (int i = 0; i < 4; ++i) dp[i] = sp[i];
  } else if constexpr (M == 3 && SB == 2 && DB == 2 && !Mmx) {
    const Fields s = fields(load16(sp)), d = fields(load16(dp));
    Fields out;
    for (int i = 0; i < 3; ++i) out.f[i] = ((d.f[i] * (32 - k_level)) >> 5) + ((s.f[i] * k_level) >> 5);
    store555(dp, out);
  } else if constexpr ((M == 5 || M == 6) && (SB == 1 || SB >= 3) && DB >= 3) {
    const Channels s = SB == 1 ? unpack(ctx.source_colours[sp[0]], 0) : Channels{{sp[0], sp[1], sp[2], SB == 4 ? sp[3] : 0}};
    const Channels t = unpack(ctx.tint_rgb, 0);  // the resolved tint's top byte is 0
    constexpr int kBytes = SB == 4 && DB == 4 ? 4 : 3;
    for (int i = 0; i < kBytes; ++i) dp[i] = static_cast<std::uint8_t>(((255 - param) * s.c[i] + (param + 1) * t.c[i]) >> 8);
  } else if constexpr ((M == 5 || M == 6) && SB == 2 && DB == 2) {
    const Fields s = fields(load16(sp)), t = fields(rgb_to_555(ctx.tint_rgb));
    Fields out;
    const int k = (param + 1) >> 3;
    for (int i = 0; i < 3; ++i) out.f[i] = (s.f[i] * (32 - k) + t.f[i] * k) >> 5;
    store555(dp, out);
  } else if constexpr (M == 7 && ((SB == 4 && DB == 3) || (SB == 3 && DB == 2 && !Masked) ||
                                  (Masked && ((SB == 2 && DB == 2) || (SB == 3 && DB == 3))))) {
    // Colour in 8-bit channels, or 5-bit fields for a 5-5-5 destination.
    constexpr bool kFields = DB == 2;
    int s[3], d[3];
    int alpha;
    if constexpr (SB == 4) {
      for (int i = 0; i < 3; ++i) s[i] = sp[i];
      alpha = Masked ? mask : sp[3];
    } else if constexpr (SB == 3 && !Masked) {  // alpha layout: 5-5-5 colour, alpha byte
      const Fields f = fields(load16(sp));
      for (int i = 0; i < 3; ++i) s[i] = f.f[i];
      alpha = sp[2];
    } else if constexpr (SB == 3) {
      for (int i = 0; i < 3; ++i) s[i] = sp[i];
      alpha = mask;
    } else {
      const Fields f = fields(load16(sp));
      for (int i = 0; i < 3; ++i) s[i] = f.f[i];
      alpha = mask;
    }
    if constexpr (kFields) {
      const Fields f = fields(load16(dp));
      for (int i = 0; i < 3; ++i) d[i] = f.f[i];
    } else {
      for (int i = 0; i < 3; ++i) d[i] = dp[i];
    }
    int weight_out_of_256;
    if constexpr (Mmx && SB == 4 && DB == 3 && !Masked) {
      weight_out_of_256 = (blitter_weight(level) * alpha) >> 8;
    } else {
      if (alpha == 0) return;
      if (level == 255) weight_out_of_256 = alpha == 255 ? 256 : alpha + 1;
      else weight_out_of_256 = ((alpha + 1) * (level + 1)) >> 8;
    }
    for (int i = 0; i < 3; ++i) d[i] = blend(d[i], s[i], weight_out_of_256);
    if constexpr (kFields) store555(dp, {{d[0], d[1], d[2]}});
    else for (int i = 0; i < 3; ++i) dp[i] = static_cast<std::uint8_t>(d[i]);
  } else if constexpr (M == 8 && ((SB == 4 && DB == 4) || (SB == 3 && DB == 4) || (SB == 2 && DB == 3))) {
    const int da = DB == 4 ? dp[3] : dp[2];
    if (da == 255) return;
    const int g = level == 255 ? da + 1 : ((da + 1) * (level + 1)) >> 8;
    if constexpr (DB == 3) {  // 5-5-5 colour of the alpha layout, from a 5-5-5 source
      const Fields s = fields(load16(sp)), d = fields(load16(dp));
      Fields out;
      for (int i = 0; i < 3; ++i) out.f[i] = da == 0 ? s.f[i] : blend(s.f[i], d.f[i], g);
      store555(dp, out);
    } else {
      for (int i = 0; i < 3; ++i) dp[i] = static_cast<std::uint8_t>(da == 0 ? sp[i] : blend(sp[i], dp[i], g));
    }
  } else if constexpr (M == 9 && SB == 3 && DB == 3) {
    const int f = ctx.alpha_ratio[(dp[2] << 8) | (255 - sp[2])];
    if (f == 255) return;
    const Fields s = fields(load16(sp)), d = fields(load16(dp));
    Fields out;
    for (int i = 0; i < 3; ++i) out.f[i] = f == 0 ? s.f[i] : blend(s.f[i], d.f[i], f + 1);
    store555(dp, out);
  } else if constexpr ((M == 11 || M == 12) && DB == 2 && (SB == 3 || (SB == 2 && Masked))) {
    const int alpha = Masked ? mask : sp[2];
    const Fields s = fields(load16(sp)), d = fields(load16(dp));
    int f;
    if constexpr (M == 11) f = static_cast<unsigned>(alpha - level) <= static_cast<unsigned>(param) ? 255 : 0;
    else f = ctx.ramp[alpha];
    if (f == 0) return;
    Fields out;
    for (int i = 0; i < 3; ++i) out.f[i] = f == 255 ? s.f[i] : blend(d.f[i], s.f[i], f + 1);
    store555(dp, out);
  } else if constexpr ((M == 13 || M == 14 || M == 15 || M == 16 || M == 17 || M == 18) && SB == 2 && DB == 2) {
    const std::uint32_t sv = load16(sp), dv = load16(dp);
    const Fields s = fields(sv), d = fields(dv);
    Fields out;
    if constexpr (M == 13 || M == 14) {
      for (int i = 0; i < 3; ++i) {
        const int v = d.f[i] + (M == 13 ? 1 : -1) * ((s.f[i] * k_level) >> 5);
        out.f[i] = v < 0 ? 0 : v > 31 ? 31 : v;
      }
    } else {
      Fields t;
      if constexpr (M == 15) {
        for (int i = 0; i < 3; ++i) t.f[i] = s.f[i] * d.f[i] / 31;
      } else {
        t = fields(M == 16 ? (sv & dv) : M == 17 ? (sv | dv) : (sv ^ dv));
      }
      for (int i = 0; i < 3; ++i) out.f[i] = ((d.f[i] * (32 - k_level)) >> 5) + ((t.f[i] * k_level) >> 5);
    }
    store555(dp, out);
  } else if constexpr ((M == 13 || M == 14 || M == 15) && !(SB == 4 && DB == 4 && M != 15) && (SB == 1 || SB >= 3) &&
                       DB >= 3) {
    const Channels s = SB == 1 ? unpack(ctx.source_colours[sp[0]], 0) : Channels{{sp[0], sp[1], sp[2], SB == 4 ? sp[3] : 0}};
    constexpr int kBytes = SB == 4 && DB == 4 ? 4 : 3;
    auto m = [&](int b, int j) { return static_cast<int>(ctx.multiply[(b << 8) | j]); };
    for (int i = 0; i < kBytes; ++i) {
      int v;
      if constexpr (M == 13) v = dp[i] + m(level, s.c[i]);
      else if constexpr (M == 14) v = dp[i] - m(level, s.c[i]);
      else v = m(level, m(s.c[i], dp[i])) + m(255 - level, dp[i]);
      dp[i] = static_cast<std::uint8_t>(clamp8(v));
    }
  } else if constexpr ((M == 16 || M == 17 || M == 18) && SB == 1 && DB >= 3) {
    const Channels s = unpack(ctx.source_colours[sp[0]], 0);
    auto m = [&](int b, int j) { return static_cast<int>(ctx.multiply[(b << 8) | j]); };
    for (int i = 0; i < 3; ++i) {
      const int d = dp[i];
      const int t = M == 16 ? (s.c[i] & d) : M == 17 ? (s.c[i] | d) : (s.c[i] ^ d);
      dp[i] = static_cast<std::uint8_t>(clamp8(m(level, t) + m(255 - level, d)));
    }
  } else {
    blend_pixel<M, SB, DB, Masked>(ctx, sp, dp, mask);
  }
}

template <int M, int SB, int DB, bool Masked, bool Mmx>
void same_size_rows(const ScaledJob& job, int first_row, int end_row) {
  const BlendContext& ctx = *job.ctx;
  for (int j = first_row; j < end_row; ++j) {
    std::uint8_t* d = job.dst + j * job.dst_row_step;
    const std::uint8_t* source_row = job.src + job.rows[j];
    const std::uint8_t* mask_row = Masked ? job.mask + job.mask_rows[j] : nullptr;
    for (int i = 0; i < job.width; ++i, d += job.dst_step)
      same_size_pixel<M, SB, DB, Masked, Mmx>(ctx, source_row + job.columns[i], d, Masked ? mask_row[job.mask_columns[i]] : -1);
  }
}

// The entries that run through the blitter with the MMX setting on: fade and keyed fade
// between equal 16/24/32-bit formats, the unkeyed tint between them, and the masked alpha at
// level 255 between equal 16/24-bit formats (other levels keep the per-pixel rule).
constexpr bool through_blitter(int mode, int sb, int db, bool masked) {
  if (sb != db || sb < 2) return false;
  if (masked) return mode == 7 && sb <= 3;
  return mode == 3 || mode == 4 || mode == 5;
}

// Same-size rows are evenly spaced: the blitter takes the whole block.
template <int M, int SB, bool Masked>
void blitter_rows(const ScaledJob& job, int first_row, int end_row) {
  const int height = end_row - first_row;
  if (height <= 0) return;
  const BlendContext& ctx = *job.ctx;
  if (Masked && ctx.record.level != 255) return same_size_rows<M, SB, SB, Masked, true>(job, first_row, end_row);
  const OutRows out{job.dst + first_row * job.dst_row_step, job.dst_row_step};
  const InRows a{out.start, out.step};
  const InRows b{job.src + job.rows[first_row] + job.columns[0], job.src_row_step};
  const int w = job.width, level = ctx.record.level, param = ctx.record.param;
  const Blitter& blit = blitter();
  if constexpr (Masked) {
    const InRows mask{job.mask + job.mask_rows[first_row] + job.mask_columns[0], job.mask_row_step};
    if constexpr (SB == 2) blit.masked_fade555(out, a, b, mask, w, height);
    else blit.masked_fade24(out, a, b, mask, w, height);
  } else if constexpr (M == 3 || M == 4) {
    if constexpr (SB == 4) M == 3 ? blit.fade32(out, a, b, w, height, level) : blit.keyed_fade32(out, a, b, w, height, ctx.key, level);
    else if constexpr (SB == 3) M == 3 ? blit.fade24(out, a, b, w, height, level) : blit.keyed_fade24(out, a, b, w, height, ctx.key, level);
    else M == 3 ? blit.fade555(out, a, b, w, height, level) : blit.keyed_fade555(out, a, b, w, height, ctx.key, level);
  } else {
    // The tint: the source moves toward the tint colour (32-bit: its top byte, 0, as alpha).
    const InRows s = b;
    if constexpr (SB == 4) blit.colour_fade32(out, s, w, height, ctx.tint_rgb, param);
    else if constexpr (SB == 3) blit.colour_fade24(out, s, w, height, ctx.tint_rgb, param);
    else blit.colour_fade555(out, s, w, height, rgb_to_555(ctx.tint_rgb), param);
  }
}

template <bool Masked, bool Mmx, std::size_t... I>
constexpr std::array<ScaledKernel, sizeof...(I)> make_table(std::index_sequence<I...>) {
  return {[]() -> ScaledKernel {
    constexpr int kMode = static_cast<int>(I / 16), kPair = static_cast<int>(I % 16);
    constexpr bool kExists = Masked ? mask_kernel_present_constexpr(kMode, kPair) : kernel_present_constexpr(kMode, kPair);
    constexpr int kSB = kPair / 4 + 1, kDB = kPair % 4 + 1;
    if constexpr (kExists && ((kCapability[copy_class(kMode, Masked)] >> kPair) & 1)) {
      if constexpr (Mmx && through_blitter(kMode, kSB, kDB, Masked))
        return &blitter_rows<kMode, kSB, Masked>;
      else
        return &same_size_rows<kMode, kSB, kDB, Masked, Mmx>;
    }
    else
      return nullptr;
  }()...};
}

constexpr auto kPlain = make_table<false, false>(std::make_index_sequence<kKernelModes * 16>{});
constexpr auto kPlainMmx = make_table<false, true>(std::make_index_sequence<kKernelModes * 16>{});
constexpr auto kMasked = make_table<true, false>(std::make_index_sequence<kKernelModes * 16>{});
constexpr auto kMaskedMmx = make_table<true, true>(std::make_index_sequence<kKernelModes * 16>{});

}  // namespace

bool has_same_size_path(int mode, int pair, bool masked) {
  return mode >= 0 && mode < kKernelModes && pair >= 0 && pair < 16 && ((kCapability[copy_class(mode, masked)] >> pair) & 1);
}

ScaledKernel template_same_size_kernel(int mode, int pair, bool masked, bool mmx) {
  if (!has_same_size_path(mode, pair, masked)) return nullptr;
  const auto& table = masked ? (mmx ? kMaskedMmx : kMasked) : (mmx ? kPlainMmx : kPlain);
  return table[mode * 16 + pair];
}

ScaledKernel same_size_kernel(int mode, int pair, bool masked, bool mmx) {
  const ScaledKernel k = template_same_size_kernel(mode, pair, masked, mmx);
  if (!k || masked) return k;
  const ScaledKernel vector =
      scaled_override(mmx ? KernelTable::same_size_mmx : KernelTable::same_size_plain, mode, pair, simd_tier());
  return vector ? vector : k;
}

}  // namespace vorane::graphics::detail
