// Per-blit set-up shared by the engines: the blend context (key converted to the keyed plane's
// raw format, tint resolved, 256-entry colour tables, mode 12's ramp) and the private copy of a
// source that is also the destination.
#include <cstdlib>
#include <cstring>

#include "graphics/kernels.h"

namespace vorane::graphics::detail {
namespace {

// 256 entries; a plane with fewer colours (or none: 16-bit planes) reads the display palette
// past its table's end, so nothing outside the plane's header is read.
void fill_colours(const Plane& plane, std::uint32_t* out) {
  const std::uint32_t* display = display_palette();
  for (int i = 0; i < 256; ++i) out[i] = (i < plane.colour_count ? plane.colours[i] : display[i]) & 0xFFFFFF;
}

}  // namespace

bool make_context(const NormalisedBlend& blend, const Plane& source, const Plane& destination, BlendContext& ctx) {
  if (!build_blend_tables()) return false;
  ctx.record = blend.record;
  const BlendRecord& r = blend.record;
  ctx.key = key_in_format(r.colour_a, mode_has(r.mode, kDestinationKeyed) ? destination.bpp : source.bpp);
  ctx.tint_rgb = colour_to_rgb(r.colour_b);
  ctx.tint_index = colour_to_index(r.colour_b);
  ctx.color_mapping = color_mapping() != 0;
  // 24- and 32-bit pixels are never read through a colour table.
  if (source.bpp <= 16) fill_colours(source, ctx.source_colours);
  if (destination.bpp <= 16) fill_colours(destination, ctx.destination_colours);
  ctx.inverse_map = inverse_colour_map();
  ctx.expansion = expansion_555();
  ctx.multiply = blend_table(BlendTable::multiply);
  ctx.alpha_ratio = blend_table(BlendTable::alpha_ratio);
  ctx.table = blend_table(blend.table);
  if (r.mode == mode_number(BlendMode::alpha_ramp)) {
    // 255 below level, 0 from level + param on, a falling ramp between.
    for (int i = 0; i < 256; ++i) {
      int v;
      if (i < r.level) v = 255;
      else if (i >= r.level + r.param) v = 0;
      else v = clamp8((r.level - i) * 255 / r.param + 255);
      ctx.ramp[i] = static_cast<std::uint8_t>(v);
    }
  }
  return true;
}

SourcePixels::SourcePixels(const Plane& source, const Plane& destination)
    : bits_(source.bits), height_(source.height), pitch_(source.pitch) {
  if (source.bits != destination.bits) return;
  const std::size_t size = static_cast<std::size_t>(source.pitch) * static_cast<std::size_t>(source.height);
  copy_ = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
  if (!copy_) return;  // fall back to the plane itself: order-dependent but still in bounds
  std::memcpy(copy_, source.bits, size);
  bits_ = copy_;
}

SourcePixels::~SourcePixels() { std::free(copy_); }

}  // namespace vorane::graphics::detail
