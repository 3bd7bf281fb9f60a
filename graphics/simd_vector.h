// The blitter's vector rows, written once over a vector type (V128: SSE2, V256: AVX2) and
// included by each tier's file after its target pragma, so every function here is compiled
// for that tier alone (internal linkage: nothing is shared between tiers). Each row runs
// whole vectors and leaves the last pixels to ScalarRows; both give the same bytes.
//
// Arithmetic in 16-bit lanes: a byte moves as (d × (256 − W) + t × W) >> 8, whose largest
// sum 255 × 256 fits an unsigned 16-bit lane. 16-bit pixels are split into fields, widened
// by bit replication, moved, and cut back to their top bits.
//
// Requires, before inclusion: <immintrin.h>, graphics/blitter_pixels.h, and the vector type
// (V128 from vector_sse2.h or V256 from vector_avx2.h).

namespace vorane::graphics::detail {
namespace {

template <class V>
struct VectorRows : ScalarRows {
  using T = typename V::T;
  static constexpr int kBytes = V::kBytes;

  // (d × (256 − w) + t × w) >> 8 on the 16-bit lanes of widened bytes.
  static T mix16(T d, T t, T iw, T w) { return V::srli16(V::add16(V::mullo16(d, iw), V::mullo16(t, w)), 8); }
  // Every byte of d toward t with per-16-bit-lane weights (low and high halves).
  static T mix_bytes(T d, T t, T iw_lo, T w_lo, T iw_hi, T w_hi) {
    const T z = V::zero();
    const T lo = mix16(V::unpacklo8(d, z), V::unpacklo8(t, z), iw_lo, w_lo);
    const T hi = mix16(V::unpackhi8(d, z), V::unpackhi8(t, z), iw_hi, w_hi);
    return V::packus16(lo, hi);
  }

  // Byte runs: the 32-bit and 24-bit fades move every byte alike.
  static int fade_bytes(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, int bytes, int w) {
    const T iw = V::set1_16(256 - w), uw = V::set1_16(w);
    int i = 0;
    for (; i + kBytes <= bytes; i += kBytes) V::store(out + i, mix_bytes(V::load(a + i), V::load(b + i), iw, uw, iw, uw));
    return i;
  }
  // Toward a colour repeating every `period` bytes (4: 32-bit, 3: 24-bit).
  static int colour_fade_bytes(std::uint8_t* out, const std::uint8_t* a, int bytes, std::uint32_t colour, int period, int w) {
    alignas(64) std::uint8_t pattern[V::kBytes + 4];
    for (int k = 0; k < kBytes + 4; ++k) pattern[k] = static_cast<std::uint8_t>(colour >> (8 * (k % period)));
    const T iw = V::set1_16(256 - w), uw = V::set1_16(w);
    int i = 0;
    for (; i + kBytes <= bytes; i += kBytes)
      V::store(out + i, mix_bytes(V::load(a + i), V::load(pattern + i % period), iw, uw, iw, uw));
    return i;
  }

  // 32-bit pixels with per-pixel mask weights: W(m) = m + (m >> 7) per 32-bit lane,
  // repeated into the four 16-bit lanes of each pixel's widened bytes.
  static T masked_mix32(T d, T t, const std::uint8_t* m) {
    const T m32 = V::mask_to_32(m);
    return mix_pixels32(d, t, V::add32(m32, V::srli32(m32, 7)));
  }
  // 32-bit pixels of d toward t, each by its weight (0–256) in the matching 32-bit lane.
  static T mix_pixels32(T d, T t, T w32) {
    const T pair = V::or_(w32, V::slli32(w32, 16));
    const T w_lo = V::unpacklo32(pair, pair), w_hi = V::unpackhi32(pair, pair);
    const T full = V::set1_16(256);
    return mix_bytes(d, t, V::sub16(full, w_lo), w_lo, V::sub16(full, w_hi), w_hi);
  }

