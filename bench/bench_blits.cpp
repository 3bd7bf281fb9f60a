// Blits at 1280 × 720 on one worker and on the pool, beside their peers in the same run:
// gcopy mode 0 32→32 against memcpy of the same rows; gcopy mode 7 (alpha) 32→32 and 32→24
// against pixman OVER (premultiplied a8r8g8b8 onto a8r8g8b8 / r8g8b8); gcopy fade (mode 3) and
// add (mode 13); gblit scaled down 2× and up 1.5× against pixman nearest scaling; gblita at 30°
// against pixman's bilinear affine transform. Names pair as "ours/…" and "peer/…". The alpha
// sources are random (every alpha equally likely: the worst case) and, for "sprite", soft
// discs: clear or opaque but for a rim of a few pixels, as in most game art.
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench_support.h"
#include "graphics/graphics.h"
#include "platform/platform.h"

namespace {

using namespace vorane;

// Every destination is 1280 × 720, whatever the source size, so each benchmark counts kWidth ×
// kHeight pixels per iteration and the ours and peer rates stay comparable.
constexpr int kWidth = 1280, kHeight = 720;

using bench::set_workers;

// Slots 1 and 2: a random source plane (alpha mixed over 0–255) and a destination.
void make_planes(int source_bpp, int destination_bpp, int source_w = kWidth, int source_h = kHeight) {
  // The lambda runs once, on the first call: it maps the script address space, silences the
  // reporter, resets the palettes and builds the blend tables. Later calls only rebuild the
  // planes. The result is kept in ready only so that the static initialiser runs.
  static const bool ready = [] {
    vm::init_address_space();
    platform::configure_reporter({.error_level = 0});
    graphics::reset_palettes();
    return graphics::build_blend_tables();
  }();
  (void)ready;
  // Slots 1 and 2 are replaced on every call, so each benchmark starts from planes of its own
  // sizes. Any pixman image still wrapping the old planes' memory must be gone before this runs.
  graphics::set_plane(1, graphics::create_plane(source_w, source_h, source_bpp));
  graphics::set_plane(2, graphics::create_plane(kWidth, kHeight, destination_bpp));
  // Reseeding with 1 on each call gives ours and the peer byte-identical planes when the sizes
  // match.
  std::mt19937 rng(1);
  graphics::Plane* s = graphics::plane(1);
  // The fill runs over pitch × height bytes, so row padding is filled too and every alpha byte is
  // uniformly random.
  for (std::int32_t i = 0; i < s->pitch * s->height; ++i) s->bits[i] = static_cast<std::uint8_t>(rng());
  graphics::Plane* d = graphics::plane(2);
  for (std::int32_t i = 0; i < d->pitch * d->height; ++i) d->bits[i] = static_cast<std::uint8_t>(rng());
}

// Slot 1's alpha as discs of radius 40 on a 96-pixel grid, alpha falling from 255 to 0 over
// 4 pixels at their rims.
void make_sprite_alpha() {
  // Only byte 3 of each 4-byte pixel is rewritten, so this expects a 32-bit slot 1. The colour
  // bytes stay random.
  graphics::Plane* s = graphics::plane(1);
  for (int y = 0; y < s->height; ++y)
    for (int x = 0; x < s->width; ++x) {
      // Each 96-pixel cell is centred on (48, 48), and edge is 40 minus the distance from that
      // centre, scaled by 64. At a distance of 36 or less it reaches at least 256 and clamps to
      // 255; at 38 it gives 128; at 40 or more it gives 0.
      const double dx = x % 96 - 48, dy = y % 96 - 48, edge = 40 - std::sqrt(dx * dx + dy * dy);
      s->row(y)[4 * x + 3] = static_cast<std::uint8_t>(std::clamp(edge * 64, 0.0, 255.0));
    }
}

// Mode and level go into the blend record, and slot 1 is blitted onto slot 2 at the origin. Planes
// and the worker setting are prepared before the loop, so only the blit is timed.
void gcopy(benchmark::State& state, std::uint8_t mode, std::uint8_t level, int source_bpp, int destination_bpp, bool sprite = false) {
  make_planes(source_bpp, destination_bpp);
  if (sprite) make_sprite_alpha();
  set_workers(state);
  const graphics::BlendRecord record{mode, 0, level, 0, 0, 0};
  // DoNotOptimize on the result keeps the call from being dropped as unused.
  for (auto _ : state) benchmark::DoNotOptimize(graphics::copy_blit(2, 0, 0, 1, nullptr, record));
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_ours_copy32(benchmark::State& state) { gcopy(state, 0, 0, 32, 32); }
void BM_ours_alpha32(benchmark::State& state) { gcopy(state, 7, 255, 32, 32); }
void BM_ours_alpha32to24(benchmark::State& state) { gcopy(state, 7, 255, 32, 24); }
void BM_ours_alpha32_sprite(benchmark::State& state) { gcopy(state, 7, 255, 32, 32, true); }
void BM_ours_fade32(benchmark::State& state) { gcopy(state, 3, 100, 32, 32); }
void BM_ours_add32(benchmark::State& state) { gcopy(state, 13, 200, 32, 32); }

// The peer runs memcpy over the same row bands the pool hands out. Each band copies (end − first)
// whole rows of pitch bytes, padding included.
void BM_peer_copy32(benchmark::State& state) {
  make_planes(32, 32);
  set_workers(state);
  const graphics::Plane* s = graphics::plane(1);
  graphics::Plane* d = graphics::plane(2);
  for (auto _ : state)
    platform::run_rows(kHeight, 32, [&](int first, int end) {
      std::memcpy(d->bits + static_cast<std::ptrdiff_t>(first) * d->pitch, s->bits + static_cast<std::ptrdiff_t>(first) * s->pitch,
                  static_cast<std::size_t>(end - first) * static_cast<std::size_t>(d->pitch));
    });
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// pixman images over the planes' own memory (premultiplied source made once).
struct PixmanPair {
  // Both images are unreferenced in the destructor. The destination wraps slot 2's bits directly,
  // so the pair must be gone before make_planes replaces that slot.
  pixman_image_t* source = nullptr;
  pixman_image_t* destination = nullptr;
  // This is the buffer the source image reads. It must not be resized once the image exists,
  // because pixman uses the memory it was given rather than a copy.
  std::vector<std::uint32_t> premultiplied;
  ~PixmanPair() {
    if (source) pixman_image_unref(source);
    if (destination) pixman_image_unref(destination);
  }
};
// Rebuilds the planes with a 32-bit source, then fills a premultiplied copy of slot 1 for pixman,
// whose OVER expects premultiplied colour.
std::unique_ptr<PixmanPair> pixman_pair(int destination_bpp, int source_w = kWidth, int source_h = kHeight, bool sprite = false) {
  make_planes(32, destination_bpp, source_w, source_h);
  if (sprite) make_sprite_alpha();
  auto pair = std::make_unique<PixmanPair>();
  graphics::Plane* s = graphics::plane(1);
  pair->premultiplied.resize(static_cast<std::size_t>(source_w) * source_h);
  for (int y = 0; y < source_h; ++y)
    for (int x = 0; x < source_w; ++x) {
      std::uint32_t v;
      // memcpy reads the pixel as a native word. On a little-endian host, byte 3 (the one
      // make_sprite_alpha writes) becomes the top byte, which is taken as alpha.
      std::memcpy(&v, s->row(y) + 4 * x, 4);
      const std::uint32_t a = v >> 24;
      // Each colour channel is scaled by alpha with rounding. For example, c = 200 and a = 128
      // give (25600 + 127) / 255 = 100.
      auto ch = [&](int shift) { return ((((v >> shift) & 255) * a + 127) / 255) << shift; };
      pair->premultiplied[static_cast<std::size_t>(y) * source_w + x] = (a << 24) | ch(16) | ch(8) | ch(0);
    }
  // The stride is source_w × 4 because premultiplied is packed with no row padding.
  pair->source = pixman_image_create_bits(PIXMAN_a8r8g8b8, source_w, source_h, pair->premultiplied.data(), source_w * 4);
  graphics::Plane* d = graphics::plane(2);
  // A 24-bit destination uses r8g8b8. The stride is the plane's pitch in bytes.
  pair->destination = pixman_image_create_bits(destination_bpp == 32 ? PIXMAN_a8r8g8b8 : PIXMAN_r8g8b8, kWidth, kHeight,
                                               reinterpret_cast<std::uint32_t*>(d->bits), d->pitch);
  return pair;
}

// Runs pixman over row bands with the pool's split.
template <class F>
void pixman_rows(F&& composite_band) {
  // run_rows hands out half-open bands [first, end), while pixman wants a start row and a height.
  platform::run_rows(kHeight, 32, [&](int first, int end) { composite_band(first, end - first); });
}

void over(benchmark::State& state, int destination_bpp, bool sprite = false) {
  auto pair = pixman_pair(destination_bpp, kWidth, kHeight, sprite);
  set_workers(state);
  for (auto _ : state)
    pixman_rows([&](int y, int h) {
      // Source and destination both start at row y, so each band composites the matching rows. The
      // mask offsets are unused because there is no mask.
      pixman_image_composite32(PIXMAN_OP_OVER, pair->source, nullptr, pair->destination, 0, y, 0, 0, 0, y, kWidth, h);
    });
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
void BM_peer_alpha32(benchmark::State& state) { over(state, 32); }
void BM_peer_alpha32to24(benchmark::State& state) { over(state, 24); }
void BM_peer_alpha32_sprite(benchmark::State& state) { over(state, 32, true); }

// Scaled copies: down 2× (2560 × 1440 → 1280 × 720) and up 1.5× (853 × 480 → 1280 × 720).
void ours_scaled(benchmark::State& state, int source_w, int source_h) {
  make_planes(32, 32, source_w, source_h);
  set_workers(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(graphics::scaled_blit(*graphics::plane(2), nullptr, *graphics::plane(1), nullptr, nullptr,
                                                   graphics::BlendRecord{}));
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
// pixman's transform maps destination to source, so the scale is source over destination: 2560 /
// 1280 = 2 for the 2× reduction, and 853 / 1280 ≈ 0.666 for the 1.5× enlargement.
void peer_scaled(benchmark::State& state, int source_w, int source_h) {
  auto pair = pixman_pair(32, source_w, source_h);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(source_w) / kWidth),
                              pixman_double_to_fixed(static_cast<double>(source_h) / kHeight));
  pixman_image_set_transform(pair->source, &t);
  pixman_image_set_filter(pair->source, PIXMAN_FILTER_NEAREST, nullptr, 0);
  set_workers(state);
  for (auto _ : state)
    pixman_rows([&](int y, int h) {
      pixman_image_composite32(PIXMAN_OP_SRC, pair->source, nullptr, pair->destination, 0, y, 0, 0, 0, y, kWidth, h);
    });
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
void BM_ours_scale_down2(benchmark::State& state) { ours_scaled(state, 2 * kWidth, 2 * kHeight); }
void BM_peer_scale_down2(benchmark::State& state) { peer_scaled(state, 2 * kWidth, 2 * kHeight); }
// A source of 853 × 480 scales by 1280 / 853 ≈ 1.5006 across and by exactly 1.5 down.
void BM_ours_scale_up15(benchmark::State& state) { ours_scaled(state, 853, 480); }
void BM_peer_scale_up15(benchmark::State& state) { peer_scaled(state, 853, 480); }

// 30° (171 of 2048 units) with bilinear filtering, copy mode.
void BM_ours_rotate30(benchmark::State& state) {
  make_planes(32, 32);
  set_workers(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(graphics::rotated_blit(*graphics::plane(2), nullptr, *graphics::plane(1), nullptr, nullptr,
                                                    graphics::BlendRecord{}, 171, true));
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
void BM_peer_rotate30(benchmark::State& state) {
  auto pair = pixman_pair(32);
  pixman_transform_t t;
  // 171 units of a 2048-unit turn, in radians, is about 0.5246, a little over 30°.
  const double angle = 171.0 * 2 * M_PI / 2048;
  pixman_transform_init_identity(&t);
  // Each call appends its step after the previous ones. Points are moved so the frame centre sits
  // at the origin, rotated, then moved back, which gives a rotation about the centre.
  pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-kWidth / 2.0), pixman_double_to_fixed(-kHeight / 2.0));
  pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(angle)), pixman_double_to_fixed(std::sin(angle)));
  pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(kWidth / 2.0), pixman_double_to_fixed(kHeight / 2.0));
  pixman_image_set_transform(pair->source, &t);
  pixman_image_set_filter(pair->source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  set_workers(state);
  for (auto _ : state)
    pixman_rows([&](int y, int h) {
      pixman_image_composite32(PIXMAN_OP_SRC, pair->source, nullptr, pair->destination, 0, y, 0, 0, 0, y, kWidth, h);
    });
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Each benchmark runs with argument 1 and then 0, which set_workers turns into one worker and then
// the pool. Wall time is used because the pool's threads do the work off the main thread's CPU
// clock.
#define BLIT_BENCH(name) BENCHMARK(name)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()
BLIT_BENCH(BM_ours_copy32);
BLIT_BENCH(BM_peer_copy32);
BLIT_BENCH(BM_ours_alpha32);
BLIT_BENCH(BM_peer_alpha32);
BLIT_BENCH(BM_ours_alpha32_sprite);
BLIT_BENCH(BM_peer_alpha32_sprite);
BLIT_BENCH(BM_ours_alpha32to24);
BLIT_BENCH(BM_peer_alpha32to24);
// Fade and add have no peer row to pair with.
BLIT_BENCH(BM_ours_fade32);
BLIT_BENCH(BM_ours_add32);
BLIT_BENCH(BM_ours_scale_down2);
BLIT_BENCH(BM_peer_scale_down2);
BLIT_BENCH(BM_ours_scale_up15);
BLIT_BENCH(BM_peer_scale_up15);
BLIT_BENCH(BM_ours_rotate30);
BLIT_BENCH(BM_peer_rotate30);

}  // namespace

// Rows named with ours are paired with rows named with peer.
int main(int argc, char** argv) { return vorane::bench::run_benchmarks_with_ratios(argc, argv, "ours", {"peer"}); }
