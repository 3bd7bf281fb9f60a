// A frame of sprites: a 1280 × 720 page (32- and 24-bit) over a background of the same depth,
// 1000 soft-edged 64 × 64 32-bit sprites (alpha, level 255) moving 1–4 pixels a frame along one
// seeded path. Ours: sp_draw with all of them moving ("all") and with 100 moving ("100"), and
// a full redraw through the same blits (background, then 1000 gcopy). Peers: pixman redrawing
// everything (SRC background, 1000 premultiplied OVER) and, for 100 movers, only the damage
// (a clip region of the movers' old and new boxes; the background and every sprite meeting it).
#include <pixman.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench_support.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "sprites/sprites.h"

namespace {

using namespace vorane;

// Plane 0 is the page, slot 1 the background and slots 2 to 9 hold the kSources distinct sprite
// images, so a sprite's source slot is kFirstSourceSlot plus its source index.
constexpr int kWidth = 1280, kHeight = 720, kSprites = 1000, kSide = 64, kSources = 8;
constexpr int kBackgroundSlot = 1, kFirstSourceSlot = 2;

// A sprite's top-left corner and its per-frame velocity. The velocity is reversed after the step
// once more than half the sprite has left the page, so the sprite can overshoot by up to 3 pixels.
// For example, x = -31 and vx = -4 gives x = -35, which is below -32, so vx becomes 4 and the next
// step brings x back to -31.
struct Mover {
  int x, y, vx, vy, source;
  void step() {
    x += vx, y += vy;
    if (x < -kSide / 2 || x > kWidth - kSide / 2) vx = -vx;
    if (y < -kSide / 2 || y > kHeight - kSide / 2) vy = -vy;
  }
};

// One scene per page depth: planes, sprites, the path and pixman's copies of the same pixels.
struct Scene {
  int depth = 32;
  std::vector<Mover> movers;
  // The VM address returned by sp_set for each sprite; move edits these records in place.
  std::vector<std::uint32_t> records;
  // The pixel buffers behind pixman_sources, since pixman reads them without copying. Moving an
  // inner vector into this one keeps its heap buffer, so the pointers stay valid as the outer
  // vector grows.
  std::vector<std::vector<std::uint32_t>> premultiplied;
  std::vector<pixman_image_t*> pixman_sources;
  std::vector<std::uint8_t> page_bytes, background_bytes;
  pixman_image_t* pixman_page = nullptr;
  pixman_image_t* pixman_background = nullptr;
  std::uint32_t args = 0;

