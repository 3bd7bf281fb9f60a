// Which planes reach the screen at a presentation: a walk back from the view page over the
// frame's copies and the sprites' planes. The walk visits each plane once, so copy cycles end.
#include <algorithm>

#include "player/player.h"

namespace vorane::player {
namespace {

// A frame with more copies than this keeps only the first ones (a pathological script must not
// grow the list without end).
constexpr std::size_t kMaxEdges = 16384;

}  // namespace

void PlaneReach::copied(std::int32_t source, std::int32_t destination, std::optional<ScreenOffset> offset) {
  if (source == destination) return;
  // A frame copies the same planes again and again: one edge per pair.
  const std::uint64_t pair = (std::uint64_t{static_cast<std::uint32_t>(source)} << 32) | static_cast<std::uint32_t>(destination);
  if (const auto found = edge_of_pair_.find(pair); found != edge_of_pair_.end()) {
    Edge& e = edges_[found->second];
    if (e.offset && (!offset || e.offset->x != offset->x || e.offset->y != offset->y))
      e.offset = std::nullopt;  // two places, or one unknown: no one position
    return;
  }
  if (edges_.size() >= kMaxEdges) return;
  edge_of_pair_.emplace(pair, edges_.size());
  edges_.push_back({source, destination, offset});
}

void PlaneReach::sprite_plane(std::int32_t plane) {
  if (std::find(sprite_planes_.begin(), sprite_planes_.end(), plane) == sprite_planes_.end() &&
      sprite_planes_.size() < kMaxEdges)
    sprite_planes_.push_back(plane);
}

void PlaneReach::sprites_drawn(std::int32_t page) {
  if (std::find(sprite_pages_.begin(), sprite_pages_.end(), page) == sprite_pages_.end()) sprite_pages_.push_back(page);
}

std::map<std::int32_t, std::optional<ScreenOffset>> PlaneReach::presented(std::int32_t view_page) {
  // Sprites place their planes by their own coordinates: reached, position unknown.
  for (std::int32_t page : sprite_pages_)
    for (std::int32_t plane : sprite_planes_) copied(plane, page, std::nullopt);
  std::map<std::int32_t, std::optional<ScreenOffset>> reached{{view_page, ScreenOffset{}}};
  std::vector<std::int32_t> todo{view_page};
  while (!todo.empty()) {
    const std::int32_t destination = todo.back();
    todo.pop_back();
    const std::optional<ScreenOffset> at = reached[destination];
    for (const Edge& e : edges_) {
      if (e.destination != destination || reached.contains(e.source)) continue;
      std::optional<ScreenOffset> offset;
      if (at && e.offset) offset = ScreenOffset{at->x + e.offset->x, at->y + e.offset->y};
      reached[e.source] = offset;
      todo.push_back(e.source);
    }
  }
  edges_.clear();
  edge_of_pair_.clear();
  sprite_pages_.clear();
  return reached;
}

}  // namespace vorane::player
