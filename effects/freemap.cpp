// freemap and rotate: a source rectangle mapped onto a quadrilateral by nearest pixel. Two
// edge walks (P0 → P1 on the left, P3 → P2 on the right) give one scan line per step of the
// longer walk; each scan line is a Bresenham line between the walks' points, and integer
// errors advance the source row per scan line and the source column per pixel. Writes land
// anywhere inside the destination plane (its size, not its clip rectangle); pixels outside it
// are skipped arithmetically, so the work is the scan lines plus the pixels drawn.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "effects/effects.h"
#include "graphics/kernels.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace vorane::effects {
namespace {

constexpr std::int64_t kPointLimit = 32767;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {  // b > 0
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }
int sign(std::int64_t v) { return (v > 0) - (v < 0); }

// One edge walk: c + d unit steps from (x, y) to (x', y'), each moving one axis only.
struct EdgeWalk {
  std::int64_t x, y, c, d, e;
  int sx, sy;
  bool steep;  // c < d: the error counts x moves

  EdgeWalk(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1)
      : x(x0), y(y0), c(std::abs(x1 - x0)), d(std::abs(y1 - y0)), e(0), sx(sign(x1 - x0)), sy(sign(y1 - y0)),
        steep(c < d) {
    e = steep ? -d : -c;
  }
  std::int64_t length() const { return c + d; }
  void step() {
    if (steep) {
      e += 2 * c;
      if (e < 0) y += sy;
      else x += sx, e -= 2 * (c + d);
    } else {
      e += 2 * d;
      if (e < 0) x += sx;
      else y += sy, e -= 2 * (c + d);
    }
  }
};

struct ScanJob {
  Plane& destination;
  const graphics::detail::SourcePixels& pixels;
  std::int64_t source_left, source_width;
  Key key;
  std::int64_t band_top, band_bottom;  // the destination rows this walk may write
};

// The scan line from (x0, y0) to (x1, y1) reading source row `row`. Pixel p (0..m) lies at
// major = start + p and minor = start + k(p), k(p) = ⌊(2ap + m) / 2m⌋ (error from −m, +2a
// per pixel, a minor step at ≥ 0); its source column is left + ⌈(w − 1)(2p − 1) / 2m⌉ (from 0).
template <int B>
void draw_scan_line(const ScanJob& job, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                    const std::uint8_t* row) {
  const std::int64_t dx = x1 - x0, dy = y1 - y0;
  const bool x_major = std::abs(dx) >= std::abs(dy);
  const std::int64_t m = std::max(std::abs(dx), std::abs(dy));
  const std::int64_t a = std::min(std::abs(dx), std::abs(dy));
  const int smaj = x_major ? sign(dx) : sign(dy), smin = x_major ? sign(dy) : sign(dx);
  const std::int64_t maj0 = x_major ? x0 : y0, min0 = x_major ? y0 : x0;
  // The writable span of each axis: [first, last].
  const std::int64_t maj_first = x_major ? 0 : job.band_top;
  const std::int64_t maj_last = x_major ? job.destination.width - 1 : job.band_bottom - 1;
  const std::int64_t min_first = x_major ? job.band_top : 0;
  const std::int64_t min_last = x_major ? job.band_bottom - 1 : job.destination.width - 1;
  std::int64_t lo = 0, hi = m;
  // Major axis inside its span.
  if (smaj > 0) lo = std::max(lo, maj_first - maj0), hi = std::min(hi, maj_last - maj0);
  else if (smaj < 0) lo = std::max(lo, maj0 - maj_last), hi = std::min(hi, maj0 - maj_first);
  else if (maj0 < maj_first || maj0 > maj_last) return;
  // Minor axis: k(p) within [klo, khi].
  std::int64_t klo, khi;
  if (smin >= 0) klo = min_first - min0, khi = min_last - min0;
  else klo = min0 - min_last, khi = min0 - min_first;
  if (smin == 0 || a == 0) {
    if (klo > 0 || khi < 0) return;
  } else {
    lo = std::max(lo, ceil_div(2 * m * klo - m, 2 * a));
    hi = std::min(hi, floor_div(2 * m * (khi + 1) - m - 1, 2 * a));
  }
  if (lo > hi) return;
  const std::int64_t w1 = job.source_width - 1;
  // The state at pixel lo.
  std::int64_t k = m ? floor_div(2 * a * lo + m, 2 * m) : 0;
  std::int64_t e = -m + 2 * a * lo - 2 * m * k;
  std::int64_t column = (lo == 0 || m == 0) ? 0 : std::max<std::int64_t>(0, ceil_div(w1 * (2 * lo - 1), 2 * m));
  std::int64_t j = -w1 + 2 * w1 * lo - 2 * m * column;
  std::int64_t major = maj0 + smaj * lo, minor = min0 + smin * k;
  const std::int64_t column_step = m ? 2 * w1 : 0;
  row += job.source_left * B;
  for (std::int64_t p = lo; p <= hi; ++p) {
    const std::int64_t x = x_major ? major : minor, y = x_major ? minor : major;
    const std::uint8_t* s = row + column * B;
    if (!keyed(job.key, s, B)) std::memcpy(job.destination.row(static_cast<std::int32_t>(y)) + x * B, s, B);
    major += smaj;
    e += 2 * a;
    if (e >= 0) minor += smin, e -= 2 * m;
    j += column_step;
    while (j > 0) ++column, j -= 2 * m;
  }
}

// The scan lines of the quad for one band; false when a scan line's source row leaves the
// source plane (those before it stay drawn).
template <int B>
bool walk(const ScanJob& job, const Quad& quad, const Rect& source_rect, std::int64_t h, std::int32_t source_height) {
  EdgeWalk left(quad.x[0], quad.y[0], quad.x[1], quad.y[1]);
  EdgeWalk right(quad.x[3], quad.y[3], quad.x[2], quad.y[2]);
  const std::int64_t n = std::max(left.length(), right.length()), s = std::min(left.length(), right.length());
  const bool equal = left.length() == right.length();
  EdgeWalk& shorter = left.length() < right.length() ? left : right;
  EdgeWalk& longer = left.length() < right.length() ? right : left;
  std::int64_t f = -n, r = 1 - h, row = source_rect.top;
  const std::int64_t row_step = n ? 2 * h - 2 : 0;
  for (std::int64_t k = 0; k <= n; ++k) {
    if (row < 0 || row >= source_height) return false;
    draw_scan_line<B>(job, left.x, left.y, right.x, right.y, job.pixels.row(static_cast<std::int32_t>(row)));
    f += 2 * s;
    if (equal) {
      left.step(), right.step();
    } else {
      if (f >= 0) shorter.step(), f -= 2 * n;
      longer.step();
    }
    r += row_step;
    while (r > 0) ++row, r -= 2 * n;
  }
  return true;
}

bool points_in_range(const Quad& q) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(q.x[i]) > kPointLimit || std::abs(q.y[i]) > kPointLimit) return false;
  return true;
}

}  // namespace

