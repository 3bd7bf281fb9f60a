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
// and the result is the formula's exactly. Vector runs (fill_runs.h) take the common cases
// (every 8-, 16- and 24-bit pixel; 32-bit pixels of alpha 255 or 0) with the same results.
// Rows run on the row workers in any split.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/fill_runs.h"
#include "graphics/graphics.h"
#include "graphics/state.h"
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

// Tiers the processor runs, found once.
const detail::FillRuns* const* runs_by_tier() {
  static const detail::FillRuns* const runs[] = {nullptr, detail::sse2_fill_runs(), detail::avx2_fill_runs(),
                                                 detail::avx512_fill_runs()};
  return runs;
}

// Per-thread space for the 32-bit painter's tables: 256 alphas × 3 channels × 256 bytes.
std::uint8_t* alpha_row_buffer() {
  static thread_local std::unique_ptr<std::uint8_t[]> buffer;
  if (!buffer) buffer = std::make_unique<std::uint8_t[]>(256 * 3 * 256);
  return buffer.get();
}

}  // namespace

namespace detail {

const FillRuns* fill_runs(SimdTier tier) { return runs_by_tier()[static_cast<int>(tier)]; }

SimdTier fill_tier() {
  std::atomic<int>& tier = state().fill_tier;
  int t = tier.load(std::memory_order_relaxed);
  if (t < 0) {
    int unset = -1;
    tier.compare_exchange_strong(unset, static_cast<int>(simd_tier()));
    t = tier.load(std::memory_order_relaxed);
  }
  return static_cast<SimdTier>(t);
}

void set_fill_tier(SimdTier tier) { state().fill_tier.store(static_cast<int>(std::min(tier, processor_tier()))); }

}  // namespace detail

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
  // The colour's share of each byte (M[A][c], M[rest][0] being 0) as the vector runs add it.
  static_assert(sizeof shares_ == detail::kFillAddBytes);
  if (bpp_ == 8 || bpp_ == 24)
    for (int i = 0; i < detail::kFillAddBytes; ++i) shares_[i] = table_[bpp_ == 8 ? 0 : i % 3][0];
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
  // Vector accesses that straddle cache lines cost about twice as much, and pixel memory need
  // not start on one: a head of whole pixels brings the body to a 64-byte boundary.
  const int step = bpp_ / 8;
  if (step >= 1 && step <= 4 && x1 - x0 > 64) {
    const auto misalign = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(row + std::ptrdiff_t{x0} * step) % 64);
    // 3·43 = 1 modulo 64, so a head of whole 24-bit pixels always exists.
    const unsigned head = misalign == 0 ? 0
                          : step == 3   ? (64 - misalign) * 43 % 64
                          : misalign % static_cast<unsigned>(step) == 0 ? (64 - misalign) / static_cast<unsigned>(step)
                                                                       : 0;
    paint_runs(row, x0, x0 + static_cast<std::int32_t>(head));
    x0 += static_cast<std::int32_t>(head);
  }
  paint_runs(row, x0, x1);
}

void SpanPainter::paint_runs(std::uint8_t* row, std::int32_t x0, std::int32_t x1) {
  if (x1 <= x0) return;
  const unsigned rest = 255 - a_;
  // 16 bits: the colour's share of each field (M[A][c >> 3]); 32 bits: c·A per channel, and
  // what a pixel of alpha 0 becomes.
  const std::uint16_t fields[3] = {table_[0][0], table_[1][0], table_[2][0]};
  const std::uint16_t ca[3] = {static_cast<std::uint16_t>((rgb_ & 255) * a_), static_cast<std::uint16_t>(((rgb_ >> 8) & 255) * a_),
                               static_cast<std::uint16_t>((rgb_ >> 16) * a_)};
  const std::uint32_t from_transparent = a_ == 0 ? 0 : a_ << 24 | rgb_;
  for (int t = static_cast<int>(detail::fill_tier()); t > 0 && x0 < x1; --t) {
    const detail::FillRuns* runs = detail::fill_runs(static_cast<SimdTier>(t));
    if (!runs) continue;
    const auto left = static_cast<std::size_t>(x1 - x0);
    switch (bpp_) {
      case 8: case 24: {
        const std::size_t step = static_cast<std::size_t>(bpp_ / 8);
        x0 += static_cast<std::int32_t>(runs->blend_bytes(row + x0 * step, left * step, rest, shares_) / step);
        break;
      }
      case 16:
        x0 += static_cast<std::int32_t>(runs->blend_555(row + 2 * x0, left, rest, fields));
        break;
      case 32:
        // Runs of opaque or of transparent pixels; a group holding other alphas goes through
        // the tables.
        while (x1 - x0 >= runs->group) {
          std::uint8_t* p = row + 4 * x0;
          const auto n = static_cast<std::size_t>(x1 - x0);
          std::size_t done = runs->composite_opaque(p, n, rest, ca);
          if (done == 0) done = runs->fill_transparent(p, n, from_transparent);
          if (done == 0) {
            paint_tables(row, x0, x0 + runs->group);
            done = static_cast<std::size_t>(runs->group);
          }
          x0 += static_cast<std::int32_t>(done);
        }
        break;
      default:
        return;
    }
  }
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
    // Image rows lie bottom-up: the last row first walks memory forward, as the prefetcher likes.
    for (int j = end - 1; j >= first; --j) {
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
    for (int j = end - 1; j >= first; --j) painter.paint(plane.row(a.top + j), a.left, a.right);  // memory order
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
