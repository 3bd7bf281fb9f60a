// The image effects at 1280 × 720, 32-bit, on one worker and on the pool, beside their peers in
// the same run. Names pair as "vorane/…" with "pixman/…", "memcpy/…" or "reference/…":
// smooth up 1.5× and down 2× against pixman's bilinear scaling; rotate 30° against pixman's
// nearest affine transform; freemap onto a trapezoid against pixman's nearest projective
// transform; tiled 30° at zoom 1.5 against pixman's nearest affine transform with normal
// repeat; blur r = 4 and 32 along rows and columns against pixman's separable convolution (box,
// pad repeat); gradation against pixman's 3 × 3 convolution; scroll and slice against memcpy
// of the bytes they move; noise, monotone, mosaic and fire against the plain reference of the
// tests; each mesh warp (grid fill and render) against pixman's bilinear affine transform of
// the same area.
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench_support.h"
#include "effects/effects.h"
#include "effects/reference.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace {

using namespace vorane;

// Every destination is 1280 × 720, so pixels() counts the same work for both sides of each pair,
// whatever the source size.
constexpr int kWidth = 1280, kHeight = 720;

using bench::set_workers;

// Slot 1: a random 32-bit source (of a given size); slot 2: a random 1280 × 720 destination.
void make_planes(int source_w = kWidth, int source_h = kHeight) {
  // Runs once, on the first call: address space, angle tables, silent reporter and palettes. Later
  // calls only rebuild the planes.
  static const bool ready = [] {
    vm::init_address_space();
    runtime::build_angle_tables();
    platform::configure_reporter({.error_level = 0});
    graphics::reset_palettes();
    return true;
  }();
  (void)ready;
  // Both slots are replaced on every call. A Pixman wrapping the planes must therefore be built
  // after this and destroyed before the next call.
  graphics::set_plane(1, graphics::create_plane(source_w, source_h, 32));
  graphics::set_plane(2, graphics::create_plane(kWidth, kHeight, 32));
  // One seeded generator fills slot 1 and then slot 2. The two slots differ, but both sides of a
  // pair see identical bytes.
  std::mt19937 rng(1);
  for (int slot : {1, 2}) {
    graphics::Plane* p = graphics::plane(slot);
    // The fill covers pitch × height bytes, padding included.
    for (std::int32_t i = 0; i < p->pitch * p->height; ++i) p->bits[i] = static_cast<std::uint8_t>(rng());
  }
}

// Built-in calls with their argument words in script memory.
std::uint32_t call(vm::BuiltinHandler handler, std::initializer_list<std::int64_t> words) {
  // A single 64-byte block, allocated on the first call and reused for every call, holds the
  // arguments.
  static const std::uint32_t block = vm::alloc(64, true);
  std::uint32_t at = block;
  // Each word is stored as 32 bits, 4 bytes apart, so −1 becomes 0xFFFFFFFF. The 64-bit list type
  // lets unsigned values, such as script addresses, go in without narrowing.
  for (std::int64_t w : words) vm::store_word(at, static_cast<std::uint32_t>(w)), at += 4;
  return handler(vm::Args(block));
}
// Allocates a fresh block of 4 bytes per word, which the caller frees. It holds data handed to a
// built-in by address, as the freemap quad is.
std::uint32_t script_words(std::initializer_list<std::int32_t> words) {
  const std::uint32_t block = vm::alloc(static_cast<std::uint32_t>(4 * words.size()), true);
  std::uint32_t at = block;
  for (std::int32_t w : words) vm::store_word(at, static_cast<std::uint32_t>(w)), at += 4;
  return block;
}

// Items are destination pixels per iteration.
void pixels(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kWidth * kHeight); }