  explicit Scene(int bpp) : depth(bpp) {
    vm::init_address_space();
    graphics::build_blend_tables();
    graphics::clear_plane_table();
    graphics::set_active_page(0);
    std::mt19937 random(1);
    graphics::set_plane(0, graphics::create_plane(kWidth, kHeight, bpp));
    graphics::set_plane(kBackgroundSlot, graphics::create_plane(kWidth, kHeight, bpp));
    graphics::Plane& background = *graphics::plane(kBackgroundSlot);
    for (std::size_t i = 0; i < static_cast<std::size_t>(background.pitch) * kHeight; ++i) background.bits[i] = static_cast<std::uint8_t>(random());
    for (int s = 0; s < kSources; ++s) {
      graphics::set_plane(kFirstSourceSlot + s, graphics::create_plane(kSide, kSide, 32));
      graphics::Plane& p = *graphics::plane(kFirstSourceSlot + s);
      std::vector<std::uint32_t> pre(kSide * kSide);
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          // dx and dy are doubled offsets from the centre, odd from -63 to 63. At the centre, a =
          // 255 - 2·255/4096 = 255; at the middle of an edge (63, 1), a = 255 - 3970·255/4096 = 8;
          // at a corner (63, 63), 494 is subtracted and clamped to 0. The result is a disc with
          // soft edges.
          const int dx = 2 * x - kSide + 1, dy = 2 * y - kSide + 1;
          const int a = std::max(0, 255 - (dx * dx + dy * dy) * 255 / (kSide * kSide));
          const std::uint32_t rgb = random() & 0xFFFFFF;
          const std::uint32_t v = rgb | static_cast<std::uint32_t>(a) << 24;
          std::memcpy(p.row(y) + 4 * x, &v, 4);
          // Premultiplies one channel with rounding. For a channel of 200 and alpha 128: (25600 +
          // 127) / 255 = 100.
          auto scale = [&](int shift) { return (((rgb >> shift) & 0xFF) * static_cast<std::uint32_t>(a) + 127) / 255 << shift; };
          pre[static_cast<std::size_t>(y * kSide + x)] = static_cast<std::uint32_t>(a) << 24 | scale(16) | scale(8) | scale(0);
        }
      premultiplied.push_back(std::move(pre));
      pixman_sources.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, premultiplied.back().data(), kSide * 4));
    }
    const pixman_format_code_t format = bpp == 32 ? PIXMAN_x8r8g8b8 : PIXMAN_r8g8b8;
    // pixman needs a stride that is a multiple of 4 bytes. That gives 5120 bytes per row at 32
    // bits and 3840 at 24 bits, both already aligned. The background is copied with this stride so
    // that both renderers start from the same pixels.
    const int stride = (kWidth * bpp / 8 + 3) & ~3;
    page_bytes.assign(static_cast<std::size_t>(stride) * kHeight, 0);
    background_bytes.assign(background.bits, background.bits + static_cast<std::size_t>(stride) * kHeight);
    pixman_page = pixman_image_create_bits(format, kWidth, kHeight, reinterpret_cast<std::uint32_t*>(page_bytes.data()), stride);
    pixman_background = pixman_image_create_bits(format, kWidth, kHeight, reinterpret_cast<std::uint32_t*>(background_bytes.data()), stride);

    sprites::start({.smoothing = 1});
    // A 64-byte scratch block in VM memory where call writes the argument words, which leaves room
    // for 16 words.
    args = vm::alloc(64, true);
    call(sprites::bi_sp_flag, {0});
    call(sprites::bi_sp_setbg, {kBackgroundSlot});
    const std::uint32_t blend = vm::alloc(12, true);
    // Bytes 7 and 255 at the first and third places, matching the mode and level that full_redraw
    // sets in its own BlendRecord.
    const std::uint8_t record[12] = {7, 0, 255};
    vm::write_bytes(blend, record, sizeof record);
    for (int i = 0; i < kSprites; ++i) {
      // Top-left positions from -32 to 1247 across and -32 to 687 down; each speed is 1 to 4
      // pixels with a random sign.
      Mover m{static_cast<int>(random() % kWidth) - kSide / 2, static_cast<int>(random() % kHeight) - kSide / 2,
              1 + static_cast<int>(random() % 4), 1 + static_cast<int>(random() % 4), static_cast<int>(random() % kSources)};
      if (random() % 2) m.vx = -m.vx;
      if (random() % 2) m.vy = -m.vy;
      movers.push_back(m);
      records.push_back(call(sprites::bi_sp_set, {static_cast<std::uint32_t>(i % 4), 2, static_cast<std::uint32_t>(m.x),
                                                  static_cast<std::uint32_t>(m.y), static_cast<std::uint32_t>(kFirstSourceSlot + m.source), 0, blend}));
    }
    // Draws every sprite once before any timing, so the page already holds the whole scene.
    call(sprites::bi_sp_draw, {0xFFFFFFFFu, 0});
  }
  // The pixman images are released here, before the member vectors that back them are destroyed.
  // Stopping the sprites and clearing the plane table lets the next Scene start from nothing.
  ~Scene() {
    for (pixman_image_t* image : pixman_sources) pixman_image_unref(image);
    pixman_image_unref(pixman_page);
    pixman_image_unref(pixman_background);
    sprites::stop();
    graphics::clear_plane_table();
  }
  // Writes the words one after another at args and passes that block to the handler; returns the
  // handler's result.
  std::uint32_t call(vm::BuiltinHandler handler, std::initializer_list<std::uint32_t> words) {
    std::uint32_t at = args;
    for (const std::uint32_t w : words) vm::store_word(at, w), at += 4;
    return handler(vm::Args(args));
  }
  // Moves the first `count` sprites one step and flags them for sp_draw.
  void move(int count) {
    for (int i = 0; i < count; ++i) {
      movers[static_cast<std::size_t>(i)].step();
      sprites::SpriteRecord& r = *vm::ptr<sprites::SpriteRecord>(records[static_cast<std::size_t>(i)]);
      r.x = movers[static_cast<std::size_t>(i)].x;
      r.y = movers[static_cast<std::size_t>(i)].y;
      // Sets kRedrawOnce on the sprite so that sp_draw repaints it; records of sprites that were
      // not moved are left untouched.
      r.flags = static_cast<std::uint16_t>(r.flags | sprites::kRedrawOnce);
    }
  }
};

