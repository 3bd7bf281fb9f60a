// sp_draw: brings the active page up to date for the selected layers. Changed sprites are
// redrawn whole; the areas they left or entered are restored from the background and marked as
// damage on the unchanged sprites there, which are repainted inside those pieces only. The
// union of everything touched is reported for presentation.
#include <algorithm>
#include <array>
#include <mutex>
#include <span>
#include <utility>

#include "display/display.h"
#include "sprites/state.h"

namespace vorane::sprites {
namespace {

detail::State& state = detail::g_state;
using detail::kNone;

constexpr std::uint16_t kRedraw = kRedrawOnce | kRedrawAlways;

bool selected(std::uint32_t mask, int layer) { return (mask >> layer) & 1u; }
detail::SpriteLinks& links(int sprite) { return state.sprites[static_cast<std::size_t>(sprite)]; }
void add_update(const Rect& r) { state.update = bounding(state.update, r); }
void set_flags(SpriteRecord& r, std::uint16_t set, std::uint16_t clear) {
  r.flags = static_cast<std::uint16_t>((r.flags & ~clear) | set);
}

// The sprites that damage can reach in this sp_draw: shown, drawn and not being redrawn (no
// sprite enters or leaves the set while the changes are classified), bucketed by 64-pixel
// cells of the page clip so that damage visits only those near it. A candidate wholly off the
// page clip is left out: whatever it repainted would be cut away.
class CandidateGrid {
 public:
  void build(const std::vector<int>& candidates, const Rect& area) {
    area_ = area;
    columns_ = static_cast<int>((std::int64_t{area.right} - area.left + kCell - 1) / kCell);
    rows_ = static_cast<int>((std::int64_t{area.bottom} - area.top + kCell - 1) / kCell);
    starts_.assign(static_cast<std::size_t>(columns_) * rows_ + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
        items_.resize(starts_.back());
        fill_ = starts_;
      }
      for (const int sprite : candidates) {
        const Cells c = cells(detail::record(sprite).bound);
        for (int y = c.top; y < c.bottom; ++y)
          for (int x = c.left; x < c.right; ++x) {
            const std::size_t cell = static_cast<std::size_t>(y) * columns_ + x;
            if (pass == 0) ++starts_[cell + 1];
            else items_[fill_[cell]++] = sprite;
          }
      }
    }
  }
  // Calls f once for each candidate in a cell that `r` meets.
  template <typename F>
  void visit(const Rect& r, F&& f) {
    if (++round_ == 0) seen_.fill(0), round_ = 1;
    const Cells c = cells(r);
    for (int y = c.top; y < c.bottom; ++y)
      for (int x = c.left; x < c.right; ++x) {
        const std::size_t cell = static_cast<std::size_t>(y) * columns_ + x;
        for (int i = starts_[cell]; i < starts_[cell + 1]; ++i) {
          const int sprite = items_[static_cast<std::size_t>(i)];
          if (seen_[static_cast<std::size_t>(sprite)] == round_) continue;
          seen_[static_cast<std::size_t>(sprite)] = round_;
          f(sprite);
        }
      }
  }

