// gclear and gfill. A clear writes one raw value in the plane's format; a fill paints a colour
// at an opacity A. Fill arithmetic, with M the multiply table (M[b][j] = (b·j + 128) / 255):
//   8 bits:  index = M[255 − A][index] + M[A][colour's low byte] (indices blended as numbers)
//   16 bits: field = M[A][c >> 3] + M[255 − A][field], bit 15 cleared; the sum reaches 32 for
//            two 31s at A = 37 or 218, so it is held at 31 rather than carry into the next field
//   24 bits: byte  = M[A][c] + M[255 − A][byte]
//   32 bits: compositing with K = (255 − da)·A + da·255 (255 × the new alpha); K = 0 gives a
//            zero pixel, else channel = floor((n·inv + 2^32) / 2^64) with n = c·A·255 +
//            d·(255 − A)·da and inv = floor((2^64 − 1) / K), alpha = (K·0x8081) >> 23.
// Every result depends only on the colour, A and the destination byte (and, for 32 bits, the
// destination alpha), so the painters tabulate it once per call: lookups replace arithmetic
// and the result is the formula's exactly. Rows run on the row workers in any split.
// SSE2 runs of 16 bytes use the same arithmetic in 16-bit lanes: M[w][d] = (w·d + 128) / 255
// with x / 255 = (x·0x8081) >> 23 (exact for x < 65536); an opaque 32-bit pixel (da = 255,
// K = 65025) reduces to channel = (c·A + d·(255 − A)) / 255 and alpha 255, because n = 255·m
// and the reciprocal's error stays below 2^−32. AVX2 runs do the same 32 bytes at a time where
// the processor has it. VORANE_DISABLE_SIMD=avx2 stops at SSE2; avx2,sse2 keeps the tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "graphics/graphics.h"
#include "platform/platform.h"

namespace vorane::graphics {
namespace {

// Blocks of fewer bytes than this are not worth a worker's wake-up.
constexpr std::int64_t kMinBlockBytes = 32 * 1024;

int min_rows_for(std::int64_t row_bytes) {
  return static_cast<int>(std::max<std::int64_t>(1, kMinBlockBytes / std::max<std::int64_t>(row_bytes, 1)));
}

// The area (left, top, right, bottom in 64 bits) within the plane's clip rectangle.
bool clip_area(const Plane& p, std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b, Rect& out) {
  const Rect c = p.clip();
  l = std::max<std::int64_t>(l, c.left);
  t = std::max<std::int64_t>(t, c.top);
  r = std::min<std::int64_t>(r, c.right);
  b = std::min<std::int64_t>(b, c.bottom);
  if (l >= r || t >= b) return false;
  out = {static_cast<std::int32_t>(l), static_cast<std::int32_t>(t), static_cast<std::int32_t>(r), static_cast<std::int32_t>(b)};
  return true;
}

std::uint8_t field5(unsigned sum) { return static_cast<std::uint8_t>(sum > 31 ? 31 : sum); }

std::uint8_t composite_channel(std::uint64_t n, std::uint64_t inv) {
  using u128 = unsigned __int128;
  return static_cast<std::uint8_t>((static_cast<u128>(n) * inv + (u128{1} << 32)) >> 64);
}

#if defined(__SSE2__)
// 0 tables only, 1 SSE2, 2 AVX2 then SSE2.
int simd_tier() {
  static const int tier = [] {
    const char* disabled = std::getenv("VORANE_DISABLE_SIMD");
    auto off = [&](const char* name) { return disabled && std::strstr(disabled, name); };
    if (off("sse2")) return 0;
    if (off("avx2") || !__builtin_cpu_supports("avx2")) return 1;
    return 2;
  }();
  return tier;
}

#define VORANE_AVX2 __attribute__((target("avx2")))

VORANE_AVX2 inline __m256i div255_avx2(__m256i m) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(m, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Unpacking and packing stay within 128-bit lanes, so the byte order comes back unchanged.
VORANE_AVX2 inline __m256i scale_bytes_avx2(__m256i d, __m256i w16) {
  const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(128);
  const __m256i lo = div255_avx2(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), w16), half));
  const __m256i hi = div255_avx2(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), w16), half));
  return _mm256_packus_epi16(lo, hi);
}

