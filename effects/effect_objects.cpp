// The eight effect slots and the mesh renderer. An object records a clipped destination
// rectangle cut into C × R cells of 8 × 8 pixels and a clipped source rectangle; its grid
// (script memory, zero-filled) holds for every cell corner the source position it shows. The
// renderer walks each cell: the corner coordinates are interpolated down the left edge and
// along each row in steps of 1/8 (arithmetic >> 3, wrapping at 32 bits), and bits 8–18 of a
// coordinate pick the source column or row ((c × size) >> 11), so coordinates wrap around the
// source rectangle. Cell rows run on the row workers. The planes are looked up at each render.
#include <cstring>
#include <vector>

#include "effects/effects.h"
#include "effects/state.h"
#include "platform/wrapping.h"
#include "graphics/kernels.h"
#include "platform/platform.h"

namespace vorane::effects {
using platform::wrap_add;
using platform::wrap_sub;
namespace detail {
namespace {

constexpr int kCell = 8;
constexpr int kPositions = 2048;

struct Render {
  Plane& destination;
  const graphics::detail::SourcePixels& pixels;
  const EffectRecord& g;
  const std::vector<GridPoint>& grid;
  std::vector<std::ptrdiff_t> column_offset;         // position → byte offset in a source row
  std::vector<const std::uint8_t*> source_row;       // position → source row

