// Every kernel of the scaled engine against the test reference, over seeded random planes
// (odd sizes, random rectangles, random blend records), with and without a mask plane and
// with color_mapping off and on; whole planes compared, first differing pixel reported.
// VORANE_KERNEL_SEED=n re-runs the single case of that seed.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>

#include "blend_reference.h"
#include "graphics_fixture.h"

namespace vorane::graphics {
namespace {

using testing::GraphicsTest;

// Which (kernel mode, format pair) has a kernel; depths as 0 = 8 … 3 = 32 bits.
bool expected_present(int mode, int source, int destination) {
  switch (mode) {
    case 7: case 10: case 11: case 12: case 25: case 26: case 27: case 28: return source != 0;
    case 9: return source != 0 && destination != 0;
    case 8: return destination != 0;
    case 24: return source == 0;
    default: return true;
  }
}

class BlendKernels : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    ASSERT_TRUE(build_blend_tables());
    build_inverse_colour_map(display_palette());
  }
  void TearDown() override {
    set_color_mapping(0);
    GraphicsTest::TearDown();
  }

  static void randomise(Plane& p, std::mt19937& rng) {
    for (std::int32_t i = 0; i < p.pitch * p.height; ++i) p.bits[i] = static_cast<std::uint8_t>(rng());
    // Alpha extremes and keyed colours turn up often enough to take every branch.
    if (p.bpp == 32)
      for (std::int32_t y = 0; y < p.height; ++y)
        for (std::int32_t x = 0; x < p.width; ++x)
          if (rng() % 3 == 0) p.row(y)[4 * x + 3] = rng() % 2 ? 255 : 0;
  }

  enum class Engine { scaled, rotated, filtered };

  // Runs one random case; returns a description of the first difference, or "". The rotated
  // engines draw at angle 0 between rectangles of equal size, which maps pixel to pixel (even
  // sizes for the filtered one, whose samples then fall on pixel corners).
  std::string run_case(std::uint32_t seed, Engine engine = Engine::scaled) {
    std::mt19937 rng(seed);
    static constexpr int kDepths[] = {8, 16, 24, 32};
    const int sd = static_cast<int>(rng() % 4), dd = static_cast<int>(rng() % 4);
    const int sw = 2 + static_cast<int>(rng() % 36), sh = 2 + static_cast<int>(rng() % 6);
    int dw = 1 + static_cast<int>(rng() % 37), dh = 1 + static_cast<int>(rng() % 7);
    if (engine != Engine::scaled) dw = sw + static_cast<int>(rng() % 5), dh = sh + static_cast<int>(rng() % 5);
    Plane& src = make(1, sw, sh, kDepths[sd]);
    Plane& dst = make(2, dw, dh, kDepths[dd]);
    randomise(src, rng);
    randomise(dst, rng);
    const bool with_mask = rng() % 3 == 0;
    if (with_mask) {
      Plane& m = make(3, sw + static_cast<int>(rng() % 3), sh + static_cast<int>(rng() % 3), 8);
      randomise(m, rng);
    }
    const Plane* mask = with_mask ? plane(3) : nullptr;
    set_color_mapping(rng() % 2 ? 1 : 0);

    BlendRecord record{};
    record.mode = static_cast<std::uint8_t>(rng() % kBlendModes);
    record.selector = static_cast<std::uint8_t>(rng() % 4 ? 1 + rng() % 7 : rng());
    const std::uint32_t levels[] = {1, 127, 128, 254, 255, static_cast<std::uint32_t>(rng() & 255), static_cast<std::uint32_t>(rng() & 255)};
    record.level = static_cast<std::uint8_t>(levels[rng() % 7]);
    record.param = static_cast<std::uint8_t>(levels[rng() % 7]);
    record.colour_a = rng() % 2 ? read_pixel(src, 0, 0) : rng() & 0x01FFFFFF;
    if (src.bpp == 8 && rng() % 2) record.colour_a = 0x01000000 | src.bits[0];
    record.colour_b = rng() & 0x01FFFFFF;

    // Rectangles inside both planes (clipping has tests of its own).
    auto span = [&](int size, std::int32_t& lo, std::int32_t& hi) {
      lo = static_cast<std::int32_t>(rng() % static_cast<unsigned>(size));
      hi = lo + 1 + static_cast<std::int32_t>(rng() % static_cast<unsigned>(size - lo));
    };
    Rect sr, dr;
    span(sw, sr.left, sr.right);
    span(sh, sr.top, sr.bottom);
    span(dw, dr.left, dr.right);
    span(dh, dr.top, dr.bottom);
    if (engine != Engine::scaled) {
      auto equal = [&](int source_size, int destination_size, std::int32_t& slo, std::int32_t& shi, std::int32_t& dlo,
                       std::int32_t& dhi) {
        int size = 1 + static_cast<int>(rng() % static_cast<unsigned>(source_size));
        if (engine == Engine::filtered) size = std::max(2, size & ~1);
        slo = static_cast<std::int32_t>(rng() % static_cast<unsigned>(source_size - size + 1));
        shi = slo + size;
        dlo = static_cast<std::int32_t>(rng() % static_cast<unsigned>(destination_size - size + 1));
        dhi = dlo + size;
      };
      equal(sw, dw, sr.left, sr.right, dr.left, dr.right);
      equal(sh, dh, sr.top, sr.bottom, dr.top, dr.bottom);
      // Filtered 8-bit into 8-bit with colour mapping goes through the inverse map by design.
      if (engine == Engine::filtered && sd == 0 && dd == 0) set_color_mapping(0);
    }

    std::vector<std::uint8_t> expected = pixels(dst);
    NormalisedBlend n;
    const bool draws = normalise_blend(record, n);
    const bool masked = mask && n.maskable;
    const int mode = n.record.mode;
    if (draws && (masked || expected_present(mode, sd, dd))) {
      std::uint32_t source_colours[256], destination_colours[256];
      for (int i = 0; i < 256; ++i) {
        source_colours[i] = i < src.colour_count ? src.colours[i] & 0xFFFFFF : display_palette()[i];
        destination_colours[i] = i < dst.colour_count ? dst.colours[i] & 0xFFFFFF : display_palette()[i];
      }
      reference::Context ctx{source_colours, destination_colours, color_mapping() != 0, blend_table(n.table)};
      const std::uint64_t ws = static_cast<std::uint64_t>(sr.right - sr.left), hs = static_cast<std::uint64_t>(sr.bottom - sr.top);
      const std::uint64_t wd = static_cast<std::uint64_t>(dr.right - dr.left), hd = static_cast<std::uint64_t>(dr.bottom - dr.top);
      const std::uint64_t xstep = (ws << 32) / wd, ystep = (hs << 32) / hd;
      std::vector<std::uint8_t> source_copy = pixels(src);
      for (std::uint64_t j = 0; j < hd; ++j)
        for (std::uint64_t i = 0; i < wd; ++i) {
          const int x = sr.left + static_cast<int>((i * xstep) >> 32), y = sr.top + static_cast<int>((j * ystep) >> 32);
          const std::uint8_t* sp = source_copy.data() + (src.height - 1 - y) * src.pitch + x * src.bpp / 8;
          std::uint8_t* dp = expected.data() + (dst.height - 1 - dr.top - static_cast<int>(j)) * dst.pitch +
                             (dr.left + static_cast<int>(i)) * dst.bpp / 8;
          const int m = masked ? mask->row(y)[x] : -1;
          reference::pixel(n, src.bpp, sp, dst.bpp, dp, ctx, m);
        }
    }
    const bool result = engine == Engine::scaled ? scaled_blit(dst, &dr, src, &sr, mask, record)
                                                 : rotated_blit(dst, &dr, src, &sr, mask, record, 0, engine == Engine::filtered);
    std::ostringstream what;
    what << "engine " << int(engine) << " seed " << seed << ": mode " << int(record.mode) << " (kernel " << mode << ") " << src.bpp << "→" << dst.bpp
         << " level " << int(record.level) << " param " << int(record.param) << " selector " << int(record.selector)
         << (masked ? " masked" : "") << " color_mapping " << color_mapping();
    if (result != draws) return what.str() + ": result " + std::to_string(result);
    const std::vector<std::uint8_t> actual = pixels(dst);
    for (std::size_t k = 0; k < actual.size(); ++k)
      if (actual[k] != expected[k]) {
        const int row = dst.height - 1 - static_cast<int>(k / static_cast<std::size_t>(dst.pitch));
        const int column = static_cast<int>(k % static_cast<std::size_t>(dst.pitch)) / (dst.bpp / 8);
        what << ": pixel (" << column << ", " << row << ") byte " << k % (dst.bpp / 8) << " is " << int(actual[k])
             << ", expected " << int(expected[k]);
        return what.str();
      }
    return "";
  }
};