// As blend_bytes below over whole 96-byte runs.
VORANE_AVX2 std::size_t blend_bytes_avx2(std::uint8_t* p, std::size_t n, unsigned rest, const std::uint8_t* add) {
  const __m256i w16 = _mm256_set1_epi16(static_cast<short>(rest));
  const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(add));
  const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(add + 32));
  const __m256i a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(add + 64));
  std::size_t i = 0;
  for (; i + 96 <= n; i += 96) {
    auto* v = reinterpret_cast<__m256i*>(p + i);
    _mm256_storeu_si256(v, _mm256_add_epi8(scale_bytes_avx2(_mm256_loadu_si256(v), w16), a0));
    _mm256_storeu_si256(v + 1, _mm256_add_epi8(scale_bytes_avx2(_mm256_loadu_si256(v + 1), w16), a1));
    _mm256_storeu_si256(v + 2, _mm256_add_epi8(scale_bytes_avx2(_mm256_loadu_si256(v + 2), w16), a2));
  }
  return i;
}

// As blend_555 below, 16 pixels at a time.
VORANE_AVX2 std::size_t blend_555_avx2(std::uint8_t* p, std::size_t pixels, unsigned rest, const unsigned add[3]) {
  const __m256i w16 = _mm256_set1_epi16(static_cast<short>(rest)), half = _mm256_set1_epi16(128);
  const __m256i mask = _mm256_set1_epi16(31);
  const __m256i add_b = _mm256_set1_epi16(static_cast<short>(add[0])), add_g = _mm256_set1_epi16(static_cast<short>(add[1])),
                add_r = _mm256_set1_epi16(static_cast<short>(add[2]));
  auto field = [&](__m256i f, __m256i a) VORANE_AVX2 {
    return _mm256_min_epi16(_mm256_add_epi16(div255_avx2(_mm256_add_epi16(_mm256_mullo_epi16(f, w16), half)), a), mask);
  };
  std::size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    auto* v = reinterpret_cast<__m256i*>(p + 2 * i);
    const __m256i x = _mm256_loadu_si256(v);
    const __m256i r = field(_mm256_and_si256(_mm256_srli_epi16(x, 10), mask), add_r);
    const __m256i g = field(_mm256_and_si256(_mm256_srli_epi16(x, 5), mask), add_g);
    const __m256i b = field(_mm256_and_si256(x, mask), add_b);
    _mm256_storeu_si256(v, _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(r, 10), _mm256_slli_epi16(g, 5)), b));
  }
  return i;
}

// As composite_opaque below, eight pixels at a time.
VORANE_AVX2 std::int32_t composite_opaque_avx2(std::uint8_t* row, std::int32_t x, std::int32_t end, unsigned rest,
                                               const short ca[4]) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i w16 = _mm256_set1_epi16(static_cast<short>(rest));
  const __m256i c = _mm256_setr_epi16(ca[0], ca[1], ca[2], 0, ca[0], ca[1], ca[2], 0, ca[0], ca[1], ca[2], 0, ca[0], ca[1], ca[2], 0);
  const __m256i zero = _mm256_setzero_si256();
  for (; x + 8 <= end; x += 8) {
    auto* p = reinterpret_cast<__m256i*>(row + 4 * x);
    const __m256i v = _mm256_loadu_si256(p);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(v, alpha), alpha)) != -1) break;
    const __m256i lo = div255_avx2(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), w16), c));
    const __m256i hi = div255_avx2(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), w16), c));
    _mm256_storeu_si256(p, _mm256_or_si256(_mm256_packus_epi16(lo, hi), alpha));
  }
  return x;
}

