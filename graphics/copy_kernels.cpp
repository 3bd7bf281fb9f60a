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

constexpr PixelFormat k8 = PixelFormat::indexed8, k16 = PixelFormat::rgb555, k24 = PixelFormat::rgb24,
                      k32 = PixelFormat::rgb32;
constexpr bool direct_colour(PixelFormat f) { return f == k24 || f == k32; }

// The format pairs with a same-size path, per kernel mode (masked: through the mask table).
constexpr std::uint16_t pairs(std::initializer_list<std::pair<PixelFormat, PixelFormat>> list) {
  std::uint16_t b = 0;
  for (auto [source, destination] : list) b = static_cast<std::uint16_t>(b | 1u << format_pair(source, destination));
  return b;
}
constexpr std::uint16_t same_size_pairs(BlendMode mode, bool masked) {
  using enum BlendMode;
  constexpr std::uint16_t kColourPairs =  // the copy-like and arithmetic modes
      pairs({{k8, k24}, {k8, k32}, {k16, k16}, {k24, k24}, {k24, k32}, {k32, k24}, {k32, k32}});
  if (masked) {
    switch (mode) {
      case alpha:
      case alpha_ramp: return pairs({{k16, k16}, {k24, k24}, {k32, k24}});
      case alpha_window: return pairs({{k8, k8}, {k16, k16}, {k24, k24}, {k32, k32}});
      default: return 0;
    }
  }
  switch (mode) {
    case copy: return pairs({{k8, k8}, {k16, k16}, {k24, k24}, {k24, k32}, {k32, k24}, {k32, k32}});
    case source_keyed_copy:
    case destination_keyed_copy: return kColourPairs | pairs({{k8, k8}});
    case fade:
    case keyed_fade:
    case tint:
    case keyed_tint: return kColourPairs;
    case alpha: return pairs({{k24, k16}, {k32, k24}});
    case behind: return pairs({{k16, k24}, {k24, k32}, {k32, k32}});
    case alpha_ratio: return pairs({{k24, k24}, {k32, k32}});
    case alpha_window:
    case alpha_ramp: return pairs({{k24, k16}, {k32, k24}, {k32, k32}});
    case add:
    case subtract:
    case multiply:
    case bit_and:
    case bit_or:
    case bit_xor: return kColourPairs;
    default: return 0;
  }
}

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
// 16-bit fields faded toward t by k out of 32.
inline Fields fade_fields(const Fields& d, const Fields& t, int k) {
  Fields out;
  for (int i = 0; i < 3; ++i) out.f[i] = ((d.f[i] * (32 - k)) >> 5) + ((t.f[i] * k) >> 5);
  return out;
}
// The colour of an 8-bit (through its colour table), 24- or 32-bit source pixel, alpha 0 where
// it has none.
template <PixelFormat S>
inline Channels direct_source(const BlendContext& ctx, const std::uint8_t* sp) {
  if constexpr (S == k8) return unpack(ctx.source_colours[sp[0]], 0);
  else return Channels{{sp[0], sp[1], sp[2], S == k32 ? sp[3] : 0}};
}
inline int table_multiply(const BlendContext& ctx, int b, int j) { return ctx.multiply[(b << 8) | j]; }

// Fade (3) 16 → 16 without MMX: fields by k = (level + 1) >> 3.
inline void fade16(const BlendContext& ctx, const std::uint8_t* sp, std::uint8_t* dp) {
  store555(dp, fade_fields(fields(load16(dp)), fields(load16(sp)), (ctx.record.level + 1) >> 3));
}

// Tint (5, 6) into 24/32 bits: ((255 − P) × s + (P + 1) × tint) >> 8 per byte.
template <PixelFormat S, PixelFormat D>
inline void tint_direct(const BlendContext& ctx, const std::uint8_t* sp, std::uint8_t* dp) {
  const int param = ctx.record.param;
  const Channels s = direct_source<S>(ctx, sp);
  const Channels t = unpack(ctx.tint_rgb, 0);  // the resolved tint's top byte is 0
  constexpr int kBytes = S == k32 && D == k32 ? 4 : 3;
  for (int i = 0; i < kBytes; ++i) dp[i] = static_cast<std::uint8_t>(((255 - param) * s.c[i] + (param + 1) * t.c[i]) >> 8);
}

