// smooth: bilinear scaling of a source rectangle into a destination rectangle. Positions are
// 32.32 fixed point: enlarging steps hs / (hd + 1) from the top, reducing steps hs / hd from the
// top + step / 2 − 0x7FFFFFFF (2^−32 units), equal sizes step 1. The weights are the top 8 bits of
// the fractions; a sample past the rectangle's last column or row reuses it. Clipping keeps
// the unclipped mapping: destination pixels outside the clip rectangle, or whose source lies
// outside the source plane, are dropped. Rows run on the row workers.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "effects/effects.h"
#include "effects/smooth_rows.h"
#include "effects/state.h"
#include "graphics/kernels.h"
#include "platform/platform.h"

namespace vorane::effects {
namespace {

using Wide = __int128;

// One axis of the mapping: source position of destination pixel i = start + i × step.
struct Axis {
  Wide start, step;
  std::int64_t first, end;  // destination pixels kept, relative to the rectangle

  // Source [s0, s0 + size) onto destination [d0, d0 + dsize); keep destination pixels inside
  // [clip_lo, clip_hi) whose source lies in [keep_lo, keep_hi).
  bool set(std::int64_t s0, std::int64_t size, std::int64_t d0, std::int64_t dsize, std::int64_t clip_lo,
           std::int64_t clip_hi, std::int64_t keep_lo, std::int64_t keep_hi) {
    const Wide top = static_cast<Wide>(s0) << 32;
    Wide st = top, sp = Wide{1} << 32;
    if (size < dsize) sp = (static_cast<Wide>(size) << 32) / (dsize + 1);
    else if (size > dsize) sp = (static_cast<Wide>(size) << 32) / dsize, st = top + sp / 2 - 0x7FFFFFFF;
    first = std::max<std::int64_t>(0, clip_lo - d0);
    end = std::min<std::int64_t>(dsize, clip_hi - d0);
    // Source position ≥ keep_lo and < keep_hi (positions only grow with i).
    auto first_at_least = [&](std::int64_t s) {
      const Wide need = (static_cast<Wide>(s) << 32) - st;
      return need <= 0 ? std::int64_t{0} : static_cast<std::int64_t>((need + sp - 1) / sp);
    };
    first = std::max(first, first_at_least(keep_lo));
    end = std::min(end, first_at_least(keep_hi));
    start = st, step = sp;
    return end > first;
  }
  // Kept pixel i's position: inside the source plane, so it fits 64 bits.
  std::int64_t at(std::int64_t i) const { return static_cast<std::int64_t>(start + i * step); }
};

using detail::SmoothJob;
using detail::Tap;

std::vector<Tap> taps(const Axis& a, std::int32_t last) {
  std::vector<Tap> out(static_cast<std::size_t>(a.end - a.first));
  for (std::int64_t i = a.first; i < a.end; ++i) {
    const std::int64_t p = a.at(i);
    const auto n = static_cast<std::int32_t>(p >> 32);
    out[static_cast<std::size_t>(i - a.first)] = {n, std::min(n + 1, last), static_cast<int>((p >> 24) & 0xFF)};
  }
  return out;
}

inline int lerp(int p00, int p10, int p01, int p11, int fx, int fy) {
  return p00 + (((p11 + p00 - p01 - p10) * fx * fy + (p10 - p00) * fx * 256 + (p01 - p00) * fy * 256) >> 16);
}

// Without a key the weighting separates: with V(x) = (256 − fy) p(x, y0) + fy p(x, y1) per source
// column, p00 + (... >> 16) above equals ((256 − fx) V(x0) + fx V(x1)) >> 16 exactly (the p00 term
// is a whole multiple of 65536).
//
// Other pairs than 32 → 32 (and 32 → 32 below the SSE2 tier): a row blends its two source rows once per column, then each pixel
// two columns. Every product and sum is a whole number below 2^24, times a power of two once
// the weights carry the 2^−16, so single floats hold them exactly; truncation is the floor.
template <int SB, int DB, int CH>
void rows_separable(const SmoothJob& job, int first, int end) {
  const std::int32_t lo = job.columns.front().near, hi = job.columns.back().far;
  const std::size_t columns = static_cast<std::size_t>(hi - lo + 1);
  std::vector<float> blended(columns * CH);
  struct Column {
    std::int32_t near, far;  // element offsets of the two source columns
    float w_near, w_far;     // (256 − fx) / 65536, fx / 65536
  };
  std::vector<Column> weights(job.columns.size());
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const Tap& t = job.columns[i];
    weights[i] = {(t.near - lo) * CH, (t.far - lo) * CH, static_cast<float>(256 - t.fraction) / 65536,
                  static_cast<float>(t.fraction) / 65536};
  }
  for (int j = first; j < end; ++j) {
    const Tap& ty = job.rows[static_cast<std::size_t>(j)];
    const std::uint8_t* r0 = job.pixels.row(ty.near) + static_cast<std::ptrdiff_t>(lo) * SB;
    const std::uint8_t* r1 = job.pixels.row(ty.far) + static_cast<std::ptrdiff_t>(lo) * SB;
    const int fy = ty.fraction, gy = 256 - fy;
    float* __restrict v = blended.data();
    for (std::size_t x = 0; x < columns; ++x)
      for (int c = 0; c < CH; ++c) v[x * CH + c] = static_cast<float>(gy * r0[x * SB + c] + fy * r1[x * SB + c]);
    std::uint8_t* d = job.destination.row(job.dy + j) + static_cast<std::ptrdiff_t>(job.dx) * DB;
    for (const Column& w : weights) {
      for (int c = 0; c < CH; ++c)
        d[c] = static_cast<std::uint8_t>(static_cast<int>(v[w.near + c] * w.w_near + v[w.far + c] * w.w_far));
      d += DB;
    }
  }
}

// 32 → 32 in 16-bit lanes: V (at most 65280) with two 16-bit multiplies, moved to V − 32768
// so that it is a signed 16-bit number, then one multiply-add of the pairs (V0 − 32768,
// V1 − 32768) · (256 − fx, fx) per channel, plus 256 × 32768 back: (256 − fx) V0 + fx V1, every
// sum within 32 bits. When enlarging, V is made once per source column of a row; when
// reducing, each pixel makes its own two.
struct Columns32 {
  std::vector<std::int32_t> offsets;  // each pixel's two source columns (bytes, or V elements)
  std::vector<std::int32_t> weights;  // fx << 16 | (256 − fx), four lanes per pixel