// floor(m / 255) in each unsigned 16-bit lane.
inline __m128i div255(__m128i m) {
  return _mm_srli_epi16(_mm_mulhi_epu16(m, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// M[w][d] for 16 bytes d; w16 holds w in every lane.
inline __m128i scale_bytes(__m128i d, __m128i w16) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i lo = div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), w16), half));
  const __m128i hi = div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), w16), half));
  return _mm_packus_epi16(lo, hi);
}

// p[i] = M[rest][p[i]] + add[i mod 48] over whole 48-byte runs; returns the bytes done. The sum
// never passes 255.
std::size_t blend_bytes(std::uint8_t* p, std::size_t n, unsigned rest, const std::uint8_t* add) {
  const __m128i w16 = _mm_set1_epi16(static_cast<short>(rest));
  const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add));
  const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + 16));
  const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + 32));
  std::size_t i = 0;
  for (; i + 48 <= n; i += 48) {
    auto* v = reinterpret_cast<__m128i*>(p + i);
    _mm_storeu_si128(v, _mm_add_epi8(scale_bytes(_mm_loadu_si128(v), w16), a0));
    _mm_storeu_si128(v + 1, _mm_add_epi8(scale_bytes(_mm_loadu_si128(v + 1), w16), a1));
    _mm_storeu_si128(v + 2, _mm_add_epi8(scale_bytes(_mm_loadu_si128(v + 2), w16), a2));
  }
  return i;
}

// 5-5-5 pixels, 8 at a time: field = min(31, M[rest][field] + add); returns the pixels done.
std::size_t blend_555(std::uint8_t* p, std::size_t pixels, unsigned rest, const unsigned add[3]) {
  const __m128i w16 = _mm_set1_epi16(static_cast<short>(rest)), half = _mm_set1_epi16(128);
  const __m128i mask = _mm_set1_epi16(31), top = _mm_set1_epi16(31);
  const __m128i add_b = _mm_set1_epi16(static_cast<short>(add[0])), add_g = _mm_set1_epi16(static_cast<short>(add[1])),
                add_r = _mm_set1_epi16(static_cast<short>(add[2]));
  auto field = [&](__m128i f, __m128i a) {
    return _mm_min_epi16(_mm_add_epi16(div255(_mm_add_epi16(_mm_mullo_epi16(f, w16), half)), a), top);
  };
  std::size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    auto* v = reinterpret_cast<__m128i*>(p + 2 * i);
    const __m128i x = _mm_loadu_si128(v);
    const __m128i r = field(_mm_and_si128(_mm_srli_epi16(x, 10), mask), add_r);
    const __m128i g = field(_mm_and_si128(_mm_srli_epi16(x, 5), mask), add_g);
    const __m128i b = field(_mm_and_si128(x, mask), add_b);
    _mm_storeu_si128(v, _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 10), _mm_slli_epi16(g, 5)), b));
  }
  return i;
}

// Opaque 32-bit pixels, four at a time, from x until `end` or a group holding a pixel that is
// not opaque: channel = (c·A + d·rest) / 255, alpha 255. `ca` holds c·A for blue, green, red.
// Returns where it stopped.
std::int32_t composite_opaque(std::uint8_t* row, std::int32_t x, std::int32_t end, unsigned rest, const short ca[4]) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i w16 = _mm_set1_epi16(static_cast<short>(rest));
  const __m128i c = _mm_setr_epi16(ca[0], ca[1], ca[2], 0, ca[0], ca[1], ca[2], 0);
  const __m128i zero = _mm_setzero_si128();
  for (; x + 4 <= end; x += 4) {
    auto* p = reinterpret_cast<__m128i*>(row + 4 * x);
    const __m128i v = _mm_loadu_si128(p);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), alpha)) != 0xFFFF) break;
    const __m128i lo = div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), w16), c));
    const __m128i hi = div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), w16), c));
    _mm_storeu_si128(p, _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
  }
  return x;
}
#endif

// Per-thread space for the 32-bit painter's tables: 256 alphas × 3 channels × 256 bytes.
std::uint8_t* alpha_row_buffer() {
  static thread_local std::unique_ptr<std::uint8_t[]> buffer;
  if (!buffer) buffer = std::make_unique<std::uint8_t[]>(256 * 3 * 256);
  return buffer.get();
}

}  // namespace

