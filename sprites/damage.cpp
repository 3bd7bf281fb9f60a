// Damage on the sprites that stay as they were: the parts of them that the background restore
// will cover are kept as repaint pieces, disjoint from one another, and repainted through one
// blit per sprite.
#include <algorithm>
#include <array>
#include <utility>

#include "sprites/state.h"

namespace vorane::sprites::detail {
namespace {

State& state = g_state;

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
        const Cells c = cells(record(sprite).bound);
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

}  // namespace

void mark_damage(const Rect& area) {
  g_grid.visit(area, [&](int sprite) {
    SpriteRecord& r = record(sprite);
    if (!overlap(r.bound, area)) return;
    r.flags = static_cast<std::uint16_t>(r.flags | kPartialRepaint);
    if (links(sprite).repaint == kNone) g_with_pieces.push_back(sprite);
    insert_piece(sprite, intersection(r.bound, area));
  });
}

namespace {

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

}  // namespace

void begin_damage(const std::vector<int>& candidates, const Rect& page_clip) {
  for (const int s : g_with_pieces) links(s).repaint = kNone;
  g_with_pieces.clear();
  state.piece_count = 0;
  g_grid.build(candidates, page_clip);
}

void repaint_pieces(int sprite, const Rect& page_clip, std::vector<Rect>& out) {
  out.clear();
  for (int q = links(sprite).repaint; q != kNone; q = state.pieces[static_cast<std::size_t>(q)].next) {
    const Rect piece = intersection(state.pieces[static_cast<std::size_t>(q)].area, page_clip);
    if (!empty(piece)) out.push_back(piece);
  }
  coalesce(out);
}

}  // namespace vorane::sprites::detail