  static T widen5(T c) { return V::or_(V::slli16(c, 3), V::srli16(c, 2)); }
  static T widen6(T c) { return V::or_(V::slli16(c, 2), V::srli16(c, 4)); }

  // 16-bit pixels: fields of 5 bits (green: 6 in 5-6-5) at shifts 0, 5 and 10 (11).
  template <PixelFormat F>
  static T mix565555(T d, T t, T iw, T w) {
    constexpr bool k565 = F == PixelFormat::rgb565;
    const T five = V::set1_16(31), green_mask = V::set1_16(k565 ? 63 : 31);
    const T db = widen5(V::and_(d, five)), tb = widen5(V::and_(t, five));
    const T dg0 = V::and_(V::srli16(d, 5), green_mask), tg0 = V::and_(V::srli16(t, 5), green_mask);
    const T dg = k565 ? widen6(dg0) : widen5(dg0), tg = k565 ? widen6(tg0) : widen5(tg0);
    const T dr = widen5(V::and_(V::srli16(d, k565 ? 11 : 10), five)), tr = widen5(V::and_(V::srli16(t, k565 ? 11 : 10), five));
    const T b = V::srli16(mix16(db, tb, iw, w), 3);
    const T g = V::srli16(mix16(dg, tg, iw, w), k565 ? 2 : 3);
    const T r = V::srli16(mix16(dr, tr, iw, w), 3);
    return V::or_(b, V::or_(V::slli16(g, 5), V::slli16(r, k565 ? 11 : 10)));
  }