std::uint32_t composite32(std::uint32_t pixel, std::uint32_t rgb, unsigned a) {
  const std::uint64_t da = pixel >> 24;
  const std::uint64_t k = (255 - da) * a + da * 255;
  if (k == 0) return 0;
  const std::uint64_t inv = ~std::uint64_t{0} / k;
  const std::uint64_t ws = std::uint64_t{a} * 255, wd = (255 - a) * da;
  std::uint32_t out = static_cast<std::uint32_t>((k * 0x8081) >> 23) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint64_t n = ((rgb >> shift) & 255) * ws + ((pixel >> shift) & 255) * wd;
    out |= std::uint32_t{composite_channel(n, inv)} << shift;
  }
  return out;
}

SpanPainter::SpanPainter(const Plane& plane, std::uint32_t colour)
    : bpp_(plane.bpp), a_(colour >> 24), rgb_(colour & 0xFFFFFF) {
  const std::uint8_t* m = multiply_table();
  const unsigned a = a_, rest = 255 - a_;
  const unsigned channel[3] = {rgb_ & 255, (rgb_ >> 8) & 255, rgb_ >> 16};
  switch (bpp_) {
    case 8:
      for (unsigned d = 0; d < 256; ++d) table_[0][d] = static_cast<std::uint8_t>(m[rest << 8 | d] + m[a << 8 | (rgb_ & 255)]);
      break;
    case 16:
      for (int k = 0; k < 3; ++k)
        for (unsigned d = 0; d < 32; ++d) table_[k][d] = field5(m[a << 8 | (channel[k] >> 3)] + m[rest << 8 | d]);
      break;
    case 24:
      for (int k = 0; k < 3; ++k)
        for (unsigned d = 0; d < 256; ++d) table_[k][d] = static_cast<std::uint8_t>(m[a << 8 | channel[k]] + m[rest << 8 | d]);
      break;
    case 32:
      alpha_rows_ = alpha_row_buffer();
      break;
    default:
      break;
  }
}

void SpanPainter::build_alpha_row(unsigned da) {
  std::uint8_t* rows = alpha_rows_ + da * 768;
  const std::uint64_t k = std::uint64_t{255 - da} * a_ + std::uint64_t{da} * 255;
  built_[da] = true;
  if (k == 0) {
    std::memset(rows, 0, 768);
    alpha_[da] = 0;
    return;
  }
  const std::uint64_t inv = ~std::uint64_t{0} / k;
  const std::uint64_t ws = std::uint64_t{a_} * 255, wd = std::uint64_t{255 - a_} * da;
  for (int c = 0; c < 3; ++c) {
    const std::uint64_t source = ((rgb_ >> (8 * c)) & 255) * ws;
    for (std::uint64_t d = 0; d < 256; ++d) rows[c * 256 + d] = composite_channel(source + d * wd, inv);
  }
  alpha_[da] = static_cast<std::uint8_t>((k * 0x8081) >> 23);
}