 private:
  static constexpr std::int64_t kCell = 64;
  struct Cells {
    int left = 0, top = 0, right = 0, bottom = 0;
  };
  // The cells a rectangle meets; none when it misses the area.
  Cells cells(const Rect& r) const {
    const Rect cut = intersection(r, area_);
    if (empty(cut)) return {};
    return {static_cast<int>((std::int64_t{cut.left} - area_.left) / kCell), static_cast<int>((std::int64_t{cut.top} - area_.top) / kCell),
            static_cast<int>((std::int64_t{cut.right} - area_.left + kCell - 1) / kCell),
            static_cast<int>((std::int64_t{cut.bottom} - area_.top + kCell - 1) / kCell)};
  }
  Rect area_{};
  int columns_ = 0, rows_ = 0;
  std::vector<int> starts_, fill_, items_;
  std::array<std::uint32_t, kSprites> seen_{};
  std::uint32_t round_ = 0;
};
std::vector<int> g_candidates;
CandidateGrid g_grid;
// Sprites whose repaint list was started in this sp_draw.
std::vector<int> g_with_pieces;

// Inserts a piece into a sprite's repaint list, keeping its pieces disjoint: a part that
// overlaps a piece Q is split around Q's rows, then its columns, each part inserted again from
// Q onward; a part that overlaps nothing goes to the front.
void insert_piece(int sprite, const Rect& piece) {
  constexpr int kFromFirst = -2;
  thread_local std::vector<std::pair<Rect, int>> work;
  work.clear();
  work.push_back({piece, kFromFirst});
  detail::SpriteLinks& s = links(sprite);
  while (!work.empty()) {
    const auto [n, from] = work.back();
    work.pop_back();
    int q = from == kFromFirst ? s.repaint : from;
    for (; q != kNone; q = state.pieces[static_cast<std::size_t>(q)].next)
      if (overlap(n, state.pieces[static_cast<std::size_t>(q)].area)) break;
    if (q == kNone) {
      if (state.piece_count == state.pieces.size()) state.pieces.push_back({});
      state.pieces[state.piece_count] = {n, s.repaint};
      s.repaint = static_cast<int>(state.piece_count++);
      continue;
    }
    const Rect a = state.pieces[static_cast<std::size_t>(q)].area;
    // Pushed second part first: the first part is inserted, with all it splits into, first.
    auto split = [&](const Rect& first, const Rect& second) {
      work.push_back({second, q});
      work.push_back({first, q});
    };
    if (n.top < a.top) split({n.left, n.top, n.right, a.top}, {n.left, a.top, n.right, n.bottom});
    else if (n.bottom > a.bottom) split({n.left, n.top, n.right, a.bottom}, {n.left, a.bottom, n.right, n.bottom});
    else if (n.left < a.left) split({n.left, n.top, a.left, n.bottom}, {a.left, n.top, n.right, n.bottom});
    else if (n.right > a.right) work.push_back({{a.right, n.top, n.right, n.bottom}, q});
    // Otherwise the piece is covered already.
  }
}

// Damage at a page area: every candidate meeting it repaints its part of it.
void mark_damage(const Rect& area) {
  g_grid.visit(area, [&](int sprite) {
    SpriteRecord& r = detail::record(sprite);
    if (!overlap(r.bound, area)) return;
    set_flags(r, kPartialRepaint, 0);
    if (links(sprite).repaint == kNone) g_with_pieces.push_back(sprite);
    insert_piece(sprite, intersection(r.bound, area));
  });
}

// Whether this sp_draw restores the background (there is a background plane).
bool g_restoring = false;

// An area whose background the restore will copy. When the list overflows into one bounding
// rectangle the whole of it is restored, so all of it is damage too (left as it is, sprites
// there would be erased and not repainted).
void mark_dirty(const Rect& area) {
  mark_damage(area);
  if (!state.dirty.append(area) && g_restoring) mark_damage(state.dirty[0]);
}

// Draws one sprite into the page through the page's clip rectangle, or only inside `pieces`
// of it (one blit set-up for all): the copy blit when it is neither scaled, turned nor flipped;
// otherwise its destination (flips swap the edges) through the filtered rotated blit (smooth,
// more than one source pixel, scaled or turned), the rotated blit (turned) or the scaled blit,
// with the source slot's mask.
void draw_sprite(const SpriteRecord& r, std::int32_t page_slot, graphics::Plane& page, std::span<const Rect> pieces = {}) {
  const graphics::Plane* source = graphics::plane(r.plane);
  if (!source) return;
  const bool turned = (r.world_angle & 0x7FF) != 0;
  const bool scaled = r.world_scale_x != 0x10000 || r.world_scale_y != 0x10000;
  if (!scaled && !turned && r.flip_x == 0 && r.flip_y == 0) {
    graphics::copy_blit(page_slot, r.bound.left, r.bound.top, r.plane, &r.src, r.blend, pieces);
    return;
  }
  Rect d = r.dest;
  if (r.flip_x) std::swap(d.left, d.right);
  if (r.flip_y) std::swap(d.top, d.bottom);
  const graphics::Plane* mask = graphics::mask_plane(r.plane);
  const std::int64_t area = (std::int64_t{r.src.right} - r.src.left) * (std::int64_t{r.src.bottom} - r.src.top);
  if ((r.flags & kSmooth) && area > 1 && (scaled || turned))
    graphics::rotated_blit(page, &d, *source, &r.src, mask, r.blend, r.world_angle, true, pieces);
  else if (turned)
    graphics::rotated_blit(page, &d, *source, &r.src, mask, r.blend, r.world_angle, false, pieces);
  else
    graphics::scaled_blit(page, &d, *source, &r.src, mask, r.blend, pieces);
}

// The same area as disjoint pieces, redrawn as few and as wide as the rows allow: in each band
// of rows the pieces there are joined where they touch, and a band's spans continue the ones
// above them with the same edges. (Splitting around earlier pieces leaves slivers; a blit
// over a sliver is mostly its setting up.)
void coalesce(std::vector<Rect>& pieces) {
  if (pieces.size() < 2) return;
  thread_local std::vector<std::int32_t> edges;
  thread_local std::vector<Rect> open, spans, done;
  edges.clear();
  open.clear();
  done.clear();
  for (const Rect& p : pieces) edges.push_back(p.top), edges.push_back(p.bottom);
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::sort(pieces.begin(), pieces.end(), [](const Rect& a, const Rect& b) { return a.left < b.left; });
  for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
    const std::int32_t top = edges[e], bottom = edges[e + 1];
    spans.clear();
    for (const Rect& p : pieces) {
      if (p.top > top || p.bottom <= top) continue;
      if (!spans.empty() && spans.back().right == p.left) spans.back().right = p.right;
      else spans.push_back({p.left, top, p.right, bottom});
    }
    // Open rectangles that end above this band, or whose span changed, are finished.
    for (Rect& o : open) {
      const auto same = std::find_if(spans.begin(), spans.end(), [&](const Rect& s) { return s.left == o.left && s.right == o.right; });
      if (o.bottom == top && same != spans.end()) {
        o.bottom = bottom;
        same->left = same->right;  // taken
      } else {
        done.push_back(o);
        o.right = o.left;  // closed
      }
    }
    std::erase_if(open, [](const Rect& o) { return o.right == o.left; });
    for (const Rect& s : spans)
      if (s.left != s.right) open.push_back(s);
  }
  done.insert(done.end(), open.begin(), open.end());
  pieces.swap(done);
}