// pixman images over the planes' memory: slot 1 as the source, slot 2 as the destination.
struct Pixman {
  // x8r8g8b8 ignores the fourth byte, so the random alpha has no effect on the peer. Both images
  // wrap the planes' bytes with each plane's own pitch.
  pixman_image_t* source;
  pixman_image_t* destination;
  Pixman() {
    graphics::Plane* s = graphics::plane(1);
    graphics::Plane* d = graphics::plane(2);
    // The source takes slot 1's own size, which differs from 1280 × 720 in the smooth benchmarks.
    source = pixman_image_create_bits(PIXMAN_x8r8g8b8, s->width, s->height, reinterpret_cast<std::uint32_t*>(s->bits), s->pitch);
    destination = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, reinterpret_cast<std::uint32_t*>(d->bits), d->pitch);
  }
  ~Pixman() {
    pixman_image_unref(source);
    pixman_image_unref(destination);
  }
  // SRC composites over row bands with the pool's split.
  void run() {
    // SRC replaces destination pixels outright. The [first, end) bands from run_rows are passed as
    // a start row and a height.
    platform::run_rows(kHeight, 32, [&](int first, int end) {
      pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, destination, 0, first, 0, 0, 0, first, kWidth, end - first);
    });
  }
  // The transform and filter are set on the source, so they map each destination pixel back to a
  // source position.
  void transform(const pixman_transform_t& t, pixman_filter_t filter) {
    pixman_image_set_transform(source, &t);
    pixman_image_set_filter(source, filter, nullptr, 0);
  }
};

// turns is a fraction of a full circle. The centre is moved to the origin, rotated, scaled by 1 /
// zoom and moved back. Scaling by the reciprocal enlarges, because the map runs destination to
// source: at zoom 1.5 each destination step covers about 0.667 source pixels.
pixman_transform_t rotation(double turns, double zoom) {
  pixman_transform_t t;
  const double angle = turns * 2 * M_PI;
  pixman_transform_init_identity(&t);
  pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-kWidth / 2.0), pixman_double_to_fixed(-kHeight / 2.0));
  pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(angle)), pixman_double_to_fixed(std::sin(angle)));
  pixman_transform_scale(&t, nullptr, pixman_double_to_fixed(1 / zoom), pixman_double_to_fixed(1 / zoom));
  pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(kWidth / 2.0), pixman_double_to_fixed(kHeight / 2.0));
  return t;
}

// ---- smooth ------------------------------------------------------------------------------------
void vorane_smooth(benchmark::State& state, int source_w, int source_h) {
  make_planes(source_w, source_h);
  set_workers(state);
  for (auto _ : state) benchmark::DoNotOptimize(call(effects::bi_smooth, {2, 0, 1, 0, -1}));
  pixels(state);
}
void pixman_smooth(benchmark::State& state, int source_w, int source_h) {
  make_planes(source_w, source_h);
  Pixman p;
  pixman_transform_t t;
  // The scale is source over destination because the transform runs destination to source: 853 /
  // 1280 ≈ 0.666 for up, and 2560 / 1280 = 2 for down.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(source_w) / kWidth), pixman_double_to_fixed(double(source_h) / kHeight));
  p.transform(t, PIXMAN_FILTER_BILINEAR);
  set_workers(state);
  for (auto _ : state) p.run();
  pixels(state);
}
void BM_vorane_smooth_up15(benchmark::State& state) { vorane_smooth(state, 853, 480); }
void BM_pixman_smooth_up15(benchmark::State& state) { pixman_smooth(state, 853, 480); }
void BM_vorane_smooth_down2(benchmark::State& state) { vorane_smooth(state, 2 * kWidth, 2 * kHeight); }
void BM_pixman_smooth_down2(benchmark::State& state) { pixman_smooth(state, 2 * kWidth, 2 * kHeight); }