TEST_F(BlendKernels, ScaledKernelsMatchTheReference) {
  if (const char* seed = std::getenv("VORANE_KERNEL_SEED")) {
    EXPECT_EQ(run_case(static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10))), "");
    return;
  }
  int failures = 0;
  for (std::uint32_t seed = 0; seed < 10000 && failures < 5; ++seed) {
    const std::string difference = run_case(seed);
    if (!difference.empty()) {
      ADD_FAILURE() << difference;
      ++failures;
    }
  }
}

TEST_F(BlendKernels, RotatedKernelsMatchTheReference) {
  for (Engine engine : {Engine::rotated, Engine::filtered}) {
    int failures = 0;
    for (std::uint32_t seed = 0; seed < 5000 && failures < 5; ++seed) {
      const std::string difference = run_case(seed, engine);
      if (!difference.empty()) {
        ADD_FAILURE() << difference;
        ++failures;
      }
    }
  }
}

TEST_F(BlendKernels, RowSplitDoesNotChangeTheResult) {
  std::mt19937 rng(7);
  Plane& src = make(1, 301, 97, 32);
  randomise(src, rng);
  std::vector<std::uint8_t> results[2];
  for (int workers : {1, 3}) {
    platform::configure_row_workers(workers);
    Plane& dst = make(2, 257, 211, 24);
    const BlendRecord record{7, 0, 200, 0, 0, 0};
    const Rect dr{-20, 5, 240, 230};
    ASSERT_TRUE(scaled_blit(dst, &dr, src, nullptr, nullptr, record));
    results[workers == 3] = pixels(dst);
  }
  EXPECT_EQ(results[0], results[1]);
}

}  // namespace
}  // namespace vorane::graphics