void place_into_record(int sprite) {
  const Placement p = place(sprite);
  SpriteRecord& r = detail::record(sprite);
  r.dest = p.dest;
  r.bound = p.bound;
}

template <typename F>
void for_each_in_layer(int layer, F&& f) {
  for (int s = state.first[static_cast<std::size_t>(layer)]; s != kNone;) {
    const int next = links(s).next;
    f(s);
    s = next;
  }
}

// A parent being redrawn redraws its children, in any layer, down the whole tree.
void propagate_redraws(std::uint32_t mask) {
  thread_local std::vector<int> stack;
  for (int layer = 0; layer < kLayers; ++layer) {
    if (!selected(mask, layer)) continue;
    for_each_in_layer(layer, [](int root) {
      if (links(root).parent != kNone || links(root).children.empty()) return;
      stack.assign(1, root);
      while (!stack.empty()) {
        const int parent = stack.back();
        stack.pop_back();
        const bool redraw = (detail::record(parent).flags & kRedraw) != 0;
        for (const int child : links(parent).children) {
          if (redraw) set_flags(detail::record(child), kRedrawOnce, 0);
          stack.push_back(child);
        }
      }
    });
  }
}

// Which sprites change, the damage they leave and the areas to restore.
void classify(std::uint32_t mask, const Rect& page_clip) {
  g_candidates.clear();
  for (int layer = 0; layer < kLayers; ++layer) {
    if (!selected(mask, layer)) continue;
    for_each_in_layer(layer, [](int s) {
      const SpriteRecord& r = detail::record(s);
      if (r.state == 2 && (r.flags & kDrawn) && !(r.flags & kRedraw)) g_candidates.push_back(s);
    });
  }
  g_grid.build(g_candidates, page_clip);
  // Areas listed before this sp_draw (sp_setbg, sp_bgorg, drt_set) are restored too: the
  // sprites there repaint them rather than vanish.
  if (g_restoring)
    for (int i = 0, n = state.dirty.count(); i < n; ++i) mark_damage(state.dirty[i]);
  for (int layer = 0; layer < kLayers; ++layer) {
    if (!selected(mask, layer)) continue;
    for_each_in_layer(layer, [&](int s) {
      SpriteRecord& r = detail::record(s);
      if (r.state == 2 && !(r.flags & kDrawn)) {
        place_into_record(s);
        if (!overlap(r.bound, page_clip)) return;
        set_flags(r, kRedrawOnce, 0);
        mark_dirty(r.bound);
      } else if (r.state == 2 && (r.flags & kRedraw)) {
        const Rect old = r.bound;
        place_into_record(s);
        const Rect now = r.bound;
        if (old.left != now.left || old.top != now.top || old.right != now.right || old.bottom != now.bottom) {
          mark_dirty(old);
          add_update(old);
        }
        mark_dirty(now);
      } else if (r.state == 1 && (r.flags & kDrawn)) {
        set_flags(r, 0, kDrawn | kPartialRepaint | kRedrawOnce);
        mark_dirty(r.bound);
        add_update(r.bound);
      }
    });
  }
}