// ---- rotate, freemap, tiled -------------------------------------------------------------------
void BM_vorane_rotate30(benchmark::State& state) {
  make_planes();
  set_workers(state);
  // 171 units here match the 171.0 / 2048 turn by which the peer rotates.
  for (auto _ : state) benchmark::DoNotOptimize(call(effects::bi_rotate, {2, 0, 1, 0, 171, -1}));
  pixels(state);
}
void BM_pixman_rotate30(benchmark::State& state) {
  make_planes();
  Pixman p;
  p.transform(rotation(171.0 / 2048, 1), PIXMAN_FILTER_NEAREST);
  set_workers(state);
  for (auto _ : state) p.run();
  pixels(state);
}

// The trapezoid: top edge from x = 320 to 959, bottom edge the whole width.
constexpr double kTrapezoid[8] = {320, 0, 0, kHeight - 1, kWidth - 1, kHeight - 1, 959, 0};
// The corners go in the order top-left, bottom-left, bottom-right, top-right, the same order as
// kTrapezoid and as the source corners in trapezoid_transform.
void BM_vorane_freemap_trapezoid(benchmark::State& state) {
  make_planes();
  // The quad lives in script memory, built once before the loop and freed after it.
  const std::uint32_t quad = script_words({320, 0, 0, kHeight - 1, kWidth - 1, kHeight - 1, 959, 0});
  set_workers(state);
  for (auto _ : state) benchmark::DoNotOptimize(call(effects::bi_freemap, {2, quad, 1, 0, -1}));
  vm::free(quad);
  pixels(state);
}
// The projective transform taking the trapezoid's corners to the source's (destination → source).
pixman_transform_t trapezoid_transform() {
  // The source corners, in the same order as kTrapezoid: (0, 0), (0, 719), (1279, 719), (1279, 0).
  const double sx[4] = {0, 0, kWidth - 1, kWidth - 1}, sy[4] = {0, kHeight - 1, kHeight - 1, 0};
  // Eight equations in the eight unknowns h0 to h7, with h8 fixed at 1; column 8 holds the
  // right-hand side.
  double m[8][9] = {};
  for (int i = 0; i < 4; ++i) {
    const double x = kTrapezoid[2 * i], y = kTrapezoid[2 * i + 1];
    // Both rows come from multiplying out sx = (h0·x + h1·y + h2) / (h6·x + h7·y + 1); b is the
    // same for sy, using h3 to h5. For the corner (320, 0) mapping to (0, 0), row a reads 320·h0 +
    // h2 = 0.
    const double a[9] = {x, y, 1, 0, 0, 0, -x * sx[i], -y * sx[i], sx[i]};
    const double b[9] = {0, 0, 0, x, y, 1, -x * sy[i], -y * sy[i], sy[i]};
    std::memcpy(m[2 * i], a, sizeof a), std::memcpy(m[2 * i + 1], b, sizeof b);
  }
  for (int c = 0; c < 8; ++c) {  // Gauss–Jordan with partial pivoting
    // The row with the largest entry in column c, among the rows from c down, is swapped up, so
    // the division below uses the biggest pivot available.
    int pivot = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    std::swap(m[c], m[pivot]);
    // Column c is cleared from every other row, above and below. Columns before c are already zero
    // in the pivot row, so k can start at c.
    for (int r = 0; r < 8; ++r)
      if (r != c) {
        const double f = m[r][c] / m[c][c];
        for (int k = c; k < 9; ++k) m[r][k] -= f * m[c][k];
      }
  }
  double h[9];
  // After elimination each row keeps only its diagonal among columns 0 to 7, so each unknown is
  // its right-hand side divided by that diagonal.
  for (int i = 0; i < 8; ++i) h[i] = m[i][8] / m[i][i];
  h[8] = 1;
  pixman_transform_t t;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.matrix[r][c] = pixman_double_to_fixed(h[3 * r + c]);
  return t;
}
void BM_pixman_freemap_trapezoid(benchmark::State& state) {
  make_planes();
  Pixman p;
  p.transform(trapezoid_transform(), PIXMAN_FILTER_NEAREST);
  set_workers(state);
  for (auto _ : state) p.run();
  pixels(state);
}