void SpanPainter::paint(std::uint8_t* row, std::int32_t x0, std::int32_t x1) {
  if (x1 <= x0) return;
#if defined(__SSE2__)
  if (const int tier = simd_tier(); tier > 0) {
    const unsigned rest = 255 - a_;
    const std::uint8_t* m = multiply_table() + (a_ << 8);
    switch (bpp_) {
      case 8: case 24: {
        // The colour's share per byte position: M[A][c] (8 bits: the index byte everywhere).
        std::uint8_t add[96];
        for (int i = 0; i < 96; ++i) add[i] = bpp_ == 8 ? m[rgb_ & 255] : m[(rgb_ >> (8 * (i % 3))) & 255];
        const std::size_t step = static_cast<std::size_t>(bpp_ / 8);
        if (tier == 2)
          x0 += static_cast<std::int32_t>(blend_bytes_avx2(row + x0 * step, static_cast<std::size_t>(x1 - x0) * step, rest, add) / step);
        x0 += static_cast<std::int32_t>(blend_bytes(row + x0 * step, static_cast<std::size_t>(x1 - x0) * step, rest, add) / step);
        break;
      }
      case 16: {
        const unsigned add[3] = {m[(rgb_ & 255) >> 3], m[((rgb_ >> 8) & 255) >> 3], m[(rgb_ >> 16) >> 3]};
        if (tier == 2) x0 += static_cast<std::int32_t>(blend_555_avx2(row + 2 * x0, static_cast<std::size_t>(x1 - x0), rest, add));
        x0 += static_cast<std::int32_t>(blend_555(row + 2 * x0, static_cast<std::size_t>(x1 - x0), rest, add));
        break;
      }
      case 32: {
        const short ca[4] = {static_cast<short>((rgb_ & 255) * a_), static_cast<short>(((rgb_ >> 8) & 255) * a_),
                             static_cast<short>((rgb_ >> 16) * a_), 0};
        // Runs of opaque pixels take the short form; a group holding another alpha goes
        // through the tables.
        const int group = tier == 2 ? 8 : 4;
        while (x0 + group <= x1) {
          x0 = tier == 2 ? composite_opaque_avx2(row, x0, x1, rest, ca) : composite_opaque(row, x0, x1, rest, ca);
          if (x0 + group > x1) break;
          paint_tables(row, x0, x0 + group);
          x0 += group;
        }
        x0 = composite_opaque(row, x0, x1, rest, ca);
        break;
      }
      default:
        break;
    }
  }
#endif
  paint_tables(row, x0, x1);
}

void SpanPainter::paint_tables(std::uint8_t* row, std::int32_t x0, std::int32_t x1) {
  switch (bpp_) {
    case 8:
      for (std::int32_t x = x0; x < x1; ++x) row[x] = table_[0][row[x]];
      break;
    case 16:
      for (std::int32_t x = x0; x < x1; ++x) {
        std::uint8_t* p = row + 2 * x;
        const unsigned v = p[0] | (p[1] << 8);
        const unsigned out = (table_[2][(v >> 10) & 31] << 10) | (table_[1][(v >> 5) & 31] << 5) | table_[0][v & 31];
        p[0] = static_cast<std::uint8_t>(out);
        p[1] = static_cast<std::uint8_t>(out >> 8);
      }
      break;
    case 24:
      for (std::uint8_t *p = row + 3 * x0, *end = row + 3 * x1; p < end; p += 3) {
        p[0] = table_[0][p[0]];
        p[1] = table_[1][p[1]];
        p[2] = table_[2][p[2]];
      }
      break;
    case 32:
      for (std::uint8_t *p = row + 4 * x0, *end = row + 4 * x1; p < end; p += 4) {
        const unsigned da = p[3];
        if (!built_[da]) build_alpha_row(da);
        const std::uint8_t* t = alpha_rows_ + da * 768;
        p[0] = t[p[0]];
        p[1] = t[256 + p[1]];
        p[2] = t[512 + p[2]];
        p[3] = alpha_[da];
      }
      break;
    default:
      break;
  }
}

void paint_pixel(Plane& plane, std::int32_t x, std::int32_t y, std::uint32_t colour, unsigned weight) {
  std::uint8_t* p = pixel_address(plane, x, y);
  if (!p) return;
  const std::uint8_t* m = multiply_table();
  const unsigned a = weight & 255, rest = 255 - a;
  const unsigned r = (colour >> 16) & 255, g = (colour >> 8) & 255, b = colour & 255;
  switch (plane.bpp) {
    case 8:
      *p = static_cast<std::uint8_t>(m[rest << 8 | *p] + m[a << 8 | b]);
      break;
    case 16: {
      const unsigned v = p[0] | (p[1] << 8);
      const unsigned out = unsigned{field5(m[a << 8 | (r >> 3)] + m[rest << 8 | ((v >> 10) & 31)])} << 10 |
                           unsigned{field5(m[a << 8 | (g >> 3)] + m[rest << 8 | ((v >> 5) & 31)])} << 5 |
                           field5(m[a << 8 | (b >> 3)] + m[rest << 8 | (v & 31)]);
      p[0] = static_cast<std::uint8_t>(out);
      p[1] = static_cast<std::uint8_t>(out >> 8);
      break;
    }
    case 24:
      p[0] = static_cast<std::uint8_t>(m[a << 8 | b] + m[rest << 8 | p[0]]);
      p[1] = static_cast<std::uint8_t>(m[a << 8 | g] + m[rest << 8 | p[1]]);
      p[2] = static_cast<std::uint8_t>(m[a << 8 | r] + m[rest << 8 | p[2]]);
      break;
    case 32: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      v = composite32(v, colour & 0xFFFFFF, a);
      std::memcpy(p, &v, 4);
      break;
    }
    default:
      break;
  }
}