void draw_layers(std::uint32_t mask, std::int32_t page_slot, graphics::Plane& page, const Rect& page_clip) {
  thread_local std::vector<Rect> pieces;
  for (int layer = 0; layer < kLayers; ++layer) {
    const bool drawn_layer = selected(mask, layer);
    for_each_in_layer(layer, [&](int s) {
      SpriteRecord& r = detail::record(s);
      if (r.flags & kPendingFree) {
        detail::release(s);
        return;
      }
      if (!drawn_layer) return;
      if (r.state == 2 && (r.flags & kRedraw)) {
        set_flags(r, 0, kRedrawOnce | kPartialRepaint | kDrawn);
        if (!overlap(r.bound, page_clip)) return;
        const SpriteRecord copy = r;
        draw_sprite(copy, page_slot, page);
        add_update(intersection(r.bound, page_clip));
        set_flags(r, kDrawn, 0);
      } else if (r.state == 2 && (r.flags & kPartialRepaint)) {
        pieces.clear();
        for (int q = links(s).repaint; q != kNone; q = state.pieces[static_cast<std::size_t>(q)].next) {
          const Rect piece = intersection(state.pieces[static_cast<std::size_t>(q)].area, page_clip);
          if (empty(piece)) continue;
          pieces.push_back(piece);
          add_update(piece);
        }
        const SpriteRecord copy = r;
        coalesce(pieces);
        if (!pieces.empty()) draw_sprite(copy, page_slot, page, pieces);
        set_flags(r, 0, kPartialRepaint | kRedrawOnce);
      } else if (r.state == 1 && (r.flags & kDrawn)) {
        add_update(r.bound);
        set_flags(r, 0, kDrawn | kPartialRepaint | kRedrawOnce);
      }
    });
  }
}

}  // namespace

std::uint32_t bi_sp_draw(vm::Args args) {
  const std::uint32_t mask = args.u(0), out = args.u(1);
  const std::int32_t page_slot = graphics::active_page();
  graphics::Plane* page = graphics::plane(page_slot);
  if (!page || (out != 0 && !vm::accessible(out, sizeof(Rect)))) return 0;
  std::lock_guard lock(display::display_lock());
  const Rect page_clip = page->clip();

  const graphics::Plane* background =
      static_cast<std::uint32_t>(state.background) < kNoBackground ? graphics::plane(state.background) : nullptr;
  g_restoring = background != nullptr;

  propagate_redraws(mask);
  for (const int s : g_with_pieces) links(s).repaint = kNone;
  g_with_pieces.clear();
  state.piece_count = 0;
  classify(mask, page_clip);

  if (background) {
    const Rect from{state.background_x, state.background_y, background->width, background->height};
    copy_dirty(state.dirty, page, 0, 0, background, &from);
  }
  draw_layers(mask, page_slot, *page, page_clip);

  if (out != 0) {
    const Rect changed = intersection(state.update, page_clip);
    vm::write_bytes(out, &changed, sizeof changed);
  }
  state.update = {0, 0, 0, 0};
  return 1;
}

}  // namespace vorane::sprites
