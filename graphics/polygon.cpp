// gpoly: even-odd polygon fill. Edges are cut at the clip rectangle's top and bottom rows with
// integer interpolation; each remaining non-horizontal edge covers rows [upper y, lower y) and
// carries its x in 16.16 with a per-row step. On every row the active edges' x values are
// sorted (stable, so equal values keep insertion order) and the 1st–2nd, 3rd–4th, … crossings
// bound the spans, each rounded to whole columns and limited to the clip's left and right.
// Coordinates are widened to 64 bits (128 for the cut products), so any 32-bit input is safe.
#include <algorithm>
#include <vector>

#include "graphics/graphics.h"

namespace vorane::graphics {
namespace {

using i64 = std::int64_t;

// Points beyond this count are refused rather than copied into host memory.
constexpr std::uint32_t kMaxPoints = 1u << 24;

struct Edge {
  i64 first_row, end_row;  // rows [first_row, end_row)
  i64 x;                   // 16.16 at the current row
  i64 step;                // 16.16 per row
};

// x of the edge (xa, ya)–(xb, yb) at row y, truncated.
i64 x_at(i64 xa, i64 ya, i64 xb, i64 yb, i64 y) {
  return xa + static_cast<i64>(static_cast<__int128>(xb - xa) * (y - ya) / (yb - ya));
}

}  // namespace

bool fill_polygon(Plane& plane, const Point* points, std::size_t count, std::uint32_t colour) {
  if (count < 3) return false;
  const Rect clip = plane.clip();
  if (clip.left >= clip.right || clip.top >= clip.bottom) return true;

  std::vector<Edge> edges;
  for (std::size_t i = 0; i < count; ++i) {
    i64 xa = points[i].x, ya = points[i].y;
    i64 xb = points[(i + 1) % count].x, yb = points[(i + 1) % count].y;
    if (ya == yb) continue;
    if (ya > yb) std::swap(xa, xb), std::swap(ya, yb);
    const i64 top = std::max<i64>(ya, clip.top), bottom = std::min<i64>(yb, clip.bottom);
    if (top >= bottom) continue;
    const i64 x_top = top == ya ? xa : x_at(xa, ya, xb, yb, top);
    const i64 x_bottom = bottom == yb ? xb : x_at(xa, ya, xb, yb, bottom);
    edges.push_back({top, bottom, x_top * 65536, (x_bottom - x_top) * 65536 / (bottom - top)});
  }
  if (edges.empty()) return true;
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.first_row < b.first_row; });

  SpanPainter painter(plane, colour);
  std::vector<Edge*> active;
  std::vector<std::pair<i64, std::size_t>> crossings;  // x, then insertion order
  std::size_t next = 0;
  for (i64 y = edges.front().first_row; next < edges.size() || !active.empty(); ++y) {
    if (active.empty() && edges[next].first_row > y) y = edges[next].first_row;
    while (next < edges.size() && edges[next].first_row == y) active.push_back(&edges[next++]);
    std::erase_if(active, [y](const Edge* e) { return e->end_row <= y; });
    crossings.clear();
    for (std::size_t k = 0; k < active.size(); ++k) crossings.emplace_back(active[k]->x, k);
    std::sort(crossings.begin(), crossings.end());
    std::uint8_t* row = plane.row(static_cast<std::int32_t>(y));
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
      // Columns whose left edge lies within the span, the crossings rounded to the nearest.
      const i64 left = std::max<i64>((crossings[k].first + 0x8000) >> 16, clip.left);
      const i64 right = std::min<i64>((crossings[k + 1].first + 0x8000) >> 16, clip.right);
      if (left < right) painter.paint(row, static_cast<std::int32_t>(left), static_cast<std::int32_t>(right));
    }
    for (Edge* e : active) e->x += e->step;
  }
  return true;
}

std::uint32_t bi_gpoly(vm::Args args) {
  Plane* p = plane(args.i(0));
  const std::uint32_t address = args.u(1);
  const std::int32_t count = args.i(2);
  if (!p || address == 0 || count < 3 || static_cast<std::uint32_t>(count) > kMaxPoints) return 0;
  std::vector<Point> points(static_cast<std::size_t>(count));
  if (!vm::read_bytes(address, points.data(), static_cast<std::uint32_t>(count) * 8)) return 0;
  return fill_polygon(*p, points.data(), points.size(), args.u(3)) ? 1 : 0;
}

}  // namespace vorane::graphics