void BM_vorane_tiled30_zoom15(benchmark::State& state) {
  make_planes();
  set_workers(state);
  for (auto _ : state) benchmark::DoNotOptimize(call(effects::bi_tiled, {2, 0, 1, 0, 171, 0x18000}));
  pixels(state);
}
void BM_pixman_tiled30_zoom15(benchmark::State& state) {
  make_planes();
  Pixman p;
  p.transform(rotation(171.0 / 2048, 1.5), PIXMAN_FILTER_NEAREST);
  // NORMAL repeat wraps coordinates that fall outside the source, which makes the peer tile like
  // the effect.
  pixman_image_set_repeat(p.source, PIXMAN_REPEAT_NORMAL);
  set_workers(state);
  for (auto _ : state) p.run();
  pixels(state);
}

// ---- blur and gradation -----------------------------------------------------------------------
void vorane_blur(benchmark::State& state, int n) {
  make_planes();
  set_workers(state);
  for (auto _ : state) benchmark::DoNotOptimize(call(effects::bi_blur, {2, 0, 0, 1, 0, n}));
  pixels(state);
}
// A box of 2r + 1 taps along x (or y) and one tap along the other axis.
void pixman_blur(benchmark::State& state, int r, bool rows) {
  make_planes();
  Pixman p;
  const int taps = 2 * r + 1;
  // pixman's separable parameters are width, height, x phase bits and y phase bits (both 0 here),
  // followed by width x weights and height y weights. For rows this gives taps x weights of 1 /
  // taps and one y weight of 1; for r = 4 that is nine weights of 1/9.
  std::vector<pixman_fixed_t> params{pixman_int_to_fixed(rows ? taps : 1), pixman_int_to_fixed(rows ? 1 : taps), 0, 0};
  for (int i = 0; i < taps; ++i) params.push_back(pixman_double_to_fixed(1.0 / taps));
  params.push_back(pixman_fixed_1);
  // For columns, the lone weight of 1 belongs first, as the single x weight. It is rotated from
  // the end to index 4, ahead of the y weights.
  if (!rows) std::rotate(params.begin() + 4, params.end() - 1, params.end());
  // If pixman rejects the parameters, the benchmark is skipped and its timed loop does not run.
  if (!pixman_image_set_filter(p.source, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(), static_cast<int>(params.size())))
    state.SkipWithError("pixman refused the filter");
  // PAD repeats edge pixels, so taps that reach past the border read the nearest edge pixel.
  pixman_image_set_repeat(p.source, PIXMAN_REPEAT_PAD);
  set_workers(state);
  for (auto _ : state) p.run();
  pixels(state);
}
void BM_vorane_blur_rows_r4(benchmark::State& state) { vorane_blur(state, 4); }
void BM_pixman_blur_rows_r4(benchmark::State& state) { pixman_blur(state, 4, true); }
void BM_vorane_blur_rows_r32(benchmark::State& state) { vorane_blur(state, 32); }
void BM_pixman_blur_rows_r32(benchmark::State& state) { pixman_blur(state, 32, true); }
void BM_vorane_blur_columns_r4(benchmark::State& state) { vorane_blur(state, -4); }
void BM_pixman_blur_columns_r4(benchmark::State& state) { pixman_blur(state, 4, false); }
void BM_vorane_blur_columns_r32(benchmark::State& state) { vorane_blur(state, -32); }
void BM_pixman_blur_columns_r32(benchmark::State& state) { pixman_blur(state, 32, false); }