  Columns32(const SmoothJob& job, std::int32_t lo, int scale) : offsets(2 * job.columns.size()), weights(4 * job.columns.size()) {
    for (std::size_t i = 0; i < job.columns.size(); ++i) {
      const Tap& t = job.columns[i];
      offsets[2 * i] = (t.near - lo) * scale, offsets[2 * i + 1] = (t.far - lo) * scale;
      for (int k = 0; k < 4; ++k) weights[4 * i + k] = t.fraction << 16 | (256 - t.fraction);
    }
  }
  __m128i weight(std::size_t i) const { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&weights[4 * i])); }
};

// Pairs (V0 − 32768, V1 − 32768) of four channels, weighted: the four results in 32-bit lanes.
inline __m128i blend_pairs(__m128i pairs, __m128i weight) {
  return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weight), _mm_set1_epi32(256 * 32768)), 16);
}

// Writes `width` pixels whose channels pixel(i) gives, two per store.
template <class Pixel>
void write_row_32(std::uint8_t* d, std::size_t width, Pixel&& pixel) {
  std::size_t i = 0;
  for (; i + 2 <= width; i += 2, d += 8) {
    const __m128i t = _mm_packs_epi32(pixel(i), pixel(i + 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(t, t));
  }
  if (i < width) {
    const __m128i t = _mm_packs_epi32(pixel(i), _mm_setzero_si128());
    const std::uint32_t out = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(t, t)));
    std::memcpy(d, &out, 4);
  }
}

