// The scaled blit: nearest-pixel scaling of a source rectangle into a destination rectangle,
// with mirroring (right < left) and flipping (bottom < top), clipped to the source plane (and
// mask plane) and the destination's clip rectangle. Steps are unsigned 32.32 fixed point
// (source extent << 32) / destination extent; all clipping arithmetic is 128-bit, so rectangles
// with INT_MIN/INT_MAX edges and scales of any size stay exact. Every sampled position is
// checked against the source bounds before a row runs, so no read leaves either plane.
#include <algorithm>
#include <vector>

#include "graphics/kernels.h"
#include "platform/platform.h"

namespace vorane::graphics {
namespace {

using detail::drawable_depth;
using detail::normalise;
using detail::Span;

using i128 = __int128;
using u128 = unsigned __int128;


// One axis: source span s, destination span d, bounds b (source) and c (destination clip).
// On success d is the drawn span and positions[k] (k = 0.. from the end of d that meets s.lo:
// its low end, or its high end when reversed) the source coordinate each destination cell reads.
bool clip_axis(Span s, Span& d, Span b, Span c, bool reversed, std::vector<std::int64_t>& positions) {
  if (s.hi <= b.lo || s.lo >= b.hi) return false;  // nothing of the source inside its bounds
  const std::int64_t hs = s.hi - s.lo, hd = d.hi - d.lo;
  const u128 step = (static_cast<u128>(hs) << 32) / static_cast<u128>(hd);
  const u128 step_fraction = step & 0xFFFFFFFFu;
  u128 fraction = 0;
  if (s.lo < b.lo) {
    // Destination cells whose source lies before the bounds.
    const std::int64_t n = static_cast<std::int64_t>(static_cast<i128>(b.lo - s.lo) * hd / hs);
    (reversed ? d.hi : d.lo) -= reversed ? n : -n;
    s.lo = b.lo;
    fraction = (static_cast<u128>(n) * step_fraction) & 0xFFFFFFFFu;
  }
  if (s.hi > b.hi) {
    const std::int64_t n = static_cast<std::int64_t>(static_cast<i128>(s.hi - b.hi) * hd / hs);
    (reversed ? d.lo : d.hi) += reversed ? n : -n;
  }
  // The destination edge that meets s.lo advances the source start; the far edge only trims.
  const std::int64_t near_cut = reversed ? d.hi - c.hi : c.lo - d.lo;
  if (near_cut > 0) {
    const u128 t = static_cast<u128>(near_cut) * step + fraction;
    const u128 whole = t >> 32;
    if (whole >= static_cast<u128>(b.hi - s.lo)) return false;  // starts past the bounds
    s.lo += static_cast<std::int64_t>(whole);
    fraction = t & 0xFFFFFFFFu;
    (reversed ? d.hi : d.lo) = reversed ? c.hi : c.lo;
  }
  if (d.lo < c.lo) d.lo = c.lo;
  if (d.hi > c.hi) d.hi = c.hi;
  if (d.hi <= d.lo) return false;
  const std::int64_t count = d.hi - d.lo;
  positions.clear();
  positions.reserve(static_cast<std::size_t>(count));
  const u128 limit = static_cast<u128>(b.hi - s.lo);
  if (step == (static_cast<u128>(1) << 32)) {
    // Scale 1 (every copy): one source cell per destination cell.
    const std::int64_t first = s.lo + static_cast<std::int64_t>(fraction >> 32);
    const std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(limit - (fraction >> 32)));
    for (std::int64_t k = 0; k < n; ++k) positions.push_back(first + k);
  } else {
    u128 position = fraction;  // fraction + k × step, stepped rather than multiplied
    for (std::int64_t k = 0; k < count; ++k, position += step) {
      const u128 offset = position >> 32;
      if (offset >= limit) break;  // rounding reached the bounds: trim
      positions.push_back(s.lo + static_cast<std::int64_t>(offset));
    }
  }
  if (positions.empty()) return false;
  const auto drawn = static_cast<std::int64_t>(positions.size());
  if (reversed) d.lo = d.hi - drawn;
  else d.hi = d.lo + drawn;
  return true;
}


bool scaled_blit_with(Plane& destination, const Rect* destination_rect, const Plane& source, const Rect* source_rect,
                      const Plane* mask, const BlendRecord& blend, bool same_size, std::span<const Rect> pieces) {
  if (!drawable_depth(destination.bpp) || !drawable_depth(source.bpp)) return false;
  NormalisedBlend normalised;
  if (!normalise_blend(blend, normalised)) return false;

  bool mirror = false, flip = false;
  const Rect dr = destination_rect ? *destination_rect : Rect{0, 0, destination.width, destination.height};
  const Rect sr = source_rect ? *source_rect : Rect{0, 0, source.width, source.height};
  Span dx = normalise(dr.left, dr.right, mirror), dy = normalise(dr.top, dr.bottom, flip);
  Span sx = normalise(sr.left, sr.right, mirror), sy = normalise(sr.top, sr.bottom, flip);
  if (dx.hi == dx.lo || dy.hi == dy.lo || sx.hi == sx.lo || sy.hi == sy.lo) return false;

  Span bx{0, source.width}, by{0, source.height};
  if (mask) {
    // The mask is read one byte per pixel whatever its depth: keep within its rows.
    bx.hi = std::min<std::int64_t>({bx.hi, mask->width, mask->pitch});
    by.hi = std::min<std::int64_t>(by.hi, mask->height);
    if (bx.hi <= 0 || by.hi <= 0) return false;
  }
  const Rect clip = destination.clip();
  // The tables live on per thread: a blit of a small sprite allocates nothing.
  thread_local std::vector<std::int64_t> columns, rows;
  if (!clip_axis(sy, dy, by, {clip.top, clip.bottom}, flip, rows)) return false;
  if (!clip_axis(sx, dx, bx, {clip.left, clip.right}, mirror, columns)) return false;

  const int pair = format_pair(source.bpp, destination.bpp);
  const int mode = normalised.record.mode;
  const bool masked = mask && normalised.maskable;
  const detail::ScaledKernel kernel = same_size ? detail::same_size_kernel(mode, pair, masked, mmx())
                                      : masked  ? detail::scaled_mask_kernel(mode, pair)
                                                : detail::scaled_kernel(mode, pair);
  if (!kernel) return true;  // an empty entry draws nothing and succeeds

  detail::BlendContext ctx;
  if (!detail::make_context(normalised, source, destination, ctx)) return false;
  detail::SourcePixels pixels(source, destination);
  thread_local std::vector<std::ptrdiff_t> column_offsets, row_offsets, mask_columns, mask_rows;
  column_offsets.resize(columns.size());
  row_offsets.resize(rows.size());
  const int sbytes = source.bpp / 8, dbytes = destination.bpp / 8;
  for (std::size_t i = 0; i < columns.size(); ++i) column_offsets[i] = columns[i] * sbytes;
  for (std::size_t j = 0; j < rows.size(); ++j) row_offsets[j] = pixels.row(static_cast<std::int32_t>(rows[j])) - pixels.bits();

  detail::ScaledJob job;
  job.width = static_cast<int>(columns.size());
  job.height = static_cast<int>(rows.size());
  // The destination cell that meets the source start: top-left, right end under mirror,
  // bottom row under flip; steps walk away from it.
  const std::int32_t x0 = static_cast<std::int32_t>(mirror ? dx.hi - 1 : dx.lo);
  const std::int32_t y0 = static_cast<std::int32_t>(flip ? dy.hi - 1 : dy.lo);
  job.dst = destination.row(y0) + static_cast<std::ptrdiff_t>(x0) * dbytes;
  job.dst_step = mirror ? -dbytes : dbytes;
  job.dst_row_step = flip ? destination.pitch : -destination.pitch;
  job.src = pixels.bits();
  job.src_row_bytes = source.pitch;
  job.columns = column_offsets.data();
  job.rows = row_offsets.data();
  job.ctx = &ctx;
  std::vector<std::uint8_t> mask_copy;
  if (masked) {
    mask_columns.assign(columns.begin(), columns.end());
    mask_rows.resize(rows.size());
    const std::uint8_t* mask_bits = mask->bits;
    if (mask->bits == destination.bits) {
      mask_copy.assign(mask->bits, mask->bits + static_cast<std::size_t>(mask->pitch) * mask->height);
      mask_bits = mask_copy.data();
    }
    for (std::size_t j = 0; j < rows.size(); ++j)
      mask_rows[j] = static_cast<std::ptrdiff_t>(mask->height - 1 - rows[j]) * mask->pitch;
    job.mask = mask_bits;
    job.mask_columns = mask_columns.data();
    job.mask_rows = mask_rows.data();
    if (same_size) job.mask_row_step = -mask->pitch;
  }
  if (same_size) job.src_row_step = -source.pitch;
  if (job.dst_row_step < 0) {
    // Walk the rows in ascending addresses, which the prefetchers follow best: planes are
    // stored bottom-up, so an unflipped draw would walk them backwards.
    job.dst += static_cast<std::ptrdiff_t>(job.height - 1) * job.dst_row_step;
    job.dst_row_step = -job.dst_row_step;
    job.src_row_step = -job.src_row_step;
    job.mask_row_step = -job.mask_row_step;
    std::reverse(row_offsets.begin(), row_offsets.end());
    std::reverse(mask_rows.begin(), mask_rows.end());
  }
  job.unit_columns = !mirror;
  for (std::size_t i = 1; i < columns.size() && job.unit_columns; ++i) job.unit_columns = columns[i] == columns[i - 1] + 1;
  auto run = [&](const detail::ScaledJob& part) {
    platform::run_rows(part.height, detail::kernel_min_rows(part.width), [&](int first, int end) { kernel(part, first, end); });
  };
  if (pieces.empty()) {
    run(job);
    return true;
  }
  // Pieces of the same draw: the job walks image rows from the bottom of the drawn area up
  // (rows[j] is image row dy.hi − 1 − j) and columns from the end that meets the source start,
  // so a piece is a window into the same tables.
  for (const Rect& piece : pieces) {
    const std::int64_t l = std::max<std::int64_t>(piece.left, dx.lo), r = std::min<std::int64_t>(piece.right, dx.hi);
    const std::int64_t t = std::max<std::int64_t>(piece.top, dy.lo), b = std::min<std::int64_t>(piece.bottom, dy.hi);
    if (l >= r || t >= b) continue;
    detail::ScaledJob part = job;
    const std::int64_t column = mirror ? dx.hi - r : l - dx.lo, row = dy.hi - b;
    part.dst = destination.row(static_cast<std::int32_t>(b - 1)) + static_cast<std::ptrdiff_t>(mirror ? r - 1 : l) * dbytes;
    part.columns += column;
    part.rows += row;
    if (masked) {
      part.mask_columns += column;
      part.mask_rows += row;
    }
    part.width = static_cast<int>(r - l);
    part.height = static_cast<int>(b - t);
    run(part);
  }
  return true;
}

}  // namespace

bool scaled_blit(Plane& destination, const Rect* destination_rect, const Plane& source, const Rect* source_rect,
                 const Plane* mask, const BlendRecord& blend, std::span<const Rect> pieces) {
  return scaled_blit_with(destination, destination_rect, source, source_rect, mask, blend, false, pieces);
}

namespace detail {
bool scaled_blit_same_size(Plane& destination, const Rect& destination_rect, const Plane& source, const Rect& source_rect,
                           const Plane* mask, const BlendRecord& blend, std::span<const Rect> pieces) {
  return scaled_blit_with(destination, &destination_rect, source, &source_rect, mask, blend, true, pieces);
}
}  // namespace detail

}  // namespace vorane::graphics
