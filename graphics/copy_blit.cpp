// The copy blit (gcopy) and the plain copy. gcopy draws a source rectangle at (x, y) without
// scaling. Modes with a same-size path for the format pair (copy_kernels.cpp) draw through it:
// mode 0 as the plain copy (8→8, 16→16, 24→24, 32→32, 24→32, 32→24), the others through the
// scaled engine's geometry at scale 1 (which clips exactly as a same-size copy) with the
// same-size kernels; masked ones need an 8-bit mask plane and otherwise draw nothing. Everything
// else, and any 8-bit destination while color_mapping is on, is the scaled blit's.
#include <algorithm>
#include <cstring>

#include "graphics/kernels.h"
#include "platform/platform.h"

namespace vorane::graphics {
namespace {

std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

bool depth_ok(const Plane* p) { return p && (p->bpp == 8 || p->bpp == 16 || p->bpp == 24 || p->bpp == 32); }

}  // namespace

bool plain_copy(Plane& destination, std::int32_t x, std::int32_t y, const Plane& source, std::int32_t sx,
                std::int32_t sy, std::int32_t width, std::int32_t height) {
  const Rect clip = destination.clip();
  std::int64_t dl = x, dt = y, dr = static_cast<std::int64_t>(x) + width, db = static_cast<std::int64_t>(y) + height;
  std::int64_t sl = sx, st = sy;
  // Clip the destination, moving the source start by the same amount, then the source.
  auto cut = [&](std::int64_t& d0, std::int64_t& d1, std::int64_t& s0, std::int64_t lo, std::int64_t hi, std::int64_t slimit) {
    if (d0 < lo) s0 += lo - d0, d0 = lo;
    if (d1 > hi) d1 = hi;
    if (s0 < 0) d0 -= s0, s0 = 0;
    if (s0 + (d1 - d0) > slimit) d1 = d0 + (slimit - s0);
    return d1 > d0;
  };
  if (!cut(dl, dr, sl, clip.left, clip.right, source.width) || !cut(dt, db, st, clip.top, clip.bottom, source.height))
    return false;
  const int w = static_cast<int>(dr - dl), h = static_cast<int>(db - dt);
  if (!pixel_address(destination, static_cast<std::int32_t>(dl), static_cast<std::int32_t>(dt)) ||
      !pixel_address(source, static_cast<std::int32_t>(sl), static_cast<std::int32_t>(st)))
    return false;
  const int sb = source.bpp / 8, db_ = destination.bpp / 8;
  if (source.bpp < 8 || destination.bpp < 8 || (sb != db_ && !((sb == 3 || sb == 4) && (db_ == 3 || db_ == 4)))) {
    convert_copy(destination, static_cast<std::int32_t>(dl), static_cast<std::int32_t>(dt), w, h, source,
                 static_cast<std::int32_t>(sl), static_cast<std::int32_t>(st));
    return true;
  }
  detail::SourcePixels pixels(source, destination);
  const std::int32_t dx0 = static_cast<std::int32_t>(dl), dy0 = static_cast<std::int32_t>(dt);
  const std::int32_t sx0 = static_cast<std::int32_t>(sl), sy0 = static_cast<std::int32_t>(st);
  platform::run_rows(h, detail::kernel_min_rows(std::int64_t{w} * std::max(sb, db_) / 4), [&](int first, int end) {
    for (int j = first; j < end; ++j) {
      std::uint8_t* d = destination.row(dy0 + j) + static_cast<std::ptrdiff_t>(dx0) * db_;
      const std::uint8_t* s = pixels.row(sy0 + j) + static_cast<std::ptrdiff_t>(sx0) * sb;
      if (sb == db_) {
        std::memmove(d, s, static_cast<std::size_t>(w) * sb);
      } else if (sb == 4) {  // 32 → 24: blue, green, red
        for (int i = 0; i < w; ++i, d += 3, s += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2];
      } else {  // 24 → 32: blue, green, red, alpha 255
        for (int i = 0; i < w; ++i, d += 4, s += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
      }
    }
  });
  return true;
}

bool copy_blit(std::int32_t destination_slot, std::int32_t x, std::int32_t y, std::int32_t source_slot,
               const Rect* source_rect, const BlendRecord& blend, std::span<const Rect> pieces) {
  Plane* destination = plane(destination_slot);
  const Plane* source = plane(source_slot);
  if (!depth_ok(destination) || !depth_ok(source)) return false;
  const Rect sr = source_rect ? *source_rect : Rect{0, 0, source->width, source->height};
  const std::int64_t width = static_cast<std::int64_t>(sr.right) - sr.left;
  const std::int64_t height = static_cast<std::int64_t>(sr.bottom) - sr.top;
  NormalisedBlend normalised;
  if (!normalise_blend(blend, normalised)) return false;
  const Plane* mask = mask_plane(source_slot);
  const bool masked = mask && normalised.maskable;
  const int mode = normalised.record.mode;
  const int pair = format_pair(source->bpp, destination->bpp);
  const bool fast = detail::has_same_size_path(mode, pair, masked);
  const Rect dr{x, y, saturate(x + width), saturate(y + height)};
  if ((color_mapping() != 0 && destination->bpp == 8) || !fast)
    return scaled_blit(*destination, &dr, *source, &sr, mask, blend, pieces);
  if (width <= 0 || height <= 0) return false;
  if (mode == mode_number(BlendMode::copy)) {
    if (pieces.empty())
      return plain_copy(*destination, x, y, *source, sr.left, sr.top, static_cast<std::int32_t>(width),
                        static_cast<std::int32_t>(height));
    // Each piece of the copied area on its own: a plain copy has next to nothing to set up.
    bool drawn = false;
    for (const Rect& piece : pieces) {
      const std::int64_t l = std::max<std::int64_t>(piece.left, dr.left), r = std::min<std::int64_t>(piece.right, x + width);
      const std::int64_t t = std::max<std::int64_t>(piece.top, dr.top), b = std::min<std::int64_t>(piece.bottom, y + height);
      if (l >= r || t >= b) continue;
      drawn |= plain_copy(*destination, static_cast<std::int32_t>(l), static_cast<std::int32_t>(t), *source,
                          saturate(sr.left + (l - x)), saturate(sr.top + (t - y)), static_cast<std::int32_t>(r - l),
                          static_cast<std::int32_t>(b - t));
    }
    return drawn;
  }
  // The masked same-size paths read the mask one byte per pixel.
  if (masked && mask->bpp != 8) return false;
  return detail::scaled_blit_same_size(*destination, dr, *source, sr, masked ? mask : nullptr, blend, pieces);
}

std::uint32_t bi_gcopy(vm::Args args) {
  Rect rect;
  const std::uint32_t rect_address = args.u(4);
  if (rect_address && !vm::read_bytes(rect_address, &rect, sizeof rect)) return 0;
  BlendRecord blend;
  if (!read_blend_record(args.u(5), blend)) return 0;
  return copy_blit(args.i(0), args.i(1), args.i(2), args.i(3), rect_address ? &rect : nullptr, blend) ? 1 : 0;
}

}  // namespace vorane::graphics