void rows_32(const SmoothJob& job, int first, int end) {
  const std::size_t width = job.columns.size();
  const std::int32_t lo = job.columns.front().near, hi = job.columns.back().far;
  const std::size_t source_columns = static_cast<std::size_t>(hi - lo + 1);
  const bool enlarging = source_columns <= width;
  const Columns32 columns(job, enlarging ? lo : 0, 4);
  std::vector<std::int16_t> blended(enlarging ? source_columns * 4 : 0);
  const __m128i zero = _mm_setzero_si128(), flip = _mm_set1_epi16(static_cast<short>(0x8000));
  for (int j = first; j < end; ++j) {
    const Tap& ty = job.rows[static_cast<std::size_t>(j)];
    const std::uint8_t* r0 = job.pixels.row(ty.near);
    const std::uint8_t* r1 = job.pixels.row(ty.far);
    const int gy = 256 - ty.fraction, fy = ty.fraction;
    const __m128i wy0 = _mm_set1_epi16(static_cast<short>(gy)), wy1 = _mm_set1_epi16(static_cast<short>(fy));
    auto vertical = [&](__m128i top, __m128i bottom) {  // 8 bytes each
      return _mm_xor_si128(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), wy0),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(bottom, zero), wy1)),
                           flip);
    };
    std::uint8_t* d = job.destination.row(job.dy + j) + static_cast<std::ptrdiff_t>(job.dx) * 4;
    if (enlarging) {
      const std::uint8_t* a = r0 + static_cast<std::ptrdiff_t>(lo) * 4;
      const std::uint8_t* b = r1 + static_cast<std::ptrdiff_t>(lo) * 4;
      std::int16_t* v = blended.data();
      const std::size_t elements = source_columns * 4;
      std::size_t k = 0;
      for (; k + 8 <= elements; k += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + k),
                         vertical(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + k)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + k))));
      for (; k < elements; ++k) v[k] = static_cast<std::int16_t>((gy * a[k] + fy * b[k]) ^ 0x8000);
      write_row_32(d, width, [&](std::size_t i) {
        const __m128i v0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + columns.offsets[2 * i]));
        const __m128i v1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + columns.offsets[2 * i + 1]));
        return blend_pairs(_mm_unpacklo_epi16(v0, v1), columns.weight(i));
      });
    } else {
      auto pair = [](const std::uint8_t* row, std::int32_t x0, std::int32_t x1) {
        std::int32_t p, q;
        std::memcpy(&p, row + x0, 4), std::memcpy(&q, row + x1, 4);
        return _mm_unpacklo_epi32(_mm_cvtsi32_si128(p), _mm_cvtsi32_si128(q));
      };
      write_row_32(d, width, [&](std::size_t i) {
        const std::int32_t x0 = columns.offsets[2 * i], x1 = columns.offsets[2 * i + 1];
        const __m128i v = vertical(pair(r0, x0, x1), pair(r1, x0, x1));
        return blend_pairs(_mm_unpacklo_epi16(v, _mm_srli_si128(v, 8)), columns.weight(i));
      });
    }
  }
}

// Byte channels: CH of them per pixel (all four of a 32-bit pair, the index, or three).
template <int SB, int DB, int CH>
void rows_bytes(const SmoothJob& job, int first, int end) {
  if (!job.key.on) {
    if constexpr (SB == 4 && DB == 4) {
      if (job.avx2) return detail::smooth_rows_32_avx2(job, first, end);
      if (job.sse2) return rows_32(job, first, end);
    }
    return rows_separable<SB, DB, CH>(job, first, end);
  }
  const std::size_t width = job.columns.size();
  for (int j = first; j < end; ++j) {
    const Tap& ty = job.rows[static_cast<std::size_t>(j)];
    const std::uint8_t* r0 = job.pixels.row(ty.near);
    const std::uint8_t* r1 = job.pixels.row(ty.far);
    std::uint8_t* d = job.destination.row(job.dy + j) + static_cast<std::ptrdiff_t>(job.dx) * DB;
    for (std::size_t i = 0; i < width; ++i, d += DB) {
      const Tap& tx = job.columns[i];
      const std::uint8_t* s[4] = {r0 + tx.near * SB, r0 + tx.far * SB, r1 + tx.near * SB, r1 + tx.far * SB};
      for (auto& p : s)
        if (keyed(job.key, p, SB)) p = d;  // the destination pixel as it is now
      for (int c = 0; c < CH; ++c)
        d[c] = static_cast<std::uint8_t>(lerp(s[0][c], s[1][c], s[2][c], s[3][c], tx.fraction, ty.fraction));
    }
  }
}

