// p3d_render: the triangles are sorted (stable, ascending key: far first, additive faces
// last), set up once on the row workers, then drawn in row bands on the row workers, each band
// drawing in list order the triangles that reach its rows. A pixel belongs to one band and sees
// the triangles in list order, so the picture is the same for any worker count.
#include <algorithm>
#include <unordered_map>

#include "p3d/p3d.h"
#include "platform/platform.h"

namespace vorane::p3d {
namespace {
// Triangles set up per block of the row workers: small blocks cost more to hand out than to run.
constexpr int kSetUpsPerBlock = 512;
}  // namespace

void render_with(Scene& scene, Plane& target, std::int32_t* depth, const Plane* (*texture)(void*, std::uint32_t),
                 void* context) {
  // Stable: (key, position in the list) pairs sorted, then the list put in that order.
  std::vector<std::pair<std::int32_t, std::uint32_t>> order(scene.triangles.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = {scene.triangles[i].key, static_cast<std::uint32_t>(i)};
  std::sort(order.begin(), order.end());
  std::vector<Triangle> sorted;
  sorted.reserve(order.size());
  for (const auto& entry : order) sorted.push_back(scene.triangles[entry.second]);
  scene.triangles.swap(sorted);

  // Textures are resolved here, on this thread (the resolver is the caller's); the set-ups
  // then run on the row workers, each into its own entries.
  const std::size_t count = scene.triangles.size();
  std::unordered_map<std::uint32_t, const Plane*> textures;
  std::vector<const Plane*> texture_of(count, nullptr);
  bool reads_target = false;
  for (std::size_t i = 0; i < count; ++i) {
    const Triangle& t = scene.triangles[i];
    if (t.type >= kTriangleTypes || !(kTypeFlags[t.type] & kTextured)) continue;
    auto found = textures.find(t.texture);
    if (found == textures.end()) found = textures.emplace(t.texture, texture(context, t.texture)).first;
    texture_of[i] = found->second;
    reads_target |= found->second == &target;
  }
  std::vector<TriangleSetup> setups(count);
  std::vector<std::uint8_t> drawn(count);
  platform::run_rows(static_cast<int>(count), kSetUpsPerBlock, [&](int first, int end) {
    for (int i = first; i < end; ++i)
      drawn[i] = set_up(scene.triangles[i], scene.vertices, texture_of[i], target.bpp, setups[i]);
  });
  std::vector<const TriangleSetup*> list;
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    if (drawn[i]) list.push_back(&setups[i]);

  const Rect clip = target.clip();
  if (list.empty() || clip.right <= clip.left || clip.bottom <= clip.top) return;
  const auto band = [&](int first, int end) {
    const Rect rows{clip.left, clip.top + first, clip.right, clip.top + end};
    for (const TriangleSetup* s : list)
      if (s->bottom > rows.top && s->top < rows.bottom) draw(*s, target, depth, rows);
  };
  // A triangle textured with the target itself reads what earlier triangles wrote: bands
  // running side by side would race, so such a frame is drawn on this thread alone.
  if (reads_target)
    band(0, clip.bottom - clip.top);
  else
    platform::run_rows(clip.bottom - clip.top, 16, band);
}

}  // namespace vorane::p3d
