// The rotated and filtered rotated blits (gblit, gblita): the destination rectangle's content
// turned by an angle (2048 units per turn, low 11 bits) about its centre, drawn into the
// rotated bounding box clipped to the destination's clip rectangle. Each box pixel walks back
// into the source by 16.16 steps from the start position at the box's first pixel (clipped or
// not, so pieces of a draw equal the whole); only positions inside the source
// rectangle clipped to the source plane (and mask plane) are drawn, so no read leaves either
// plane. Start positions are computed in 128-bit arithmetic; a geometry whose positions would
// leave 62 bits (sources of billions of pixels onto wide planes) draws nothing.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "graphics/kernels.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace vorane::graphics {
namespace {

using detail::drawable_depth;
using detail::normalise;
using detail::Span;

using i128 = __int128;



i128 magnitude(i128 v) { return v < 0 ? -v : v; }

}  // namespace

bool rotated_blit(Plane& destination, const Rect* destination_rect, const Plane& source, const Rect* source_rect,
                  const Plane* mask, const BlendRecord& blend, std::int32_t angle, bool filtered,
                  std::span<const Rect> pieces) {
  if (!drawable_depth(destination.bpp) || !drawable_depth(source.bpp)) return false;
  NormalisedBlend normalised;
  if (!normalise_blend(blend, normalised)) return false;
  bool mirror = false, flip = false;
  const Rect dr = destination_rect ? *destination_rect : Rect{0, 0, destination.width, destination.height};
  const Rect sr = source_rect ? *source_rect : Rect{0, 0, source.width, source.height};
  const Span dx = normalise(dr.left, dr.right, mirror), dy = normalise(dr.top, dr.bottom, flip);
  const Span sx = normalise(sr.left, sr.right, mirror), sy = normalise(sr.top, sr.bottom, flip);
  const std::int64_t dw = dx.hi - dx.lo, dh = dy.hi - dy.lo, sw = sx.hi - sx.lo, sh = sy.hi - sy.lo;
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return false;

  std::int64_t bound_w = source.width, bound_h = source.height;
  if (mask) {
    // The mask is read one byte per pixel whatever its depth: keep within its rows.
    bound_w = std::min<std::int64_t>({bound_w, mask->width, mask->pitch});
    bound_h = std::min<std::int64_t>(bound_h, mask->height);
  }

  // Only the low 11 bits of the angle count; unsigned so that any angle negates safely.
  const std::uint32_t e = mirror == flip ? static_cast<std::uint32_t>(angle) : 0u - static_cast<std::uint32_t>(angle);
  const std::int64_t sin = runtime::sine(static_cast<std::int32_t>(e & 2047));
  const std::int64_t cos = runtime::sine(static_cast<std::int32_t>((e + 512) & 2047));
  const std::int64_t box_h = static_cast<std::int64_t>((magnitude(static_cast<i128>(cos) * dh) + magnitude(static_cast<i128>(dw) * sin) + 0x8000) >> 16);
  const std::int64_t box_w = static_cast<std::int64_t>((magnitude(static_cast<i128>(dw) * cos) + magnitude(static_cast<i128>(dh) * sin) + 0x8000) >> 16);
  const std::int64_t box_top = dy.lo + dh / 2 - box_h / 2, box_left = dx.lo + dw / 2 - box_w / 2;

  const Rect clip = destination.clip();
  const std::int64_t top = std::max<std::int64_t>(box_top, clip.top), bottom = std::min<std::int64_t>(box_top + box_h, clip.bottom);
  const std::int64_t left = std::max<std::int64_t>(box_left, clip.left), right = std::min<std::int64_t>(box_left + box_w, clip.right);
  if (bottom <= top || right <= left) return false;
  const Rect sample{static_cast<std::int32_t>(std::clamp<std::int64_t>(sx.lo, 0, bound_w)),
                    static_cast<std::int32_t>(std::clamp<std::int64_t>(sy.lo, 0, bound_h)),
                    static_cast<std::int32_t>(std::clamp<std::int64_t>(sx.hi, 0, bound_w)),
                    static_cast<std::int32_t>(std::clamp<std::int64_t>(sy.hi, 0, bound_h))};
  if (sample.right <= sample.left || sample.bottom <= sample.top) return false;

  // The start position at the box's first pixel: its offset from the box centre, counted from
  // the right edge under mirror and from the bottom edge under flip.
  const i128 x0 = mirror ? (box_w - 1) - box_w / 2 : -(box_w / 2);
  const i128 y0 = flip ? (box_h - 1) - box_h / 2 : -(box_h / 2);
  const i128 u_box = (x0 * cos - y0 * sin) * sw / dw + (static_cast<i128>(sx.lo + sw / 2) << 16) + (sw & 1 ? 0x8000 : 0);
  const i128 v_box = (y0 * cos + x0 * sin) * sh / dh + (static_cast<i128>(sy.lo + sh / 2) << 16) + (sh & 1 ? 0x8000 : 0);
  i128 du = static_cast<i128>(cos) * sw / dw, dv = static_cast<i128>(sin) * sh / dh;
  i128 du_row = static_cast<i128>(-sin) * sw / dw, dv_row = static_cast<i128>(cos) * sh / dh;
  if (mirror) du = -du, dv = -dv;
  if (flip) du_row = -du_row, dv_row = -dv_row;
  // The first drawn pixel steps on from there, so a clipped draw samples exactly where the
  // whole draw does: a sprite repainted piece by piece shows no seams. (Started afresh at the
  // clipped corner, the truncated steps would land a little elsewhere.)
  auto start_u = [&](std::int64_t x, std::int64_t y) { return u_box + (x - box_left) * du + (y - box_top) * du_row; };
  auto start_v = [&](std::int64_t x, std::int64_t y) { return v_box + (x - box_left) * dv + (y - box_top) * dv_row; };
  const i128 u0 = start_u(left, top), v0 = start_v(left, top);

  const std::int64_t width = right - left, height = bottom - top;
  const i128 reach = magnitude(u0) + magnitude(v0) + (magnitude(du) + magnitude(dv)) * width +
                     (magnitude(du_row) + magnitude(dv_row)) * height;
  if (reach >= (static_cast<i128>(1) << 62)) return true;

  const int pair = format_pair(source.bpp, destination.bpp);
  const int mode = normalised.record.mode;
  const bool masked = mask && normalised.maskable;
  const detail::RotatedKernel kernel =
      masked ? detail::rotated_mask_kernel(mode, pair) : detail::rotated_kernel(mode, pair, filtered);
  if (!kernel) return true;
  detail::BlendContext ctx;
  if (!detail::make_context(normalised, source, destination, ctx)) return false;
  detail::SourcePixels pixels(source, destination);
  std::vector<std::uint8_t> mask_copy;

  detail::RotatedJob job;
  job.dst_bytes = destination.bpp / 8;
  job.dst = destination.row(static_cast<std::int32_t>(top)) + static_cast<std::ptrdiff_t>(left) * job.dst_bytes;
  job.dst_row_step = -destination.pitch;
  job.width = static_cast<int>(width);
  job.height = static_cast<int>(height);
  job.src = pixels.bits();
  job.src_height = source.height;
  job.src_pitch = source.pitch;
  job.sample = sample;
  job.u0 = static_cast<std::int64_t>(u0), job.v0 = static_cast<std::int64_t>(v0);
  job.du = static_cast<std::int64_t>(du), job.dv = static_cast<std::int64_t>(dv);
  job.du_row = static_cast<std::int64_t>(du_row), job.dv_row = static_cast<std::int64_t>(dv_row);
  job.ctx = &ctx;
  if (masked) {
    job.mask = mask->bits;
    if (mask->bits == destination.bits) {
      mask_copy.assign(mask->bits, mask->bits + static_cast<std::size_t>(mask->pitch) * mask->height);
      job.mask = mask_copy.data();
    }
    job.mask_height = mask->height;
    job.mask_pitch = mask->pitch;
  }
  auto run = [&](const detail::RotatedJob& part) {
    platform::run_rows(part.height, detail::kernel_min_rows(part.width), [&](int first, int end) { kernel(part, first, end); });
  };
  if (pieces.empty()) {
    run(job);
    return true;
  }
  // Pieces of the same draw: each starts where the whole draw's steps reach its corner.
  for (const Rect& piece : pieces) {
    const std::int64_t l = std::max<std::int64_t>(piece.left, left), r = std::min<std::int64_t>(piece.right, right);
    const std::int64_t t = std::max<std::int64_t>(piece.top, top), b = std::min<std::int64_t>(piece.bottom, bottom);
    if (l >= r || t >= b) continue;
    detail::RotatedJob part = job;
    part.dst = destination.row(static_cast<std::int32_t>(t)) + static_cast<std::ptrdiff_t>(l) * job.dst_bytes;
    part.width = static_cast<int>(r - l);
    part.height = static_cast<int>(b - t);
    part.u0 = static_cast<std::int64_t>(start_u(l, t));
    part.v0 = static_cast<std::int64_t>(start_v(l, t));
    run(part);
  }
  return true;
}

namespace {

// gblit / gblita: destination slot, destination rectangle, source slot, source rectangle,
// blend record, angle; the source slot's attached plane is the mask.
std::uint32_t rotated_builtin(vm::Args args, bool filtered) {
  Plane* destination = plane(args.i(0));
  const Plane* source = plane(args.i(2));
  if (!destination || !source) return 0;
  Rect rects[2];
  const std::uint32_t addresses[2] = {args.u(1), args.u(3)};
  for (int k = 0; k < 2; ++k)
    if (addresses[k] && !vm::read_bytes(addresses[k], &rects[k], sizeof(Rect))) return 0;
  BlendRecord blend;
  if (!read_blend_record(args.u(4), blend)) return 0;
  return rotated_blit(*destination, addresses[0] ? &rects[0] : nullptr, *source, addresses[1] ? &rects[1] : nullptr,
                      mask_plane(args.i(2)), blend, args.i(5), filtered)
             ? 1
             : 0;
}

}  // namespace

std::uint32_t bi_gblit(vm::Args args) { return rotated_builtin(args, false); }
std::uint32_t bi_gblita(vm::Args args) { return rotated_builtin(args, true); }

}  // namespace vorane::graphics