// 5-5-5 pixels, each component separately.
void rows_555(const SmoothJob& job, int first, int end) {
  const std::size_t width = job.columns.size();
  for (int j = first; j < end; ++j) {
    const Tap& ty = job.rows[static_cast<std::size_t>(j)];
    const std::uint8_t* r0 = job.pixels.row(ty.near);
    const std::uint8_t* r1 = job.pixels.row(ty.far);
    std::uint8_t* d = job.destination.row(job.dy + j) + static_cast<std::ptrdiff_t>(job.dx) * 2;
    for (std::size_t i = 0; i < width; ++i, d += 2) {
      const Tap& tx = job.columns[i];
      const std::uint8_t* s[4] = {r0 + tx.near * 2, r0 + tx.far * 2, r1 + tx.near * 2, r1 + tx.far * 2};
      if (job.key.on)
        for (auto& p : s)
          if (keyed(job.key, p, 2)) p = d;
      int v[4];
      for (int k = 0; k < 4; ++k) v[k] = s[k][0] | s[k][1] << 8;
      int out = 0;
      for (int shift = 0; shift < 15; shift += 5) {
        auto c = [&](int k) { return (v[k] >> shift) & 31; };
        out |= (lerp(c(0), c(1), c(2), c(3), tx.fraction, ty.fraction) & 31) << shift;
      }
      d[0] = static_cast<std::uint8_t>(out), d[1] = static_cast<std::uint8_t>(out >> 8);
    }
  }
}

using RowsFunction = void (*)(const SmoothJob&, int, int);

RowsFunction rows_for(int source_bpp, int destination_bpp) {
  switch (source_bpp * 100 + destination_bpp) {
    case 3232: return rows_bytes<4, 4, 4>;
    case 2424: return rows_bytes<3, 3, 3>;
    case 2432: return rows_bytes<3, 4, 3>;
    case 3224: return rows_bytes<4, 3, 3>;
    case 808: return rows_bytes<1, 1, 1>;
    case 1616: return rows_555;
    default: return nullptr;
  }
}

}  // namespace

std::uint32_t bi_smooth(vm::Args args) {
  Plane* destination = graphics::plane(args.i(0));
  const Plane* source = graphics::plane(args.i(2));
  if (!destination || !source) return 0;
  const RowsFunction rows = rows_for(source->bpp, destination->bpp);
  if (!rows) return 1;  // an unsuited pair draws nothing
  Rect dr, sr;
  if (!read_rect(args.u(1), *destination, dr) || !read_rect(args.u(3), *source, sr)) return 0;
  const std::int64_t wd = std::int64_t{dr.right} - dr.left, hd = std::int64_t{dr.bottom} - dr.top;
  const std::int64_t ws = std::int64_t{sr.right} - sr.left, hs = std::int64_t{sr.bottom} - sr.top;
  if (wd <= 0 || hd <= 0 || ws <= 0 || hs <= 0) return 0;
  const Rect clip = destination->clip();
  const Rect kept = intersect(sr, bounds(*source));
  if (is_empty(kept)) return 0;
  Axis ax, ay;
  if (!ax.set(sr.left, ws, dr.left, wd, clip.left, clip.right, kept.left, kept.right) ||
      !ay.set(sr.top, hs, dr.top, hd, clip.top, clip.bottom, kept.top, kept.bottom))
    return 0;
  const graphics::detail::SourcePixels pixels(*source, *destination);
  SmoothJob job{*destination, pixels, static_cast<std::int32_t>(dr.left + ax.first),
          static_cast<std::int32_t>(dr.top + ay.first), taps(ax, kept.right - 1), taps(ay, kept.bottom - 1),
          make_key(args.i(4), source->bpp), detail::sse2_paths(), detail::avx2_paths()};
  platform::run_rows(static_cast<int>(job.rows.size()), 8, [&](int first, int end) { rows(job, first, end); });
  return 1;
}

}  // namespace vorane::effects
