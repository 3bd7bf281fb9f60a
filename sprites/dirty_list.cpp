// The dirty-rectangle list and its copy: a source plane copied into a destination only inside
// the listed rectangles, swept in bands of rows in which the set of rectangles stays the same,
// so every pixel of their union is copied once.
#include <algorithm>
#include <bit>
#include <cstring>

#include "sprites/state.h"

namespace vorane::sprites {
namespace {

using graphics::Plane;

// One area of the same size between two planes (both inside them). Equal depths copy bytes;
// an 8-bit source into 24 or 32 bits writes its colour table's blue, green and red (a fourth
// byte stays); anything else converts as the plain copy does.
void copy_area(Plane& d, std::int32_t x, std::int32_t y, const Plane& s, std::int32_t sx, std::int32_t sy,
               std::int32_t w, std::int32_t h) {
  if (w <= 0 || h <= 0) return;
  if (s.bpp == d.bpp && s.bpp >= 8) {
    const std::size_t bytes = static_cast<std::size_t>(s.bpp / 8);
    for (std::int32_t j = 0; j < h; ++j)
      std::memmove(d.row(y + j) + x * bytes, s.row(sy + j) + sx * bytes, static_cast<std::size_t>(w) * bytes);
  } else if (s.bpp == 8 && d.bpp >= 24) {
    const std::size_t step = static_cast<std::size_t>(d.bpp / 8);
    for (std::int32_t j = 0; j < h; ++j) {
      const std::uint8_t* from = s.row(sy + j) + sx;
      std::uint8_t* to = d.row(y + j) + x * step;
      for (std::int32_t i = 0; i < w; ++i, to += step) {
        const std::uint32_t c = from[i] < s.colour_count ? s.colours[from[i]] : 0;
        to[0] = static_cast<std::uint8_t>(c);
        to[1] = static_cast<std::uint8_t>(c >> 8);
        to[2] = static_cast<std::uint8_t>(c >> 16);
      }
    }
  } else {
    graphics::plain_copy(d, x, y, s, sx, sy, w, h);
  }
}

// Areas up to this many pixels are copied through a coverage map of one bit per pixel: each
// row's runs of covered pixels come out of its words at once, where the band sweep below would
// walk every active rectangle for each band (thousands of bands and rectangles when a crowd of
// sprites moves).
constexpr std::int64_t kCoverageLimit = 4 << 20;

template <typename Copy>
void copy_covered(const std::vector<Rect>& pieces, const Rect& area, Copy&& copy) {
  const auto words = static_cast<std::size_t>((area.right - area.left + 63) / 64);
  const auto rows = static_cast<std::size_t>(area.bottom - area.top);
  thread_local std::vector<std::uint64_t> covered;
  covered.assign(words * rows, 0);
  for (const Rect& r : pieces) {
    const int a = r.left - area.left, b = r.right - area.left;  // columns [a, b)
    const std::size_t first = static_cast<std::size_t>(a) / 64, last = static_cast<std::size_t>(b - 1) / 64;
    const std::uint64_t head = ~std::uint64_t{0} << (a % 64);
    const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (b - 1) % 64);
    for (int y = r.top - area.top; y < r.bottom - area.top; ++y) {
      std::uint64_t* row = covered.data() + static_cast<std::size_t>(y) * words;
      if (first == last) {
        row[first] |= head & tail;
        continue;
      }
      row[first] |= head;
      for (std::size_t w = first + 1; w < last; ++w) row[w] = ~std::uint64_t{0};
      row[last] |= tail;
    }
  }
  const int width = area.right - area.left;
  // The first column at or after x whose bit is `set` (set: covered), or the width.
  auto next = [&](const std::uint64_t* row, int x, bool set) {
    std::size_t w = static_cast<std::size_t>(x) / 64;
    std::uint64_t m = (set ? row[w] : ~row[w]) & (~std::uint64_t{0} << (x % 64));
    while (m == 0) {
      if (++w == words) return width;
      m = set ? row[w] : ~row[w];
    }
    return std::min(width, static_cast<int>(64 * w) + std::countr_zero(m));
  };
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint64_t* row = covered.data() + y * words;
    const std::int32_t top = area.top + static_cast<std::int32_t>(y);
    for (int x = next(row, 0, true); x < width;) {
      const int end = next(row, x, false);
      copy(area.left + x, top, area.left + end, top + 1);
      x = end < width ? next(row, end, true) : width;
    }
  }
}

}  // namespace

bool DirtyList::append(const Rect& r) {
  if (count_ < kDirtyRects) {
    rects_[count_++] = r;
    return true;
  }
  Rect all = r;
  for (int i = 0; i < count_; ++i) {
    all.left = std::min(all.left, rects_[i].left);
    all.top = std::min(all.top, rects_[i].top);
    all.right = std::max(all.right, rects_[i].right);
    all.bottom = std::max(all.bottom, rects_[i].bottom);
  }
  rects_[0] = all;
  count_ = 1;
  return false;
}

