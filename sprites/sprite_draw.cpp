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
#include "platform/platform.h"
#include "sprites/state.h"

namespace vorane::sprites {
namespace {

detail::State& state = detail::g_state;
using detail::kNone;

constexpr std::uint16_t kRedraw = kRedrawOnce | kRedrawAlways;

bool selected(std::uint32_t mask, int layer) { return (mask >> layer) & 1u; }
void add_update(const Rect& r) { state.update = bounding(state.update, r); }
void set_flags(SpriteRecord& r, std::uint16_t set, std::uint16_t clear) {
  r.flags = static_cast<std::uint16_t>((r.flags & ~clear) | set);
}

// Whether this sp_draw restores the background (there is a background plane).
bool g_restoring = false;

// An area whose background the restore will copy. When the list overflows into one bounding
// rectangle the whole of it is restored, so all of it is damage too (left as it is, sprites
// there would be erased and not repainted).
void mark_dirty(const Rect& area) {
  detail::mark_damage(area);
  if (!state.dirty.append(area) && g_restoring) detail::mark_damage(state.dirty[0]);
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

void place_into_record(int sprite) {
  const Placement p = place(sprite);
  SpriteRecord& r = detail::record(sprite);
  r.dest = p.dest;
  r.bound = p.bound;
}

// A parent being redrawn redraws its children, in any layer, down the whole tree.
void propagate_redraws(std::uint32_t mask) {
  thread_local std::vector<int> stack;
  for (int layer = 0; layer < kLayers; ++layer) {
    if (!selected(mask, layer)) continue;
    detail::for_each_in_layer(layer, [](int root) {
      if (detail::links(root).parent != kNone || detail::links(root).children.empty()) return;
      stack.assign(1, root);
      while (!stack.empty()) {
        const int parent = stack.back();
        stack.pop_back();
        const bool redraw = (detail::record(parent).flags & kRedraw) != 0;
        for (const int child : detail::links(parent).children) {
          if (redraw) set_flags(detail::record(child), kRedrawOnce, 0);
          stack.push_back(child);
        }
      }
    });
  }
}

// Which sprites change, the damage they leave and the areas to restore.
void classify(std::uint32_t mask, const Rect& page_clip) {
  thread_local std::vector<int> candidates;
  candidates.clear();
  for (int layer = 0; layer < kLayers; ++layer) {
    if (!selected(mask, layer)) continue;
    detail::for_each_in_layer(layer, [](int s) {
      const SpriteRecord& r = detail::record(s);
      if (r.state == 2 && (r.flags & kDrawn) && !(r.flags & kRedraw)) candidates.push_back(s);
    });
  }
  detail::begin_damage(candidates, page_clip);
  // Areas listed before this sp_draw (sp_setbg, sp_bgorg, drt_set) are restored too: the
  // sprites there repaint them rather than vanish.
  if (g_restoring)
    for (int i = 0, n = state.dirty.count(); i < n; ++i) detail::mark_damage(state.dirty[i]);
  for (int layer = 0; layer < kLayers; ++layer) {
    if (!selected(mask, layer)) continue;
    detail::for_each_in_layer(layer, [&](int s) {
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

// One sprite's draw in this frame: a copy of its record, and its pieces ([first, end) of the
// frame's piece list; whole: none, the page's clip).
struct DrawCommand {
  SpriteRecord record;
  std::uint32_t first_piece = 0, end_piece = 0;
  bool whole = false;
};

struct Frame {
  std::vector<DrawCommand> commands;
  std::vector<Rect> pieces;
};

// The bookkeeping of the drawn layers, in drawing order: flags, pending frees, the update
// rectangle, and each draw as a command.
void collect_draws(std::uint32_t mask, const Rect& page_clip, Frame& frame) {
  thread_local std::vector<Rect> pieces;
  frame.commands.clear();
  frame.pieces.clear();
  for (int layer = 0; layer < kLayers; ++layer) {
    const bool drawn_layer = selected(mask, layer);
    detail::for_each_in_layer(layer, [&](int s) {
      SpriteRecord& r = detail::record(s);
      if (r.flags & kPendingFree) {
        detail::release(s);
        return;
      }
      if (!drawn_layer) return;
      if (r.state == 2 && (r.flags & kRedraw)) {
        set_flags(r, 0, kRedrawOnce | kPartialRepaint | kDrawn);
        if (!overlap(r.bound, page_clip)) return;
        frame.commands.push_back({r, 0, 0, true});
        add_update(intersection(r.bound, page_clip));
        set_flags(r, kDrawn, 0);
      } else if (r.state == 2 && (r.flags & kPartialRepaint)) {
        detail::repaint_pieces(s, page_clip, pieces);
        for (const Rect& piece : pieces) add_update(piece);
        if (!pieces.empty()) {
          const auto first = static_cast<std::uint32_t>(frame.pieces.size());
          frame.pieces.insert(frame.pieces.end(), pieces.begin(), pieces.end());
          frame.commands.push_back({r, first, static_cast<std::uint32_t>(frame.pieces.size()), false});
        }
        set_flags(r, 0, kPartialRepaint | kRedrawOnce);
      } else if (r.state == 1 && (r.flags & kDrawn)) {
        add_update(r.bound);
        set_flags(r, 0, kDrawn | kPartialRepaint | kRedrawOnce);
      }
    });
  }
}

// Rows per band at least: a band's share of a frame should outweigh handing it out.
constexpr int kMinBandRows = 32;

// The draws in row bands on the row workers, each band running every command that reaches it,
// in order, inside its rows. A blit's pixels do not depend on how it is clipped, so the page is
// the same for any split.
void run_draws(const Frame& frame, std::int32_t page_slot, graphics::Plane& page, const Rect& page_clip) {
  if (frame.commands.empty()) return;
  platform::run_rows(page_clip.bottom - page_clip.top, kMinBandRows, [&](int first, int end) {
    thread_local std::vector<Rect> inside;
    const Rect band{page_clip.left, page_clip.top + first, page_clip.right, page_clip.top + end};
    for (const DrawCommand& command : frame.commands) {
      if (!overlap(command.record.bound, band)) continue;
      if (command.whole) {
        draw_sprite(command.record, page_slot, page, std::span<const Rect>(&band, 1));
        continue;
      }
      inside.clear();
      for (std::uint32_t i = command.first_piece; i < command.end_piece; ++i)
        if (overlap(frame.pieces[i], band)) inside.push_back(intersection(frame.pieces[i], band));
      if (!inside.empty()) draw_sprite(command.record, page_slot, page, inside);
    }
  });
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
  classify(mask, page_clip);

  if (background) {
    const Rect from{state.background_x, state.background_y, background->width, background->height};
    copy_dirty(state.dirty, page, 0, 0, background, &from);
  }
  thread_local Frame frame;
  collect_draws(mask, page_clip, frame);
  run_draws(frame, page_slot, *page, page_clip);

  if (out != 0) {
    const Rect changed = intersection(state.update, page_clip);
    vm::write_bytes(out, &changed, sizeof changed);
  }
  state.update = {0, 0, 0, 0};
  return 1;
}

}  // namespace vorane::sprites