// The scene of a depth; the planes and sprites are process-wide, so one scene at a time.
Scene& scene(int bpp) {
  // The scene is reset before the new one is built. If make_unique ran first, the old destructor
  // would then clear the plane table and stop the sprites of the new scene. The benchmarks are
  // registered with all 32-bit rows before the 24-bit ones, so the scene is rebuilt only once.
  static std::unique_ptr<Scene> current;
  if (!current || current->depth != bpp) {
    current.reset();
    current = std::make_unique<Scene>(bpp);
  }
  return *current;
}

// Each frame advances the first `moving` sprites, then draws. The movers keep their positions
// across benchmarks of the same depth.
void sp_draw(benchmark::State& state, int bpp, int moving) {
  Scene& s = scene(bpp);
  for (auto _ : state) {
    s.move(moving);
    s.call(sprites::bi_sp_draw, {0xFFFFFFFFu, 0});
  }
}

// Moves nothing. It copies the whole background onto page 0, then blends every sprite at its
// current position, so the "all" and "100" rows do the same work.
void full_redraw(benchmark::State& state, int bpp) {
  Scene& s = scene(bpp);
  graphics::BlendRecord copy{}, alpha{};
  alpha.mode = 7;
  alpha.level = 255;
  for (auto _ : state) {
    graphics::copy_blit(0, 0, 0, kBackgroundSlot, nullptr, copy);
    for (const Mover& m : s.movers) graphics::copy_blit(0, m.x, m.y, kFirstSourceSlot + m.source, nullptr, alpha);
  }
}

void pixman_full(benchmark::State& state, int bpp) {
  Scene& s = scene(bpp);
  for (auto _ : state) {
    // Only the background copy is split into row bands [first, end) by run_rows. The sprites are
    // composited one after another in mover order, so overlaps stack the same way as in the other
    // paths.
    platform::run_rows(kHeight, 32, [&](int first, int end) {
      pixman_image_composite32(PIXMAN_OP_SRC, s.pixman_background, nullptr, s.pixman_page, 0, first, 0, 0, 0, first, kWidth, end - first);
    });
    for (const Mover& m : s.movers)
      pixman_image_composite32(PIXMAN_OP_OVER, s.pixman_sources[static_cast<std::size_t>(m.source)], nullptr, s.pixman_page, 0, 0,
                               0, 0, m.x, m.y, kSide, kSide);
  }
}