  template <PixelFormat F>
  static void fade(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, int n, int w) {
    if constexpr (F == PixelFormat::rgb32 || F == PixelFormat::rgb24) {
      // Every byte alike, so the runs may end inside a pixel; the rest byte by byte.
      const int bytes = n * bytes_per_pixel(F);
      for (int i = fade_bytes(out, a, b, bytes, w); i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>((a[i] * (256 - w) + b[i] * w) >> 8);
    } else {
      const T iw = V::set1_16(256 - w), uw = V::set1_16(w);
      int done = 0;
      for (; done + kBytes / 2 <= n; done += kBytes / 2)
        V::store(out + 2 * done, mix565555<F>(V::load(a + 2 * done), V::load(b + 2 * done), iw, uw));
      ScalarRows::fade<F>(out + 2 * done, a + 2 * done, b + 2 * done, n - done, w);
    }
  }

  template <PixelFormat F>
  static void colour_fade(std::uint8_t* out, const std::uint8_t* a, int n, std::uint32_t colour, int w) {
    int done = 0;
    if constexpr (F == PixelFormat::rgb32) {
      done = colour_fade_bytes(out, a, n * 4, colour, 4, w) / 4;
    } else if constexpr (F == PixelFormat::rgb24) {
      // Whole pixels only: the vector runs cover a multiple of three vectors' bytes.
      const int bytes = (n * 3) / (3 * kBytes) * (3 * kBytes);
      done = colour_fade_bytes(out, a, bytes, colour, 3, w) / 3;
    } else {
      const T iw = V::set1_16(256 - w), uw = V::set1_16(w), t = V::set1_16(static_cast<int>(colour & 0xFFFF));
      for (; done + kBytes / 2 <= n; done += kBytes / 2) V::store(out + 2 * done, mix565555<F>(V::load(a + 2 * done), t, iw, uw));
    }
    ScalarRows::colour_fade<F>(out + done * bytes_per_pixel(F), a + done * bytes_per_pixel(F), n - done, colour, w);
  }

  template <PixelFormat F>
  static void keyed_fade(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, int n, std::uint32_t key, int w) {
    int done = 0;
    if constexpr (F == PixelFormat::rgb32) {
      const T iw = V::set1_16(256 - w), uw = V::set1_16(w), colour = V::set1_32(0xFFFFFF), k = V::set1_32(key);
      for (; done + kBytes / 4 <= n; done += kBytes / 4) {
        const T d = V::load(a + 4 * done), s = V::load(b + 4 * done);
        const T keep = V::cmpeq32(V::and_(s, colour), k);
        V::store(out + 4 * done, V::select(keep, d, mix_bytes(d, s, iw, uw, iw, uw)));
      }
    } else if constexpr (F == PixelFormat::rgb565 || F == PixelFormat::rgb555) {
      const T iw = V::set1_16(256 - w), uw = V::set1_16(w), k = V::set1_16(static_cast<int>(key));
      const T colour = V::set1_16(F == PixelFormat::rgb555 ? 0x7FFF : 0xFFFF);
      for (; done + kBytes / 2 <= n; done += kBytes / 2) {
        const T d = V::load(a + 2 * done), s = V::load(b + 2 * done);
        const T keep = V::cmpeq16(V::and_(s, colour), k);
        V::store(out + 2 * done, V::select(keep, d, mix565555<F>(d, s, iw, uw)));
      }
    }
    ScalarRows::keyed_fade<F>(out + done * bytes_per_pixel(F), a + done * bytes_per_pixel(F), b + done * bytes_per_pixel(F), n - done, key, w);
  }

  template <PixelFormat F>
  static void masked_fade(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* m, int n) {
    int done = 0;
    if constexpr (F == PixelFormat::rgb32) {
      for (; done + kBytes / 4 <= n; done += kBytes / 4)
        V::store(out + 4 * done, masked_mix32(V::load(a + 4 * done), V::load(b + 4 * done), m + done));
    } else if constexpr (F == PixelFormat::rgb565 || F == PixelFormat::rgb555) {
      const T full = V::set1_16(256);
      for (; done + kBytes / 2 <= n; done += kBytes / 2) {
        const T m16 = V::mask_to_16(m + done);
        const T w = V::add16(m16, V::srli16(m16, 7));
        V::store(out + 2 * done, mix565555<F>(V::load(a + 2 * done), V::load(b + 2 * done), V::sub16(full, w), w));
      }
    }
    ScalarRows::masked_fade<F>(out + done * bytes_per_pixel(F), a + done * bytes_per_pixel(F), b + done * bytes_per_pixel(F), m + done, n - done);
  }

  template <PixelFormat F>
  static void masked_paint(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* m, int n, std::uint32_t colour) {
    int done = 0;
    if constexpr (F == PixelFormat::rgb32) {
      const T t = V::set1_32(colour);
      for (; done + kBytes / 4 <= n; done += kBytes / 4) V::store(out + 4 * done, masked_mix32(V::load(a + 4 * done), t, m + done));
    } else if constexpr (F == PixelFormat::rgb565 || F == PixelFormat::rgb555) {
      const T full = V::set1_16(256), t = V::set1_16(static_cast<int>(colour & 0xFFFF));
      for (; done + kBytes / 2 <= n; done += kBytes / 2) {
        const T m16 = V::mask_to_16(m + done);
        const T w = V::add16(m16, V::srli16(m16, 7));
        V::store(out + 2 * done, mix565555<F>(V::load(a + 2 * done), t, V::sub16(full, w), w));
      }
    }
    ScalarRows::masked_paint<F>(out + done * bytes_per_pixel(F), a + done * bytes_per_pixel(F), m + done, n - done, colour);
  }

  template <PixelFormat F>
  static void keyed_copy(std::uint8_t* out, const std::uint8_t* b, int n, std::uint32_t key) {
    int done = 0;
    if constexpr (F == PixelFormat::rgb32) {
      const T colour = V::set1_32(0xFFFFFF), k = V::set1_32(key);
      for (; done + kBytes / 4 <= n; done += kBytes / 4) {
        const T s = V::load(b + 4 * done);
        V::store(out + 4 * done, V::select(V::cmpeq32(V::and_(s, colour), k), V::load(out + 4 * done), s));
      }
    }
    ScalarRows::keyed_copy<F>(out + done * bytes_per_pixel(F), b + done * bytes_per_pixel(F), n - done, key);
  }
};

}  // namespace
}  // namespace vorane::graphics::detail