void BM_vorane_gradation(benchmark::State& state) {
  make_planes();
  set_workers(state);
  for (auto _ : state) benchmark::DoNotOptimize(call(effects::bi_gradation, {2, 0, 0, 1, 0}));
  pixels(state);
}
void BM_pixman_gradation(benchmark::State& state) {
  make_planes();
  Pixman p;
  const pixman_fixed_t q = pixman_fixed_1 / 4;
  // A 3 × 3 kernel, given row-major after the width and height: 1/4 on each of the four edge
  // neighbours, and 0 at the centre and the corners. That makes 11 = 2 + 9 values.
  const pixman_fixed_t params[] = {pixman_int_to_fixed(3), pixman_int_to_fixed(3), 0, q, 0, q, 0, q, 0, q, 0};
  if (!pixman_image_set_filter(p.source, PIXMAN_FILTER_CONVOLUTION, params, 11)) state.SkipWithError("pixman refused the filter");
  pixman_image_set_repeat(p.source, PIXMAN_REPEAT_PAD);
  set_workers(state);
  for (auto _ : state) p.run();
  pixels(state);
}

// ---- scroll and slice against memcpy ----------------------------------------------------------
void BM_vorane_scroll(benchmark::State& state) {
  make_planes();
  set_workers(state);
  for (auto _ : state) benchmark::DoNotOptimize(call(effects::bi_scroll, {2, 0, 17, 5}));
  pixels(state);
}
// scroll reads and writes every byte twice: aside into a copy, then back.
void BM_memcpy_scroll(benchmark::State& state) {
  make_planes();
  graphics::Plane* d = graphics::plane(2);
  const std::size_t row = static_cast<std::size_t>(d->pitch);
  // aside holds a whole plane of pitch-wide rows, so each pass moves the full plane.
  std::vector<std::uint8_t> aside(row * kHeight);
  set_workers(state);
  for (auto _ : state) {
    platform::run_rows(kHeight, 16, [&](int first, int end) {
      std::memcpy(aside.data() + first * row, d->row(end - 1), (end - first) * row);
    });
    platform::run_rows(kHeight, 16, [&](int first, int end) {
      std::memcpy(d->row(end - 1), aside.data() + first * row, (end - first) * row);
    });
  }
  pixels(state);
}
void BM_vorane_slice(benchmark::State& state) {
  make_planes();
  set_workers(state);
  for (auto _ : state) benchmark::DoNotOptimize(call(effects::bi_slice, {2, 0, 40}));
  pixels(state);
}
// slice moves every row within itself once.
void BM_memcpy_slice(benchmark::State& state) {
  make_planes();
  graphics::Plane* d = graphics::plane(2);
  set_workers(state);
  for (auto _ : state)
    platform::run_rows(kHeight, 16, [&](int first, int end) {
      // Each row shifts right within itself by y mod 64 pixels. Source and destination overlap,
      // which needs memmove: row 70 moves 1274 pixels 6 places along.
      for (int y = first; y < end; ++y) std::memmove(d->row(y) + 4 * (y % 64), d->row(y), 4 * (kWidth - y % 64));
    });
  pixels(state);
}