bool copy_dirty(DirtyList& list, Plane* destination, std::int32_t x, std::int32_t y, const Plane* source,
                const Rect* source_rect) {
  if (list.count() == 0) return true;
  if (!destination || !source) return false;
  // The destination area D and where it reads from, in 64 bits while clipping.
  const Rect sr = source_rect ? *source_rect : Rect{0, 0, source->width, source->height};
  std::int64_t dl = x, dt = y;
  std::int64_t dr = dl + (std::int64_t{sr.right} - sr.left), db = dt + (std::int64_t{sr.bottom} - sr.top);
  std::int64_t sl = sr.left, st = sr.top;
  const Rect clip = destination->clip();
  if (dl < clip.left) sl += clip.left - dl, dl = clip.left;
  if (dt < clip.top) st += clip.top - dt, dt = clip.top;
  dr = std::min<std::int64_t>(dr, clip.right);
  db = std::min<std::int64_t>(db, clip.bottom);
  if (dl >= dr || dt >= db) return false;
  if (source_rect) {
    if (sl < 0) dl -= sl, sl = 0;
    if (st < 0) dt -= st, st = 0;
    dr = std::min<std::int64_t>(dr, dl + (source->width - sl));
    db = std::min<std::int64_t>(db, dt + (source->height - st));
    if (dl >= dr || dt >= db) return false;
  }
  const Rect area{static_cast<std::int32_t>(dl), static_cast<std::int32_t>(dt), static_cast<std::int32_t>(dr),
                  static_cast<std::int32_t>(db)};
  const auto source_x = [&](std::int32_t px) { return static_cast<std::int32_t>(sl + (px - dl)); };
  const auto source_y = [&](std::int32_t py) { return static_cast<std::int32_t>(st + (py - dt)); };
  auto copy = [&](std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    copy_area(*destination, left, top, *source, source_x(left), source_y(top), right - left, bottom - top);
  };

  // The listed rectangles cut to D; one equal to D is copied in one piece.
  thread_local std::vector<Rect> pieces;
  pieces.clear();
  for (int i = 0; i < list.count(); ++i) {
    const Rect r = intersection(list[i], area);
    if (empty(r)) continue;
    if (r.left == area.left && r.top == area.top && r.right == area.right && r.bottom == area.bottom) {
      copy(area.left, area.top, area.right, area.bottom);
      list.clear();
      return true;
    }
    pieces.push_back(r);
  }

  if (std::int64_t{area.right - area.left} * (area.bottom - area.top) <= kCoverageLimit) {
    copy_covered(pieces, area, copy);
  } else {
    // Bands between the rows where a rectangle starts or ends; in each, the active rectangles
    // ordered by left edge (a newcomer after every one whose left is not greater) give spans.
    // Rectangles that ended are dropped while the spans are walked.
    thread_local std::vector<std::int32_t> edges;
    thread_local std::vector<std::pair<std::int32_t, int>> by_top;
    thread_local std::vector<int> active;
    edges.clear();
    by_top.clear();
    active.clear();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      edges.push_back(pieces[i].top);
      edges.push_back(pieces[i].bottom);
      by_top.push_back({pieces[i].top, static_cast<int>(i)});
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::sort(by_top.begin(), by_top.end());  // by top, then list order
    std::size_t next_top = 0;
    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
      const std::int32_t top = edges[e], bottom = edges[e + 1];
      for (; next_top < by_top.size() && by_top[next_top].first == top; ++next_top) {
        const int i = by_top[next_top].second;
        const auto at = std::upper_bound(active.begin(), active.end(), pieces[static_cast<std::size_t>(i)].left,
                                         [](std::int32_t left, int j) { return left < pieces[static_cast<std::size_t>(j)].left; });
        active.insert(at, i);
      }
      std::int32_t cursor = area.left;
      std::size_t kept = 0;
      for (const int i : active) {
        const Rect& r = pieces[static_cast<std::size_t>(i)];
        if (r.bottom <= top) continue;  // ended above this band
        active[kept++] = i;
        if (r.right <= cursor) continue;
        copy(std::max(cursor, r.left), top, r.right, bottom);
        cursor = r.right;
      }
      active.resize(kept);
    }
  }
  list.clear();
  return true;
}

namespace {

detail::State& state = detail::g_state;

}  // namespace

std::uint32_t bi_drt_init(vm::Args) {
  state.dirty.clear();
  return 1;
}

std::uint32_t bi_drt_set(vm::Args args) {
  Rect r;
  if (args.u(0) == 0 || !vm::read_bytes(args.u(0), &r, sizeof r)) return 0;
  return state.dirty.append(r) ? 1 : 0;
}

std::uint32_t bi_drt_copy(vm::Args args) {
  Rect r;
  const std::uint32_t rect_address = args.u(4);
  if (rect_address && !vm::read_bytes(rect_address, &r, sizeof r)) return 0;
  return copy_dirty(state.dirty, graphics::plane(args.i(0)), args.i(1), args.i(2), graphics::plane(args.i(3)),
                    rect_address ? &r : nullptr)
             ? 1
             : 0;
}

}  // namespace vorane::sprites