  template <int B>
  void cell_rows(int first, int end) const {
    const std::int32_t columns = g.columns;
    for (int l = first; l < end; ++l) {
      for (std::int32_t k = 0; k < columns; ++k) {
        const GridPoint tl = grid[static_cast<std::size_t>(l) * (columns + 1) + k];
        const GridPoint tr = grid[static_cast<std::size_t>(l) * (columns + 1) + k + 1];
        const GridPoint bl = grid[static_cast<std::size_t>(l + 1) * (columns + 1) + k];
        const GridPoint br = grid[static_cast<std::size_t>(l + 1) * (columns + 1) + k + 1];
        const std::int32_t dlu = wrap_sub(bl.u, tl.u) >> 3, dlv = wrap_sub(bl.v, tl.v) >> 3;
        std::int32_t su = wrap_sub(tr.u, tl.u) >> 3, sv = wrap_sub(tr.v, tl.v) >> 3;
        const std::int32_t ddu = wrap_sub(wrap_sub(br.u, bl.u) >> 3, su) >> 3;
        const std::int32_t ddv = wrap_sub(wrap_sub(br.v, bl.v) >> 3, sv) >> 3;
        std::int32_t lu = tl.u, lv = tl.v;
        for (int y = 0; y < kCell; ++y) {
          std::uint8_t* out = destination.row(g.destination_y + l * kCell + y) +
                              static_cast<std::ptrdiff_t>(g.destination_x + k * kCell) * B;
          std::int32_t u = lu, v = lv;
          for (int x = 0; x < kCell; ++x, out += B) {
            std::memcpy(out, source_row[(v >> 8) & 0x7FF] + column_offset[(u >> 8) & 0x7FF], B);
            u = wrap_add(u, su), v = wrap_add(v, sv);
          }
          lu = wrap_add(lu, dlu), lv = wrap_add(lv, dlv);
          su = wrap_add(su, ddu), sv = wrap_add(sv, ddv);
        }
      }
    }
  }
};

}  // namespace

EffectObject* effect_object(std::int32_t slot) {
  if (static_cast<std::uint32_t>(slot) >= kEffectSlots) return nullptr;
  auto& object = state().objects[static_cast<std::size_t>(slot)];
  return object ? &*object : nullptr;
}

void release(EffectObject& object) {
  vm::free(object.record);
  vm::free(object.grid);
  vm::free(object.water);
  object.record = object.grid = object.water = 0;
}

void empty_slot(std::size_t slot) {
  auto& entry = state().objects[slot];
  if (entry) release(*entry);
  entry.reset();
}

GridPoint* grid_points(const EffectObject& object) { return vm::ptr<GridPoint>(object.grid); }

bool render(const EffectObject& object) {
  const EffectRecord& g = object.geometry;
  Plane* destination = filter_plane(g.destination_plane);
  const Plane* source = filter_plane(g.source_plane);
  if (!destination || !source || destination->bpp != object.bpp || source->bpp != object.bpp) return false;
  // The rectangles were clipped to the planes of ef_init; a plane replaced since may be smaller.
  if (std::int64_t{g.destination_x} + std::int64_t{kCell} * g.columns > destination->width ||
      std::int64_t{g.destination_y} + std::int64_t{kCell} * g.rows > destination->height ||
      std::int64_t{g.source_x} + g.source_width > source->width ||
      std::int64_t{g.source_y} + g.source_height > source->height)
    return false;
  if (g.columns == 0 || g.rows == 0) return true;
  // A private copy of the grid, so that a script thread writing it meanwhile cannot tear a render.
  const std::size_t points = static_cast<std::size_t>(g.rows + 1) * static_cast<std::size_t>(g.columns + 1);
  std::vector<GridPoint> grid(points);
  std::memcpy(grid.data(), grid_points(object), points * sizeof(GridPoint));
  const graphics::detail::SourcePixels pixels(*source, *destination);
  const int bytes = object.bpp / 8;
  Render job{*destination, pixels, g, grid, std::vector<std::ptrdiff_t>(kPositions),
             std::vector<const std::uint8_t*>(kPositions)};
  for (int i = 0; i < kPositions; ++i) {
    job.column_offset[i] = (g.source_x + ((std::int64_t{i} * g.source_width) >> 11)) * bytes;
    job.source_row[i] = pixels.row(static_cast<std::int32_t>(g.source_y + ((std::int64_t{i} * g.source_height) >> 11)));
  }
  platform::run_rows(g.rows, 1, [&](int first, int end) {
    switch (bytes) {
      case 1: job.cell_rows<1>(first, end); break;
      case 2: job.cell_rows<2>(first, end); break;
      case 3: job.cell_rows<3>(first, end); break;
      default: job.cell_rows<4>(first, end); break;
    }
  });
  return true;
}

}  // namespace detail

std::uint32_t bi_ef_init(vm::Args args) {
  const std::int32_t slot = args.i(0);
  if (static_cast<std::uint32_t>(slot) >= kEffectSlots) return 0;
  detail::empty_slot(static_cast<std::size_t>(slot));
  const Plane* destination = filter_plane(args.i(1));
  const Plane* source = filter_plane(args.i(3));
  if (!destination || !source || destination->bpp != source->bpp) return 0;
  Rect dr, sr;
  if (!read_rect(args.u(2), *destination, dr) || !read_rect(args.u(4), *source, sr)) return 0;
  const Rect d = intersect(dr, destination->clip()), s = intersect(sr, bounds(*source));
  if (is_empty(d) || is_empty(s)) return 0;
  detail::EffectObject object;
  object.bpp = source->bpp;
  EffectRecord& g = object.geometry;
  g = {args.i(1), args.i(3), d.left, d.top, s.left, s.top, s.right - s.left, s.bottom - s.top,
       (d.right - d.left) / 8, (d.bottom - d.top) / 8, 0, 0};
  const std::uint64_t grid_bytes =
      std::uint64_t(g.rows + 1) * std::uint64_t(g.columns + 1) * sizeof(GridPoint);
  if (grid_bytes > 0xFFFFFFF0u) return 0;
  object.grid = vm::alloc(static_cast<std::uint32_t>(grid_bytes), true);
  object.record = vm::alloc(sizeof(EffectRecord), true);
  if (!object.grid || !object.record) {
    detail::release(object);
    return 0;
  }
  g.grid = object.grid;
  std::memcpy(vm::ptr(object.record), &g, sizeof g);
  detail::state().objects[static_cast<std::size_t>(slot)] = object;
  return object.record;
}

std::uint32_t bi_ef_free(vm::Args args) {
  const std::int32_t slot = args.i(0);
  if (static_cast<std::uint32_t>(slot) >= kEffectSlots) return 0;
  detail::empty_slot(static_cast<std::size_t>(slot));
  return 1;
}

std::uint32_t bi_ef_copy(vm::Args args) {
  const detail::EffectObject* object = detail::effect_object(args.i(0));
  return object && detail::render(*object) ? 1 : 0;
}

std::uint32_t bi_ef_info(vm::Args args) {
  const detail::EffectObject* object = detail::effect_object(args.i(0));
  if (!object || args.u(1) == 0) return 0;
  const std::uint32_t words[3] = {static_cast<std::uint32_t>(object->geometry.columns),
                                  static_cast<std::uint32_t>(object->geometry.rows), object->grid};
  return vm::write_bytes(args.u(1), words, sizeof words) ? 1 : 0;
}

}  // namespace vorane::effects