// ---- noise, monotone, mosaic, fire against the plain reference --------------------------------
void BM_vorane_noise(benchmark::State& state) {
  make_planes();
  set_workers(state);
  // The amount 200 is the same argument BM_reference_noise passes.
  for (auto _ : state) benchmark::DoNotOptimize(call(effects::bi_noise, {2, 0, 200}));
  pixels(state);
}
void BM_vorane_monotone(benchmark::State& state) {
  make_planes();
  set_workers(state);
  // The two colours are the same ones BM_reference_monotone passes.
  for (auto _ : state) benchmark::DoNotOptimize(call(effects::bi_monotone, {2, 0, 0x102040, 0xF0E0A0}));
  pixels(state);
}
void BM_vorane_mosaic(benchmark::State& state) {
  make_planes();
  set_workers(state);
  // The two block arguments of 8 are the same as the reference mosaic's.
  for (auto _ : state) benchmark::DoNotOptimize(call(effects::bi_mosaic, {2, 0, 0, 1, 0, 8, 8}));
  pixels(state);
}
void BM_vorane_fire(benchmark::State& state) {
  make_planes();
  set_workers(state);
  for (auto _ : state) benchmark::DoNotOptimize(call(effects::bi_fire, {2, 0}));
  pixels(state);
}
template <class F>
void reference_run(benchmark::State& state, F&& run) {
  make_planes();
  // Image::of wraps slots 1 and 2 for the reference functions. Each iteration's result goes to
  // DoNotOptimize.
  effects::reference::Image source = effects::reference::Image::of(*graphics::plane(1));
  effects::reference::Image image = effects::reference::Image::of(*graphics::plane(2));
  set_workers(state);
  for (auto _ : state) benchmark::DoNotOptimize(run(image, source));
  pixels(state);
}
// The whole 1280 × 720 destination, which the reference calls cover.
const graphics::Rect kWhole{0, 0, kWidth, kHeight};
void BM_reference_noise(benchmark::State& state) {
  // The generator lives outside the loop, so its sequence carries on across iterations.
  effects::reference::Rand rand;
  reference_run(state, [&](auto& image, auto&) { return effects::reference::noise(image, kWhole, 200, rand); });
}
void BM_reference_monotone(benchmark::State& state) {
  reference_run(state, [](auto& image, auto&) { return effects::reference::monotone(image, kWhole, 0x102040, 0xF0E0A0); });
}
void BM_reference_mosaic(benchmark::State& state) {
  reference_run(state, [](auto& image, auto& source) { return effects::reference::mosaic(image, 0, 0, source, kWhole, 8, 8); });
}
void BM_reference_fire(benchmark::State& state) {
  effects::reference::Rand rand;
  reference_run(state, [&](auto& image, auto&) { return effects::reference::fire(image, kWhole, rand); });
}

// ---- mesh warps: grid fill and render against pixman's bilinear affine transform --------------
template <class Fill>
void vorane_mesh(benchmark::State& state, Fill&& fill) {
  make_planes();
  // The mesh state is reset, initialised and given a blob before timing, and only the fill runs
  // per iteration. The reset afterwards leaves no mesh behind for the next benchmark.
  effects::reset();
  call(effects::bi_ef_init, {0, 2, 0, 1, 0});
  call(effects::bi_ef_blob, {0, 640, 360, 80, 300});
  set_workers(state);
  for (auto _ : state) benchmark::DoNotOptimize(fill());
  effects::reset();
  pixels(state);
}
void BM_vorane_mesh_rotate(benchmark::State& state) { vorane_mesh(state, [] { return call(effects::bi_ef_rotate, {0, 640, 360, 0x14000, 171}); }); }
void BM_vorane_mesh_land(benchmark::State& state) { vorane_mesh(state, [] { return call(effects::bi_ef_land, {0, 4000, 100, 300}); }); }
void BM_vorane_mesh_ball(benchmark::State& state) { vorane_mesh(state, [] { return call(effects::bi_ef_ball, {0, 600, 100, 200}); }); }
void BM_vorane_mesh_whirl(benchmark::State& state) { vorane_mesh(state, [] { return call(effects::bi_ef_whirl, {0, 30}); }); }
void BM_vorane_mesh_raster(benchmark::State& state) { vorane_mesh(state, [] { return call(effects::bi_ef_raster, {0, 100, 200, 30}); }); }
void BM_vorane_mesh_water(benchmark::State& state) { vorane_mesh(state, [] { return call(effects::bi_ef_water, {0}); }); }
// One peer stands for all six warps: a 30° bilinear rotation at zoom 1.25 over the whole area.
// Each mesh ratio is therefore measured against the same work.
void pixman_mesh(benchmark::State& state) {
  make_planes();
  Pixman p;
  p.transform(rotation(171.0 / 2048, 1.25), PIXMAN_FILTER_BILINEAR);
  set_workers(state);
  for (auto _ : state) p.run();
  pixels(state);
}
void BM_pixman_mesh_rotate(benchmark::State& state) { pixman_mesh(state); }
void BM_pixman_mesh_land(benchmark::State& state) { pixman_mesh(state); }
void BM_pixman_mesh_ball(benchmark::State& state) { pixman_mesh(state); }
void BM_pixman_mesh_whirl(benchmark::State& state) { pixman_mesh(state); }
void BM_pixman_mesh_raster(benchmark::State& state) { pixman_mesh(state); }
void BM_pixman_mesh_water(benchmark::State& state) { pixman_mesh(state); }

