// Every kernel of the scaled engine against the test reference, over seeded random planes
// (odd sizes, random rectangles, random blend records), with and without a mask plane and
// with color_mapping off and on; whole planes compared, first differing pixel reported. The
// rotated engines are compared at angle 0 pixel for pixel and, at other angles, with sampling
// positions worked out here from the rotation rules (bounding box, start position and steps,
// the edge neighbours and per-depth sampling of the bilinear filter).
// VORANE_KERNEL_SEED=n re-runs the single case of that seed.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>

#include "blend_reference.h"
#include "graphics_fixture.h"
#include "runtime/runtime.h"

namespace vorane::graphics {
namespace {

using testing::GraphicsTest;

// Which (kernel mode, format pair) has a kernel; depths as 0 = 8 … 3 = 32 bits.
bool expected_present(int mode, int source, int destination) {
  // Kernel modes 7, 10, 11, 12 and 25 to 28 need a source deeper than 8 bits, 9 needs both planes
  // deeper, 8 only a deeper destination, and 24 exists only for an 8-bit source. For example,
  // expected_present(9, 1, 0) is false because the destination index 0 is the 8-bit depth.
  switch (mode) {
    case 7: case 10: case 11: case 12: case 25: case 26: case 27: case 28: return source != 0;
    case 9: return source != 0 && destination != 0;
    case 8: return destination != 0;
    case 24: return source == 0;
    default: return true;
  }
}

// Each test gets the blend tables and the inverse colour map built against the display palette.
// The reference reads the tables through blend_table, and the filtered 8-bit samples read
// inverse_colour_map.
class BlendKernels : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // Asserting inside SetUp stops the test before any case runs when the tables cannot be built,
    // so no case compares against empty tables.
    ASSERT_TRUE(build_blend_tables());
    build_inverse_colour_map(display_palette());
  }
  void TearDown() override {
    // Cases switch the shared colour mapping setting at random, so it is put back to 0 before the
    // next test can see it.
    set_color_mapping(0);
    GraphicsTest::TearDown();
  }

  static void randomise(Plane& p, std::mt19937& rng) {
    // Every byte up to pitch × height is filled, the row padding included, so pixel memory
    // compared as a whole also catches a kernel that writes outside its rectangle.
    for (std::int32_t i = 0; i < p.pitch * p.height; ++i) p.bits[i] = static_cast<std::uint8_t>(rng());
    // Alpha extremes and keyed colours turn up often enough to take every branch.
    if (p.bpp == 32)
      for (std::int32_t y = 0; y < p.height; ++y)
        for (std::int32_t x = 0; x < p.width; ++x)
          if (rng() % 3 == 0) p.row(y)[4 * x + 3] = rng() % 2 ? 255 : 0;
  }

  // The first byte of dst that differs from `expected` (its pixel memory), or "".
  static std::string first_difference(const Plane& dst, const std::vector<std::uint8_t>& expected) {
    // Rows are stored bottom-up, so a byte offset k lies in row height−1−k/pitch. With pitch 12,
    // height 4 and 24 bits, k = 13 is row 2, column 0, byte 1.
    const std::vector<std::uint8_t> actual = pixels(dst);
    for (std::size_t k = 0; k < actual.size(); ++k)
      if (actual[k] != expected[k]) {
        const int row = dst.height - 1 - static_cast<int>(k / static_cast<std::size_t>(dst.pitch));
        const int column = static_cast<int>(k % static_cast<std::size_t>(dst.pitch)) / (dst.bpp / 8);
        std::ostringstream what;
        what << ": pixel (" << column << ", " << row << ") byte " << k % (dst.bpp / 8) << " is " << int(actual[k])
             << ", expected " << int(expected[k]);
        return what.str();
      }
    return "";
  }

  enum class Engine { scaled, rotated, filtered };