// Tint (5, 6) 16 → 16: fields toward the tint by k = (P + 1) >> 3.
inline void tint16(const BlendContext& ctx, const std::uint8_t* sp, std::uint8_t* dp) {
  const Fields s = fields(load16(sp)), t = fields(rgb_to_555(ctx.tint_rgb));
  Fields out;
  const int k = (ctx.record.param + 1) >> 3;
  for (int i = 0; i < 3; ++i) out.f[i] = (s.f[i] * (32 - k) + t.f[i] * k) >> 5;
  store555(dp, out);
}

// Alpha (7) 32 → 24, 24 → 16 and masked 16 → 16, 24 → 24: colour in 8-bit channels, or 5-bit
// fields for a 5-5-5 destination.
template <PixelFormat S, PixelFormat D, bool Masked, bool Mmx>
inline void alpha_same_size(const BlendContext& ctx, const std::uint8_t* sp, std::uint8_t* dp, int mask) {
  const int level = ctx.record.level;
  constexpr bool kFields = D == k16;
  int s[3], d[3];
  int alpha;
  if constexpr (S == k32) {
    for (int i = 0; i < 3; ++i) s[i] = sp[i];
    alpha = Masked ? mask : sp[3];
  } else if constexpr (S == k24 && !Masked) {  // alpha layout: 5-5-5 colour, alpha byte
    const Fields f = fields(load16(sp));
    for (int i = 0; i < 3; ++i) s[i] = f.f[i];
    alpha = sp[2];
  } else if constexpr (S == k24) {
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
  if constexpr (Mmx && S == k32 && D == k24 && !Masked) {
    weight_out_of_256 = (blitter_weight(level) * alpha) >> 8;
  } else {
    if (alpha == 0) return;
    if (level == 255) weight_out_of_256 = alpha == 255 ? 256 : alpha + 1;
    else weight_out_of_256 = ((alpha + 1) * (level + 1)) >> 8;
  }
  for (int i = 0; i < 3; ++i) d[i] = blend(d[i], s[i], weight_out_of_256);
  if constexpr (kFields) store555(dp, {{d[0], d[1], d[2]}});
  else for (int i = 0; i < 3; ++i) dp[i] = static_cast<std::uint8_t>(d[i]);
}

// Behind (8) 32 → 32, 24 → 32 and 16 → 24 (the 5-5-5 colour of the alpha layout).
template <PixelFormat D>
inline void behind_same_size(const BlendContext& ctx, const std::uint8_t* sp, std::uint8_t* dp) {
  const int level = ctx.record.level;
  const int da = D == k32 ? dp[3] : dp[2];
  if (da == 255) return;
  const int g = level == 255 ? da + 1 : ((da + 1) * (level + 1)) >> 8;
  if constexpr (D == k24) {
    const Fields s = fields(load16(sp)), d = fields(load16(dp));
    Fields out;
    for (int i = 0; i < 3; ++i) out.f[i] = da == 0 ? s.f[i] : blend(s.f[i], d.f[i], g);
    store555(dp, out);
  } else {
    for (int i = 0; i < 3; ++i) dp[i] = static_cast<std::uint8_t>(da == 0 ? sp[i] : blend(sp[i], dp[i], g));
  }
}

// Alpha ratio (9) 24 → 24: the 5-5-5 colours of the alpha layout.
inline void alpha_ratio24(const BlendContext& ctx, const std::uint8_t* sp, std::uint8_t* dp) {
  const int f = ctx.alpha_ratio[(dp[2] << 8) | (255 - sp[2])];
  if (f == 255) return;
  const Fields s = fields(load16(sp)), d = fields(load16(dp));
  Fields out;
  for (int i = 0; i < 3; ++i) out.f[i] = f == 0 ? s.f[i] : blend(s.f[i], d.f[i], f + 1);
  store555(dp, out);
}

// Alpha window (11) and ramp (12) into 16 bits.
template <BlendMode M, bool Masked>
inline void window_ramp16(const BlendContext& ctx, const std::uint8_t* sp, std::uint8_t* dp, int mask) {
  const int level = ctx.record.level, param = ctx.record.param;
  const int alpha = Masked ? mask : sp[2];
  const Fields s = fields(load16(sp)), d = fields(load16(dp));
  int f;
  if constexpr (M == BlendMode::alpha_window) f = static_cast<unsigned>(alpha - level) <= static_cast<unsigned>(param) ? 255 : 0;
  else f = ctx.ramp[alpha];
  if (f == 0) return;
  Fields out;
  for (int i = 0; i < 3; ++i) out.f[i] = f == 255 ? s.f[i] : blend(d.f[i], s.f[i], f + 1);
  store555(dp, out);
}

// Add, subtract, multiply and the bit operations (13–18) 16 → 16, on fields by k.
template <BlendMode M>
inline void arithmetic16(const BlendContext& ctx, const std::uint8_t* sp, std::uint8_t* dp) {
  const int k_level = (ctx.record.level + 1) >> 3;
  const std::uint32_t sv = load16(sp), dv = load16(dp);
  const Fields s = fields(sv), d = fields(dv);
  Fields out;
  if constexpr (M == BlendMode::add || M == BlendMode::subtract) {
    for (int i = 0; i < 3; ++i) {
      const int v = d.f[i] + (M == BlendMode::add ? 1 : -1) * ((s.f[i] * k_level) >> 5);
      out.f[i] = v < 0 ? 0 : v > 31 ? 31 : v;
    }
  } else {
    Fields t;
    if constexpr (M == BlendMode::multiply) {
      for (int i = 0; i < 3; ++i) t.f[i] = s.f[i] * d.f[i] / 31;
    } else {
      t = fields(M == BlendMode::bit_and ? (sv & dv) : M == BlendMode::bit_or ? (sv | dv) : (sv ^ dv));
    }
    out = fade_fields(d, t, k_level);
  }
  store555(dp, out);
}

// Add, subtract (not 32 → 32) and multiply (13–15) into 24/32 bits through the multiply table.
template <BlendMode M, PixelFormat S, PixelFormat D>
inline void arithmetic_direct(const BlendContext& ctx, const std::uint8_t* sp, std::uint8_t* dp) {
  const int level = ctx.record.level;
  const Channels s = direct_source<S>(ctx, sp);
  constexpr int kBytes = S == k32 && D == k32 ? 4 : 3;
  for (int i = 0; i < kBytes; ++i) {
    int v;
    if constexpr (M == BlendMode::add) v = dp[i] + table_multiply(ctx, level, s.c[i]);
    else if constexpr (M == BlendMode::subtract) v = dp[i] - table_multiply(ctx, level, s.c[i]);
    else v = table_multiply(ctx, level, table_multiply(ctx, s.c[i], dp[i])) + table_multiply(ctx, 255 - level, dp[i]);
    dp[i] = static_cast<std::uint8_t>(clamp8(v));
  }
}

// The bit operations (16–18) from 8-bit sources into 24/32 bits.
template <BlendMode M>
inline void bitwise_from_indexed(const BlendContext& ctx, const std::uint8_t* sp, std::uint8_t* dp) {
  const int level = ctx.record.level;
  const Channels s = unpack(ctx.source_colours[sp[0]], 0);
  for (int i = 0; i < 3; ++i) {
    const int d = dp[i];
    const int t = M == BlendMode::bit_and ? (s.c[i] & d) : M == BlendMode::bit_or ? (s.c[i] | d) : (s.c[i] ^ d);
    dp[i] = static_cast<std::uint8_t>(clamp8(table_multiply(ctx, level, t) + table_multiply(ctx, 255 - level, d)));
  }
}

// One pixel by the copy blit's rules where they differ from blend_pixel's.
template <BlendMode M, PixelFormat S, PixelFormat D, bool Masked, bool Mmx>
inline void same_size_pixel(const BlendContext& ctx, const std::uint8_t* sp, std::uint8_t* dp, int mask) {
  using enum BlendMode;
  if constexpr (keyed_on_source(M)) {
    if (colour_bits<S>(sp) == ctx.key) return;
  }
  if constexpr (keyed_on_destination(M)) {
    if (colour_bits<D>(dp) == ctx.key) return;
  }
  constexpr bool kKeyedCopy = M == source_keyed_copy || M == destination_keyed_copy;
  constexpr bool kTint = M == tint || M == keyed_tint;
  constexpr bool kArithmetic = M >= add && M <= bit_xor;
  constexpr bool kBitwise = M >= bit_and && M <= bit_xor;
  if constexpr (kKeyedCopy && S == k32 && D == k32) {
    for (int i = 0; i < 4; ++i) dp[i] = sp[i];  // alpha included
  } else if constexpr (M == fade && S == k16 && D == k16 && !Mmx) {
    fade16(ctx, sp, dp);
  } else if constexpr (kTint && S != k16 && direct_colour(D)) {
    tint_direct<S, D>(ctx, sp, dp);
  } else if constexpr (kTint && S == k16 && D == k16) {
    tint16(ctx, sp, dp);
  } else if constexpr (M == alpha && ((S == k32 && D == k24) || (S == k24 && D == k16 && !Masked) ||
                                      (Masked && ((S == k16 && D == k16) || (S == k24 && D == k24))))) {
    alpha_same_size<S, D, Masked, Mmx>(ctx, sp, dp, mask);
  } else if constexpr (M == behind && ((S == k32 && D == k32) || (S == k24 && D == k32) || (S == k16 && D == k24))) {
    behind_same_size<D>(ctx, sp, dp);
  } else if constexpr (M == alpha_ratio && S == k24 && D == k24) {
    alpha_ratio24(ctx, sp, dp);
  } else if constexpr ((M == alpha_window || M == alpha_ramp) && D == k16 && (S == k24 || (S == k16 && Masked))) {
    window_ramp16<M, Masked>(ctx, sp, dp, mask);
  } else if constexpr (kArithmetic && S == k16 && D == k16) {
    arithmetic16<M>(ctx, sp, dp);
  } else if constexpr ((M == add || M == subtract || M == multiply) && !(S == k32 && D == k32 && M != multiply) &&
                       S != k16 && direct_colour(D)) {
    arithmetic_direct<M, S, D>(ctx, sp, dp);
  } else if constexpr (kBitwise && S == k8 && direct_colour(D)) {
    bitwise_from_indexed<M>(ctx, sp, dp);
  } else {
    blend_pixel<M, S, D, Masked>(ctx, sp, dp, mask);
  }
}

template <BlendMode M, PixelFormat S, PixelFormat D, bool Masked, bool Mmx>
void same_size_rows(const ScaledJob& job, int first_row, int end_row) {
  const BlendContext& ctx = *job.ctx;
  for (int j = first_row; j < end_row; ++j) {
    std::uint8_t* d = job.dst + j * job.dst_row_step;
    const std::uint8_t* source_row = job.src + job.rows[j];
    const std::uint8_t* mask_row = Masked ? job.mask + job.mask_rows[j] : nullptr;
    for (int i = 0; i < job.width; ++i, d += job.dst_step)
      same_size_pixel<M, S, D, Masked, Mmx>(ctx, source_row + job.columns[i], d, Masked ? mask_row[job.mask_columns[i]] : -1);
  }
}

// The entries that run through the blitter with the MMX setting on: fade and keyed fade
// between equal 16/24/32-bit formats, the unkeyed tint between them, and the masked alpha at
// level 255 between equal 16/24-bit formats (other levels keep the per-pixel rule).
constexpr bool through_blitter(BlendMode mode, PixelFormat s, PixelFormat d, bool masked) {
  if (s != d || s == k8) return false;
  if (masked) return mode == BlendMode::alpha && s != k32;
  return mode == BlendMode::fade || mode == BlendMode::keyed_fade || mode == BlendMode::tint;
}

// Same-size rows are evenly spaced: the blitter takes the whole block.
template <BlendMode M, PixelFormat F, bool Masked>
void blitter_rows(const ScaledJob& job, int first_row, int end_row) {
  const int height = end_row - first_row;
  if (height <= 0) return;
  const BlendContext& ctx = *job.ctx;
  if (Masked && ctx.record.level != 255) return same_size_rows<M, F, F, Masked, true>(job, first_row, end_row);
  const OutRows out{job.dst + first_row * job.dst_row_step, job.dst_row_step};
  const InRows a{out.start, out.step};
  const InRows b{job.src + job.rows[first_row] + job.columns[0], job.src_row_step};
  const int w = job.width, level = ctx.record.level, param = ctx.record.param;
  const Blitter& blit = blitter();
  if constexpr (Masked) {
    const InRows mask{job.mask + job.mask_rows[first_row] + job.mask_columns[0], job.mask_row_step};
    if constexpr (F == k16) blit.masked_fade555(out, a, b, mask, w, height);
    else blit.masked_fade24(out, a, b, mask, w, height);
  } else if constexpr (M == BlendMode::fade || M == BlendMode::keyed_fade) {
    constexpr bool kKeyed = M == BlendMode::keyed_fade;
    if constexpr (F == k32) kKeyed ? blit.keyed_fade32(out, a, b, w, height, ctx.key, level) : blit.fade32(out, a, b, w, height, level);
    else if constexpr (F == k24) kKeyed ? blit.keyed_fade24(out, a, b, w, height, ctx.key, level) : blit.fade24(out, a, b, w, height, level);
    else kKeyed ? blit.keyed_fade555(out, a, b, w, height, ctx.key, level) : blit.fade555(out, a, b, w, height, level);
  } else {
    // The tint: the source moves toward the tint colour (32-bit: its top byte, 0, as alpha).
    const InRows s = b;
    if constexpr (F == k32) blit.colour_fade32(out, s, w, height, ctx.tint_rgb, param);
    else if constexpr (F == k24) blit.colour_fade24(out, s, w, height, ctx.tint_rgb, param);
    else blit.colour_fade555(out, s, w, height, rgb_to_555(ctx.tint_rgb), param);
  }
}

constexpr bool has_path(int mode, int pair, bool masked) {
  return mode >= 0 && mode < kKernelModes && pair >= 0 && pair < kFormatPairs &&
         ((same_size_pairs(static_cast<BlendMode>(mode), masked) >> pair) & 1);
}

template <bool Masked, bool Mmx, std::size_t... I>
constexpr std::array<ScaledKernel, sizeof...(I)> make_table(std::index_sequence<I...>) {
  return {[]() -> ScaledKernel {
    constexpr int kMode = static_cast<int>(I / kFormatPairs), kPair = static_cast<int>(I % kFormatPairs);
    constexpr bool kExists = Masked ? mask_kernel_present_constexpr(kMode, kPair) : kernel_present_constexpr(kMode, kPair);
    constexpr BlendMode kM = static_cast<BlendMode>(kMode);
    constexpr PixelFormat kS = pair_source(kPair), kD = pair_destination(kPair);
    if constexpr (kExists && has_path(kMode, kPair, Masked)) {
      if constexpr (Mmx && through_blitter(kM, kS, kD, Masked))
        return &blitter_rows<kM, kS, Masked>;
      else
        return &same_size_rows<kM, kS, kD, Masked, Mmx>;
    }
    else
      return nullptr;
  }()...};
}

constexpr auto kTableSize = std::make_index_sequence<kKernelModes * kFormatPairs>{};
constexpr auto kPlain = make_table<false, false>(kTableSize);
constexpr auto kPlainMmx = make_table<false, true>(kTableSize);
constexpr auto kMasked = make_table<true, false>(kTableSize);
constexpr auto kMaskedMmx = make_table<true, true>(kTableSize);

}  // namespace

bool has_same_size_path(int mode, int pair, bool masked) { return has_path(mode, pair, masked); }

ScaledKernel template_same_size_kernel(int mode, int pair, bool masked, bool mmx) {
  if (!has_same_size_path(mode, pair, masked)) return nullptr;
  const auto& table = masked ? (mmx ? kMaskedMmx : kMasked) : (mmx ? kPlainMmx : kPlain);
  return table[mode * kFormatPairs + pair];
}

ScaledKernel same_size_kernel(int mode, int pair, bool masked, bool mmx) {
  const ScaledKernel k = template_same_size_kernel(mode, pair, masked, mmx);
  if (!k || masked) return k;
  const ScaledKernel vector =
      scaled_override(mmx ? KernelTable::same_size_mmx : KernelTable::same_size_plain, mode, pair, simd_tier());
  return vector ? vector : k;
}

}  // namespace vorane::graphics::detail
