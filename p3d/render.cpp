// p3d_render: the triangles are sorted (stable, ascending key: far first, additive faces
// last), set up once, then drawn in row bands on the row workers, each band drawing every
// triangle in order inside its rows. A pixel belongs to one band and sees the triangles in
// list order, so the picture is the same for any worker count.
#include <algorithm>
#include <unordered_map>

#include "p3d/p3d.h"
#include "platform/platform.h"

namespace vorane::p3d {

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

  std::unordered_map<std::uint32_t, const Plane*> textures;
  std::vector<TriangleSetup> setups;
  setups.reserve(scene.triangles.size());
  bool reads_target = false;
  for (const Triangle& t : scene.triangles) {
    const Plane* tex = nullptr;
    if (t.type < kTriangleTypes && (kTypeFlags[t.type] & kTextured)) {
      auto found = textures.find(t.texture);
      if (found == textures.end()) found = textures.emplace(t.texture, texture(context, t.texture)).first;
      tex = found->second;
      reads_target |= tex == &target;
    }
    TriangleSetup s;
    if (set_up(t, scene.vertices, tex, target.bpp, s)) setups.push_back(s);
  }
  const Rect clip = target.clip();
  if (setups.empty() || clip.right <= clip.left || clip.bottom <= clip.top) return;
  const auto band = [&](int first, int end) {
    const Rect rows{clip.left, clip.top + first, clip.right, clip.top + end};
    for (const TriangleSetup& s : setups) draw(s, target, depth, rows);
  };
  // A triangle textured with the target itself reads what earlier triangles wrote: bands
  // running side by side would race, so such a frame is drawn on this thread alone.
  if (reads_target)
    band(0, clip.bottom - clip.top);
  else
    platform::run_rows(clip.bottom - clip.top, 16, band);
}

}  // namespace vorane::p3d