  // Runs one random case; returns a description of the first difference, or "". The rotated
  // engines draw at angle 0 between rectangles of equal size, which maps pixel to pixel (even
  // sizes for the filtered one, whose samples then fall on pixel corners).
  std::string run_case(std::uint32_t seed, Engine engine = Engine::scaled) {
    // Everything random in a case comes from this one seed, which is why a failure message with
    // its seed can be replayed alone through VORANE_KERNEL_SEED. sd and dd index kDepths and are
    // passed on to expected_present.
    std::mt19937 rng(seed);
    static constexpr int kDepths[] = {8, 16, 24, 32};
    const int sd = static_cast<int>(rng() % 4), dd = static_cast<int>(rng() % 4);
    const int sw = 2 + static_cast<int>(rng() % 36), sh = 2 + static_cast<int>(rng() % 6);
    int dw = 1 + static_cast<int>(rng() % 37), dh = 1 + static_cast<int>(rng() % 7);
    // For the rotated engines the destination is 0 to 4 pixels larger than the source each way, so
    // equal-size rectangles always fit in both planes.
    if (engine != Engine::scaled) dw = sw + static_cast<int>(rng() % 5), dh = sh + static_cast<int>(rng() % 5);
    Plane& src = make(1, sw, sh, kDepths[sd]);
    Plane& dst = make(2, dw, dh, kDepths[dd]);
    randomise(src, rng);
    randomise(dst, rng);
    const bool with_mask = rng() % 3 == 0;
    if (with_mask) {
      // The mask is 8-bit, indexed by source coordinates, and may be up to 2 pixels larger than
      // the source each way.
      Plane& m = make(3, sw + static_cast<int>(rng() % 3), sh + static_cast<int>(rng() % 3), 8);
      randomise(m, rng);
    }
    const Plane* mask = with_mask ? plane(3) : nullptr;
    set_color_mapping(rng() % 2 ? 1 : 0);

    BlendRecord record{};
    record.mode = static_cast<std::uint8_t>(rng() % kBlendModes);
    // Three times in four the selector is 1 to 7; otherwise it is any byte, to reach whatever
    // normalise_blend makes of out-of-range values.
    record.selector = static_cast<std::uint8_t>(rng() % 4 ? 1 + rng() % 7 : rng());
    // The levels cover the edges 1, 127/128 and 254/255, plus two random values drawn once per
    // case.
    const std::uint32_t levels[] = {1, 127, 128, 254, 255, static_cast<std::uint32_t>(rng() & 255), static_cast<std::uint32_t>(rng() & 255)};
    record.level = static_cast<std::uint8_t>(levels[rng() % 7]);
    record.param = static_cast<std::uint8_t>(levels[rng() % 7]);
    // Half the time colour_a is the source's first pixel, so a colour compared against source
    // pixels is sure to match at least once. For 8-bit sources it may instead be that pixel's
    // index with bit 24 set.
    record.colour_a = rng() % 2 ? read_pixel(src, 0, 0) : rng() & 0x01FFFFFF;
    if (src.bpp == 8 && rng() % 2) record.colour_a = 0x01000000 | src.bits[0];
    record.colour_b = rng() & 0x01FFFFFF;

    // Rectangles inside both planes (clipping has tests of its own).
    auto span = [&](int size, std::int32_t& lo, std::int32_t& hi) {
      // lo is in [0, size) and hi in (lo, size], so every rectangle is non-empty and lies inside
      // its plane.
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
        // The filtered engine gets an even size of at least 2, so 7 becomes 6 and 1 becomes 2.
        // Because destination_size ≥ source_size ≥ size, both position ranges hold at least one
        // value.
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

    // Expected starts as the untouched destination, and only pixels the reference computes change.
    // Where no kernel runs, the engine must leave every byte alone.
    std::vector<std::uint8_t> expected = pixels(dst);
    NormalisedBlend n;
    // The reference works from the normalised record, whose mode is the kernel mode that may
    // differ from record.mode. draws says whether anything is drawn at all.
    const bool draws = normalise_blend(record, n);
    const bool masked = mask && n.maskable;
    const int mode = n.record.mode;
    // A masked draw is expected whatever expected_present says for the depth pair. An unmasked one
    // is expected only where that mode has a kernel for it.
    if (draws && (masked || expected_present(mode, sd, dd))) {
      std::uint32_t source_colours[256], destination_colours[256];
      for (int i = 0; i < 256; ++i) {
        // Palette entries past colour_count fall back to the display palette, and only the low 24
        // bits of stored colours take part.
        source_colours[i] = i < src.colour_count ? src.colours[i] & 0xFFFFFF : display_palette()[i];
        destination_colours[i] = i < dst.colour_count ? dst.colours[i] & 0xFFFFFF : display_palette()[i];
      }
      reference::Context ctx{source_colours, destination_colours, color_mapping() != 0, blend_table(n.table)};
      const std::uint64_t ws = static_cast<std::uint64_t>(sr.right - sr.left), hs = static_cast<std::uint64_t>(sr.bottom - sr.top);
      const std::uint64_t wd = static_cast<std::uint64_t>(dr.right - dr.left), hd = static_cast<std::uint64_t>(dr.bottom - dr.top);
      // The steps are 32.32 fixed point. With ws = 3 and wd = 5, xstep is 3·2^32/5, and columns i
      // = 0…4 read source columns 0, 0, 1, 1, 2.
      const std::uint64_t xstep = (ws << 32) / wd, ystep = (hs << 32) / hd;
      std::vector<std::uint8_t> source_copy = pixels(src);
      for (std::uint64_t j = 0; j < hd; ++j)
        for (std::uint64_t i = 0; i < wd; ++i) {
          const int x = sr.left + static_cast<int>((i * xstep) >> 32), y = sr.top + static_cast<int>((j * ystep) >> 32);
          const std::uint8_t* sp = source_copy.data() + (src.height - 1 - y) * src.pitch + x * src.bpp / 8;
          std::uint8_t* dp = expected.data() + (dst.height - 1 - dr.top - static_cast<int>(j)) * dst.pitch +
                             (dr.left + static_cast<int>(i)) * dst.bpp / 8;
          // −1 tells the reference that there is no mask value for this pixel.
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
    // A mismatch in the boolean result is reported before any pixel comparison, since the expected
    // pixels assume the drawing decision was right.
    if (result != draws) return what.str() + ": result " + std::to_string(result);
    const std::string difference = first_difference(dst, expected);
    return difference.empty() ? "" : what.str() + difference;
  }

  // The sample the filtered engine feeds to the mode at 16.16 position (u, v), as a pixel of
  // `bpp` bits in `out`: 24/32-bit sources interpolate their bytes; 16-bit sources their 5-5-5
  // expansion (nearest in modes reading their alpha layout); 8-bit sources their colours,
  // except the coverage bytes of mode 24, and into 8-bit planes (nearest without colour
  // mapping, the inverse colour map of the interpolated colour with it).
  static int filtered_sample(const Plane& src, const std::vector<std::uint8_t>& bits, const Rect& sample, std::int64_t u,
                             std::int64_t v, int mode, int dbpp, const std::uint32_t* colours, std::uint8_t* out) {
    // u and v are 16.16 positions, and their integer parts pick the top-left of the four
    // neighbours.
    const int x = static_cast<int>(u >> 16), y = static_cast<int>(v >> 16), bytes = src.bpp / 8;
    auto at = [&](int px, int py) { return bits.data() + (src.height - 1 - py) * src.pitch + px * bytes; };
    // At the right or bottom edge of the sample rectangle the neighbour repeats the pixel itself
    // rather than reading past the edge.
    const int x1 = x + 1 < sample.right ? x + 1 : x, y1 = y + 1 < sample.bottom ? y + 1 : y;
    const std::uint8_t* p[4] = {at(x, y), at(x1, y), at(x, y1), at(x1, y1)};
    // Only the top 8 bits of each 16-bit fraction are used. With fx = fy = 0x8000, fxy is 0x4000.
    const std::int64_t fx = u & 0xFF00, fy = v & 0xFF00, fxy = (fx * fy) >> 16;
    auto lerp = [&](const int c[4]) {
      // Bilinear form c0 + (c1−c0)fx + (c2−c0)fy + (c3−c1−c2+c0)fxy, divided by 65536 with
      // rounding toward minus infinity. For c = {0, 255, 0, 255}, fx = 0x8000 and fy = 0, m is
      // 8355840 and the result is 127. For m = −1 the result is c0 − 1.
      const std::int64_t m = (c[3] - c[1] - c[2] + c[0]) * fxy + (c[1] - c[0]) * fx + (c[2] - c[0]) * fy;
      return static_cast<int>(c[0] + (m >= 0 ? m / 65536 : -((-m + 65535) / 65536)));
    };
    // Nearest sampling covers 16-bit sources in modes that read their alpha layout, and 8-bit into
    // 8-bit without colour mapping, except mode 24.
    const bool nearest = (src.bpp == 16 && reference::reads_source_alpha(mode)) ||
                         (src.bpp == 8 && dbpp == 8 && mode != 24 && !color_mapping());
    if (nearest) {
      std::copy(p[0], p[0] + bytes, out);
      return src.bpp;
    }
    // 24- and 32-bit pixels, and the coverage bytes of mode 24, are interpolated byte by byte, and
    // the sample keeps the source depth.
    if (src.bpp >= 24 || (src.bpp == 8 && mode == 24)) {
      for (int k = 0; k < bytes; ++k) {
        const int c[4] = {p[0][k], p[1][k], p[2][k], p[3][k]};
        out[k] = static_cast<std::uint8_t>(lerp(c));
      }
      return src.bpp;
    }
    std::uint32_t rgb[4];
    // The other cases interpolate colours: palette entries for 8-bit sources, the 5-5-5 expansion
    // of the low 15 bits for 16-bit ones. The result is a 24-bit pixel, low byte first.
    for (int k = 0; k < 4; ++k) rgb[k] = src.bpp == 8 ? colours[p[k][0]] : reference::expand(reference::word(p[k]) & 0x7FFF);
    for (int ch = 0; ch < 3; ++ch) {
      const int c[4] = {int(rgb[0] >> (8 * ch) & 255), int(rgb[1] >> (8 * ch) & 255), int(rgb[2] >> (8 * ch) & 255),
                        int(rgb[3] >> (8 * ch) & 255)};
      out[ch] = static_cast<std::uint8_t>(lerp(c));
    }
    if (src.bpp == 8 && dbpp == 8) {
      // 8-bit into 8-bit maps the interpolated colour back through the inverse map. Its 15-bit
      // index puts the top 5 bits of out[2] highest and those of out[0] lowest.
      out[0] = inverse_colour_map()[(out[2] >> 3) << 10 | (out[1] >> 3) << 5 | (out[0] >> 3)];
      return 8;
    }
    return 24;
  }

  // A random rotation (angles 0, 30°, 90°, 200°, −45° or any), rectangles reaching outside both
  // planes and either way round; "" when the engine drew what the rotation rules give.
  std::string rotated_case(std::uint32_t seed, bool filtered) {
    std::mt19937 rng(seed);
    static constexpr int kDepths[] = {8, 16, 24, 32};
    const int sd = static_cast<int>(rng() % 4), dd = static_cast<int>(rng() % 4);
    Plane& src = make(1, 2 + static_cast<int>(rng() % 30), 2 + static_cast<int>(rng() % 20), kDepths[sd]);
    Plane& dst = make(2, 1 + static_cast<int>(rng() % 40), 1 + static_cast<int>(rng() % 30), kDepths[dd]);
    randomise(src, rng);
    randomise(dst, rng);
    const bool with_mask = rng() % 4 == 0;
    // The mask here is one pixel smaller, equal, or one larger than the source each way, so
    // bound_w and bound_h can shrink the sampled area.
    if (with_mask) randomise(make(3, src.width + static_cast<int>(rng() % 3) - 1, src.height + static_cast<int>(rng() % 3) - 1, 8), rng);
    const Plane* mask = with_mask ? plane(3) : nullptr;
    set_color_mapping(rng() % 2 ? 1 : 0);
    BlendRecord record{};
    record.mode = static_cast<std::uint8_t>(rng() % kBlendModes);
    record.selector = static_cast<std::uint8_t>(rng() % 4 ? 1 + rng() % 7 : rng());
    const std::uint32_t levels[] = {1, 128, 255, static_cast<std::uint32_t>(rng() & 255)};
    record.level = static_cast<std::uint8_t>(levels[rng() % 4]);
    record.param = static_cast<std::uint8_t>(levels[rng() % 4]);
    record.colour_a = rng() % 2 ? read_pixel(src, 0, 0) : rng() & 0x01FFFFFF;
    record.colour_b = rng() & 0x01FFFFFF;
    // Angles are in units where 2048 is a full turn, as the & 2047 and the +512 for the cosine
    // below show. The last entry is any 32-bit value, reduced by that mask.
    const std::int32_t angles[] = {0, 171, 512, 1138, -256, static_cast<std::int32_t>(rng())};
    const std::int32_t angle = angles[rng() % 6];
    auto rect = [&](const Plane& p) {
      Rect r;
      // Edges may start up to 3 pixels before the plane and reach past it. One time in four each
      // axis is given back to front.
      r.left = static_cast<std::int32_t>(rng() % static_cast<unsigned>(p.width + 4)) - 3;
      r.top = static_cast<std::int32_t>(rng() % static_cast<unsigned>(p.height + 4)) - 3;
      r.right = r.left + 1 + static_cast<std::int32_t>(rng() % static_cast<unsigned>(p.width + 6));
      r.bottom = r.top + 1 + static_cast<std::int32_t>(rng() % static_cast<unsigned>(p.height + 6));
      if (rng() % 4 == 0) std::swap(r.left, r.right);
      if (rng() % 4 == 0) std::swap(r.top, r.bottom);
      return r;
    };
    const Rect sr = rect(src), dr = rect(dst);

    std::vector<std::uint8_t> expected = pixels(dst);
    NormalisedBlend n;
    bool draws = normalise_blend(record, n);
    const bool masked = mask && n.maskable;
    const int mode = n.record.mode;
    bool mirror = false, flip = false;
    // Reversing either rectangle on an axis toggles the same flag, so a destination and a source
    // both reversed horizontally leave mirror false.
    auto span = [](std::int64_t lo, std::int64_t hi, bool& reversed) {
      if (hi < lo) reversed = !reversed, std::swap(lo, hi);
      return std::pair{lo, hi};
    };
    const auto [dl, dright] = span(dr.left, dr.right, mirror);
    const auto [dt, dbottom] = span(dr.top, dr.bottom, flip);
    const auto [sl, sright] = span(sr.left, sr.right, mirror);
    const auto [st, sbottom] = span(sr.top, sr.bottom, flip);
    const std::int64_t dw = dright - dl, dh = dbottom - dt, sw = sright - sl, sh = sbottom - st;
    // When a mask is given, sampling is bounded by the smaller of the source and mask sizes.
    const std::int64_t bound_w = mask ? std::min(src.width, mask->width) : src.width;
    const std::int64_t bound_h = mask ? std::min(src.height, mask->height) : src.height;
    // The rotated bounding box, centred on the destination rectangle, clipped to the plane.
    const std::int32_t e = mirror == flip ? angle : -angle;
    const std::int64_t sine = runtime::sine(e & 2047), cosine = runtime::sine((e + 512) & 2047);
    const std::int64_t box_h = (std::abs(cosine * dh) + std::abs(dw * sine) + 0x8000) >> 16;
    const std::int64_t box_w = (std::abs(dw * cosine) + std::abs(dh * sine) + 0x8000) >> 16;
    // The box is centred on the destination rectangle. With dt = 0, dh = 10 and box_h = 14,
    // box_top is −2, and the clip below then starts drawing at row 0.
    const std::int64_t box_top = dt + dh / 2 - box_h / 2, box_left = dl + dw / 2 - box_w / 2;
    const std::int64_t left = std::max<std::int64_t>(box_left, 0), right = std::min<std::int64_t>(box_left + box_w, dst.width);
    const std::int64_t top = std::max<std::int64_t>(box_top, 0), bottom = std::min<std::int64_t>(box_top + box_h, dst.height);
    const Rect sample{static_cast<std::int32_t>(std::clamp<std::int64_t>(sl, 0, bound_w)),
                      static_cast<std::int32_t>(std::clamp<std::int64_t>(st, 0, bound_h)),
                      static_cast<std::int32_t>(std::clamp<std::int64_t>(sright, 0, bound_w)),
                      static_cast<std::int32_t>(std::clamp<std::int64_t>(sbottom, 0, bound_h))};
    // An empty clipped box or an empty sample rectangle means nothing is drawn, and the engine has
    // to report false then.
    draws = draws && right > left && bottom > top && sample.right > sample.left && sample.bottom > sample.top;
    const bool present = masked || expected_present(mode, sd, dd);
    if (draws && present) {
      // Start position at the box's first pixel, from the box centre (mirror: from the right
      // edge; flip: from the bottom), and the steps per column and per row; the first drawn
      // pixel steps on from the box's, clipped or not.
      const std::int64_t x0 = mirror ? (box_w - 1) - box_w / 2 : -(box_w / 2);
      const std::int64_t y0 = flip ? (box_h - 1) - box_h / 2 : -(box_h / 2);
      // The corner offset is rotated, scaled by sw/dw (sh/dh for v), and moved to the source
      // centre in 16.16. For an odd width the half pixel is added, so sw = 5 centres on sl + 2.5.
      const std::int64_t u_box = ((x0 * cosine - y0 * sine) * sw) / dw + ((sl + sw / 2) << 16) + (sw % 2 ? 0x8000 : 0);
      const std::int64_t v_box = ((y0 * cosine + x0 * sine) * sh) / dh + ((st + sh / 2) << 16) + (sh % 2 ? 0x8000 : 0);
      std::int64_t du = cosine * sw / dw, dv = sine * sh / dh, du_row = -sine * sw / dw, dv_row = cosine * sh / dh;
      if (mirror) du = -du, dv = -dv;
      if (flip) du_row = -du_row, dv_row = -dv_row;
      // The start is moved from the box's corner to the first pixel kept after clipping, so a
      // clipped box samples the same positions it would unclipped.
      const std::int64_t u0 = u_box + (left - box_left) * du + (top - box_top) * du_row;
      const std::int64_t v0 = v_box + (left - box_left) * dv + (top - box_top) * dv_row;

      std::uint32_t source_colours[256], destination_colours[256];
      for (int i = 0; i < 256; ++i) {
        source_colours[i] = i < src.colour_count ? src.colours[i] & 0xFFFFFF : display_palette()[i];
        destination_colours[i] = i < dst.colour_count ? dst.colours[i] & 0xFFFFFF : display_palette()[i];
      }
      const reference::Context ctx{source_colours, destination_colours, color_mapping() != 0, blend_table(n.table)};
      const std::vector<std::uint8_t> source_copy = pixels(src);
      // These modes, and any masked draw, sample the nearest pixel even in the filtered engine.
      const bool never_filtered = mode == 1 || mode == 2 || mode == 4 || mode == 6 || mode == 23 || masked;
      for (std::int64_t j = 0; j < bottom - top; ++j)
        for (std::int64_t i = 0; i < right - left; ++i) {
          const std::int64_t u = u0 + j * du_row + i * du, v = v0 + j * dv_row + i * dv;
          const int x = static_cast<int>(u >> 16), y = static_cast<int>(v >> 16);
          // Positions whose integer part falls outside the clamped sample rectangle leave the
          // destination pixel unchanged.
          if (x < sample.left || x >= sample.right || y < sample.top || y >= sample.bottom) continue;
          std::uint8_t* dp = expected.data() + (dst.height - 1 - (top + j)) * dst.pitch + (left + i) * (dst.bpp / 8);
          const int m = masked ? mask->row(y)[x] : -1;
          if (filtered && !never_filtered) {
            std::uint8_t value[4];
            // filtered_sample returns the depth of the pixel it wrote into value, and the
            // reference reads that value as a source of that depth.
            const int bpp = filtered_sample(src, source_copy, sample, u, v, mode, dst.bpp, source_colours, value);
            reference::pixel(n, bpp, value, dst.bpp, dp, ctx, m);
          } else {
            const std::uint8_t* sp = source_copy.data() + (src.height - 1 - y) * src.pitch + x * (src.bpp / 8);
            reference::pixel(n, src.bpp, sp, dst.bpp, dp, ctx, m);
          }
        }
    }
    const bool result = rotated_blit(dst, &dr, src, &sr, mask, record, angle, filtered);
    std::ostringstream what;
    what << (filtered ? "filtered" : "rotated") << " seed " << seed << ": angle " << angle << " mode " << int(record.mode)
         << " (kernel " << mode << ") " << src.bpp << "→" << dst.bpp << (masked ? " masked" : "") << (mirror ? " mirror" : "")
         << (flip ? " flip" : "") << " color_mapping " << color_mapping();
    if (result != draws) return what.str() + ": result " + std::to_string(result);
    const std::string difference = first_difference(dst, expected);
    return difference.empty() ? "" : what.str() + difference;
  }
};

TEST_F(BlendKernels, ScaledKernelsMatchTheReference) {
  // With the variable set, only the scaled engine's case for that one seed runs, which makes a
  // reported seed easy to debug.
  if (const char* seed = std::getenv("VORANE_KERNEL_SEED")) {
    EXPECT_EQ(run_case(static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10))), "");
    return;
  }
  int failures = 0;
  // Stopping after five failures keeps the log short when one broken kernel would fail thousands
  // of seeds.
  for (std::uint32_t seed = 0; seed < 10000 && failures < 5; ++seed) {
    const std::string difference = run_case(seed);
    if (!difference.empty()) {
      ADD_FAILURE() << difference;
      ++failures;
    }
  }
}

TEST_F(BlendKernels, RotatedKernelsMatchTheReference) {
  // These are the angle-0, equal-size cases of run_case, so the scaled reference also checks the
  // rotated and filtered engines pixel for pixel.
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

TEST_F(BlendKernels, RotatedEnginesFollowTheRotationRules) {
  for (bool filtered : {false, true}) {
    int failures = 0;
    for (std::uint32_t seed = 0; seed < 4000 && failures < 5; ++seed) {
      const std::string difference = rotated_case(seed, filtered);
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
    // The worker count is a global setting, so each pass draws the same blit under a different row
    // split: one worker, then three.
    platform::configure_row_workers(workers);
    Plane& dst = make(2, 257, 211, 24);
    const BlendRecord record{7, 0, 200, 0, 0, 0};
    // The destination rectangle starts 20 pixels left of the plane and ends past its bottom, so
    // clipping and scaling both cross the row split.
    const Rect dr{-20, 5, 240, 230};
    ASSERT_TRUE(scaled_blit(dst, &dr, src, nullptr, nullptr, record));
    // The single-worker result goes to index 0 and the three-worker result to index 1.
    results[workers == 3] = pixels(dst);
  }
  EXPECT_EQ(results[0], results[1]);
}

}  // namespace
}  // namespace vorane::graphics