bool solid_fill(Plane& plane, Rect area, std::uint32_t value) {
  Rect a;
  if (!clip_area(plane, area.left, area.top, area.right, area.bottom, a)) return false;
  if (plane.bpp < 8) return true;
  const int bytes = plane.bpp / 8;
  const std::int32_t width = a.right - a.left;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytes);
  // Deeper rows are copied from one prepared row of the pixel (it stays in the first-level
  // cache, so the copy runs at write bandwidth like memset).
  std::uint8_t pixel[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                           static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  if (plane.bpp == 16) {
    const unsigned v16 = (((value >> 19) & 31) << 10) | (((value >> 11) & 31) << 5) | ((value >> 3) & 31);
    pixel[0] = static_cast<std::uint8_t>(v16);
    pixel[1] = static_cast<std::uint8_t>(v16 >> 8);
  }
  std::vector<std::uint8_t> pattern;
  if (bytes > 1) {
    pattern.resize(row_bytes);
    for (std::size_t i = 0; i < row_bytes; i += static_cast<std::size_t>(bytes)) std::memcpy(&pattern[i], pixel, static_cast<std::size_t>(bytes));
  }
  platform::run_rows(a.bottom - a.top, min_rows_for(static_cast<std::int64_t>(row_bytes)), [&](int first, int end) {
    for (int j = first; j < end; ++j) {
      std::uint8_t* p = plane.row(a.top + j) + std::int64_t{a.left} * bytes;
      if (bytes == 1)
        std::memset(p, pixel[0], row_bytes);
      else
        std::memcpy(p, pattern.data(), row_bytes);
    }
  });
  return true;
}

bool paint_fill(Plane& plane, Rect area, std::uint32_t colour) {
  Rect a;
  if (!clip_area(plane, area.left, area.top, area.right, area.bottom, a)) return false;
  if (plane.bpp < 8) return true;
  const std::int64_t row_bytes = std::int64_t{a.right - a.left} * (plane.bpp / 8);
  // 8-, 16- and 24-bit tables are shared read-only; a 32-bit painter fills its own per thread.
  const SpanPainter shared(plane, colour);
  platform::run_rows(a.bottom - a.top, min_rows_for(row_bytes), [&](int first, int end) {
    SpanPainter painter = plane.bpp == 32 ? SpanPainter(plane, colour) : shared;
    for (int j = first; j < end; ++j) painter.paint(plane.row(a.top + j), a.left, a.right);
  });
  return true;
}

std::uint32_t bi_gclear(vm::Args args) {
  Plane* p = plane(args.i(0));
  if (!p) return 0;
  Rect area{0, 0, p->width, p->height};
  if (args.u(1) != 0 && !vm::read_bytes(args.u(1), &area, sizeof area)) return 0;
  return solid_fill(*p, area, args.u(2)) ? 1 : 0;
}

std::uint32_t bi_gfill(vm::Args args) {
  Plane* p = plane(args.i(0));
  if (!p) return 0;
  const std::int64_t x = args.i(1), y = args.i(2);
  Rect a;
  if (!clip_area(*p, x, y, x + args.i(3), y + args.i(4), a)) return 0;
  return paint_fill(*p, a, args.u(5)) ? 1 : 0;
}

}  // namespace vorane::graphics