// Each benchmark runs with argument 1 and then 0, meaning one worker and then the pool through
// set_workers. Results are in milliseconds of wall time, since the pool threads' CPU time is not
// on the main thread's clock.
#define EFFECT_BENCH(name) BENCHMARK(name)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()
EFFECT_BENCH(BM_vorane_smooth_up15);
EFFECT_BENCH(BM_pixman_smooth_up15);
EFFECT_BENCH(BM_vorane_smooth_down2);
EFFECT_BENCH(BM_pixman_smooth_down2);
EFFECT_BENCH(BM_vorane_rotate30);
EFFECT_BENCH(BM_pixman_rotate30);
EFFECT_BENCH(BM_vorane_freemap_trapezoid);
EFFECT_BENCH(BM_pixman_freemap_trapezoid);
EFFECT_BENCH(BM_vorane_tiled30_zoom15);
EFFECT_BENCH(BM_pixman_tiled30_zoom15);
EFFECT_BENCH(BM_vorane_blur_rows_r4);
EFFECT_BENCH(BM_pixman_blur_rows_r4);
EFFECT_BENCH(BM_vorane_blur_rows_r32);
EFFECT_BENCH(BM_pixman_blur_rows_r32);
EFFECT_BENCH(BM_vorane_blur_columns_r4);
EFFECT_BENCH(BM_pixman_blur_columns_r4);
EFFECT_BENCH(BM_vorane_blur_columns_r32);
EFFECT_BENCH(BM_pixman_blur_columns_r32);
EFFECT_BENCH(BM_vorane_gradation);
EFFECT_BENCH(BM_pixman_gradation);
EFFECT_BENCH(BM_vorane_scroll);
EFFECT_BENCH(BM_memcpy_scroll);
EFFECT_BENCH(BM_vorane_slice);
EFFECT_BENCH(BM_memcpy_slice);
EFFECT_BENCH(BM_vorane_noise);
EFFECT_BENCH(BM_reference_noise);
EFFECT_BENCH(BM_vorane_monotone);
EFFECT_BENCH(BM_reference_monotone);
EFFECT_BENCH(BM_vorane_mosaic);
EFFECT_BENCH(BM_reference_mosaic);
EFFECT_BENCH(BM_vorane_fire);
EFFECT_BENCH(BM_reference_fire);
EFFECT_BENCH(BM_vorane_mesh_rotate);
EFFECT_BENCH(BM_pixman_mesh_rotate);
EFFECT_BENCH(BM_vorane_mesh_land);
EFFECT_BENCH(BM_pixman_mesh_land);
EFFECT_BENCH(BM_vorane_mesh_ball);
EFFECT_BENCH(BM_pixman_mesh_ball);
EFFECT_BENCH(BM_vorane_mesh_whirl);
EFFECT_BENCH(BM_pixman_mesh_whirl);
EFFECT_BENCH(BM_vorane_mesh_raster);
EFFECT_BENCH(BM_pixman_mesh_raster);
EFFECT_BENCH(BM_vorane_mesh_water);
EFFECT_BENCH(BM_pixman_mesh_water);

}  // namespace

int main(int argc, char** argv) {
  // Three peer prefixes, one for each kind of peer named in the benchmarks above.
  return vorane::bench::run_benchmarks_with_ratios(argc, argv, "vorane", {"pixman", "memcpy", "reference"});
}