// The damage of 100 movers: their old and new boxes as the page's clip region; the background
// and every sprite meeting the region drawn through it.
void pixman_damage(benchmark::State& state, int bpp) {
  Scene& s = scene(bpp);
  // A private copy of the path, so this benchmark advances its own movers and leaves the scene's
  // movers for sp_draw.
  std::vector<Mover> path(s.movers);
  std::vector<pixman_box32_t> boxes;
  for (auto _ : state) {
    boxes.clear();
    for (int i = 0; i < 100; ++i) {
      Mover& m = path[static_cast<std::size_t>(i)];
      // Each mover adds the box it leaves and the box it enters, giving 200 boxes, which pixman
      // merges into one region.
      boxes.push_back({m.x, m.y, m.x + kSide, m.y + kSide});
      m.step();
      boxes.push_back({m.x, m.y, m.x + kSide, m.y + kSide});
    }
    pixman_region32_t region;
    pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
    pixman_image_set_clip_region32(s.pixman_page, &region);
    const pixman_box32_t* extents = pixman_region32_extents(&region);
    // The background copy covers only the region's bounding box, and the clip trims it to the
    // boxes themselves.
    pixman_image_composite32(PIXMAN_OP_SRC, s.pixman_background, nullptr, s.pixman_page, extents->x1, extents->y1, 0, 0,
                             extents->x1, extents->y1, extents->x2 - extents->x1, extents->y2 - extents->y1);
    for (std::size_t i = 0; i < path.size(); ++i) {
      const Mover& m = path[i];
      const pixman_box32_t box{m.x, m.y, m.x + kSide, m.y + kSide};
      // A sprite is skipped only when it lies wholly outside the region; a sprite that overlaps
      // the region is drawn clipped to it.
      if (pixman_region32_contains_rectangle(&region, &box) == PIXMAN_REGION_OUT) continue;
      pixman_image_composite32(PIXMAN_OP_OVER, s.pixman_sources[static_cast<std::size_t>(m.source)], nullptr, s.pixman_page, 0, 0,
                               0, 0, m.x, m.y, kSide, kSide);
    }
    // The clip is removed before pixman_full runs on the same page image, and the region is freed
    // every frame.
    pixman_image_set_clip_region32(s.pixman_page, nullptr);
    pixman_region32_fini(&region);
  }
}

// The names differ only in their last part. main passes that part as ours or as a peer, so that
// rows of the same depth and mover count are compared.
void BM_page32_all_vorane_sp_draw(benchmark::State& state) { sp_draw(state, 32, kSprites); }
void BM_page32_all_full_redraw(benchmark::State& state) { full_redraw(state, 32); }
void BM_page32_all_pixman_full(benchmark::State& state) { pixman_full(state, 32); }
void BM_page32_100_vorane_sp_draw(benchmark::State& state) { sp_draw(state, 32, 100); }
void BM_page32_100_full_redraw(benchmark::State& state) { full_redraw(state, 32); }
void BM_page32_100_pixman_damage(benchmark::State& state) { pixman_damage(state, 32); }
void BM_page24_all_vorane_sp_draw(benchmark::State& state) { sp_draw(state, 24, kSprites); }
void BM_page24_all_full_redraw(benchmark::State& state) { full_redraw(state, 24); }
void BM_page24_all_pixman_full(benchmark::State& state) { pixman_full(state, 24); }
void BM_page24_100_vorane_sp_draw(benchmark::State& state) { sp_draw(state, 24, 100); }
void BM_page24_100_full_redraw(benchmark::State& state) { full_redraw(state, 24); }
void BM_page24_100_pixman_damage(benchmark::State& state) { pixman_damage(state, 24); }
BENCHMARK(BM_page32_all_vorane_sp_draw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page32_all_full_redraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page32_all_pixman_full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page32_100_vorane_sp_draw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page32_100_full_redraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page32_100_pixman_damage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page24_all_vorane_sp_draw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page24_all_full_redraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page24_all_pixman_full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page24_100_vorane_sp_draw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page24_100_full_redraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page24_100_pixman_damage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vorane::bench::run_benchmarks_with_ratios(argc, argv, "vorane_sp_draw", {"full_redraw", "pixman_full", "pixman_damage"});
}