bool freemap(Plane& destination, const Quad& quad, const Plane& source, const Rect& source_rect, const Key& key) {
  if (destination.bpp != source.bpp) return false;
  const std::int64_t w = std::int64_t{source_rect.right} - source_rect.left;
  const std::int64_t h = std::int64_t{source_rect.bottom} - source_rect.top;
  if (w < 1 || h < 1) return false;
  // A rectangle whose columns leave the source plane would read outside its rows.
  if (source_rect.left < 0 || source_rect.right > source.width) return false;
  // Points this far out could make a scan line billions of pixels long.
  if (!points_in_range(quad)) return false;
  const graphics::detail::SourcePixels pixels(source, destination);
  // Bands of destination rows on the row workers: each walks every scan line and writes only
  // its own rows, so later scan lines overwrite earlier ones as on one thread.
  std::atomic<bool> stopped{false};
  platform::run_rows(destination.height, 64, [&](int first, int end) {
    const ScanJob job{destination, pixels, source_rect.left, w, key, first, end};
    bool ok = true;
    switch (destination.bpp) {
      case 8: ok = walk<1>(job, quad, source_rect, h, source.height); break;
      case 16: ok = walk<2>(job, quad, source_rect, h, source.height); break;
      case 24: ok = walk<3>(job, quad, source_rect, h, source.height); break;
      default: ok = walk<4>(job, quad, source_rect, h, source.height); break;
    }
    if (!ok) stopped.store(true, std::memory_order_relaxed);
  });
  return !stopped.load();
}

Quad rotated_quad(const Rect& rect, std::int32_t angle) {
  const std::int64_t l = rect.left, t = rect.top, r = std::int64_t{rect.right} - 1, b = std::int64_t{rect.bottom} - 1;
  const std::int64_t cx = (l + r) / 2, cy = (t + b) / 2;
  const std::int64_t s = runtime::sine(angle), c = runtime::cosine(angle);
  auto turn = [&](std::int64_t x, std::int64_t y, std::int64_t& ox, std::int64_t& oy) {
    const std::int64_t u = x - cx, v = y - cy;
    ox = cx + ((u * c - v * s) >> 16);
    oy = cy + ((u * s + v * c) >> 16);
  };
  Quad q;
  turn(l, t, q.x[0], q.y[0]);
  turn(l, b, q.x[1], q.y[1]);
  q.x[2] = l + r - q.x[0], q.y[2] = t + b - q.y[0];
  q.x[3] = l + r - q.x[1], q.y[3] = t + b - q.y[1];
  return q;
}

std::uint32_t bi_freemap(vm::Args args) {
  Plane* destination = filter_plane(args.i(0));
  const Plane* source = filter_plane(args.i(2));
  if (!destination || !source) return 0;
  Quad quad;
  if (const std::uint32_t address = args.u(1)) {
    std::int32_t points[8];
    if (!vm::read_bytes(address, points, sizeof points)) return 0;
    for (int i = 0; i < 4; ++i) quad.x[i] = points[2 * i], quad.y[i] = points[2 * i + 1];
  } else {
    const std::int64_t w = destination->width - 1, h = destination->height - 1;
    quad = {{0, 0, w, w}, {0, h, h, 0}};
  }
  Rect source_rect;
  if (!read_rect(args.u(3), *source, source_rect)) return 0;
  return freemap(*destination, quad, *source, source_rect, make_key(args.i(4), source->bpp)) ? 1 : 0;
}

std::uint32_t bi_rotate(vm::Args args) {
  Plane* destination = filter_plane(args.i(0));
  const Plane* source = filter_plane(args.i(2));
  if (!destination || !source) return 0;
  Rect destination_rect, source_rect;
  if (!read_rect(args.u(1), *destination, destination_rect) || !read_rect(args.u(3), *source, source_rect)) return 0;
  return freemap(*destination, rotated_quad(destination_rect, args.i(4)), *source, source_rect,
                 make_key(args.i(5), source->bpp))
             ? 1
             : 0;
}

}  // namespace vorane::effects
