// The blitter: every operation of every SIMD tier gives the scalar tier's bytes on random
// blocks (widths 1–37 and a few wide rows, negative row steps, output onto the background),
// and the scalar tier gives the stated rounding on hand-checked pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/blitter.h"
#include "graphics/fill_runs.h"

namespace vorane::graphics {
namespace {

// The arguments of any blitter operation in one record. Each Operation's lambda forwards only the
// fields its method takes, so one Call can drive every operation. Rows are a start pointer plus a
// signed step.
struct Call {
  OutRows out;
  InRows a, b, mask;
  int width, height;
  std::uint32_t key, colour;
  int level;
};
// in_bytes sizes the key pixels that random_block copies and key_of reads. run forwards a Call to
// one method of a given Blitter.
struct Operation {
  const char* name;
  int in_bytes, out_bytes;  // bytes per pixel of A and B, and of out
  std::function<void(const Blitter&, const Call&)> run;
};

// Ten operations for one pixel format N, each forwarding the Call fields to the Blitter method
// with suffix N. A, B and out share BYTES per pixel.
#define FADES(N, BYTES)                                                                                            \
  Operation{"keyed_fade" #N, BYTES, BYTES, [](const Blitter& t, const Call& c) { t.keyed_fade##N(c.out, c.a, c.b, c.width, c.height, c.key, c.level); }}, \
  Operation{"masked_fade" #N, BYTES, BYTES, [](const Blitter& t, const Call& c) { t.masked_fade##N(c.out, c.a, c.b, c.mask, c.width, c.height); }}, \
  Operation{"masked_paint" #N, BYTES, BYTES, [](const Blitter& t, const Call& c) { t.masked_paint##N(c.out, c.a, c.mask, c.width, c.height, c.colour); }}, \
  Operation{"fade" #N, BYTES, BYTES, [](const Blitter& t, const Call& c) { t.fade##N(c.out, c.a, c.b, c.width, c.height, c.level); }}, \
  Operation{"colour_fade" #N, BYTES, BYTES, [](const Blitter& t, const Call& c) { t.colour_fade##N(c.out, c.a, c.width, c.height, c.colour, c.level); }}, \
  Operation{"keyed_copy" #N, BYTES, BYTES, [](const Blitter& t, const Call& c) { t.keyed_copy##N(c.out, c.b, c.width, c.height, c.key); }}, \
  Operation{"desaturate" #N, BYTES, BYTES, [](const Blitter& t, const Call& c) { t.desaturate##N(c.out, c.b, c.width, c.height, c.colour); }}, \
  Operation{"keyed_desaturate" #N, BYTES, BYTES, [](const Blitter& t, const Call& c) { t.keyed_desaturate##N(c.out, c.b, c.width, c.height, c.colour, c.key); }}, \
  Operation{"mono_tint" #N, BYTES, BYTES, [](const Blitter& t, const Call& c) { t.mono_tint##N(c.out, c.b, c.width, c.height, c.colour); }}, \
  Operation{"keyed_mono_tint" #N, BYTES, BYTES, [](const Blitter& t, const Call& c) { t.keyed_mono_tint##N(c.out, c.b, c.width, c.height, c.colour, c.key); }}
#define CONVERT(S, SB, D, DB) \
  Operation{"convert_" #S "_to_" #D, SB, DB, [](const Blitter& t, const Call& c) { t.convert_##S##_to_##D(c.out, c.b, c.width, c.height); }}
// Four conversions from S, into each of 5-5-5, 5-6-5, 24 and 32 bits, the same format included.
#define CONVERT_FROM(S, SB) CONVERT(S, SB, 555, 2), CONVERT(S, SB, 565, 2), CONVERT(S, SB, 24, 3), CONVERT(S, SB, 32, 4)

// Built once: four formats of ten fades and four sources of four conversions make 40 + 16 = 56
// entries, the count the comparison test checks.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> list = {FADES(32, 4), FADES(24, 3), FADES(565, 2), FADES(555, 2),
                                              CONVERT_FROM(555, 2), CONVERT_FROM(565, 2), CONVERT_FROM(24, 3), CONVERT_FROM(32, 4)};
  return list;
}

// The scalar tier comes first, so its output becomes the reference in the comparison. A tier for
// which blitter_for gives null is left out.
std::vector<const Blitter*> tiers() {
  std::vector<const Blitter*> out;
  for (SimdTier t : {SimdTier::scalar, SimdTier::sse2, SimdTier::avx2})
    if (const Blitter* b = blitter_for(t)) out.push_back(b);
  return out;
}

// One random block: A, B, the mask and out as byte arrays of `height` rows of `pitch` bytes.
struct Block {
  int width, height, pitch;
  std::vector<std::uint8_t> a, b, mask, out;
};

// Every row is sized for 4-byte pixels plus 5 more bytes: width 3 gives pitch 17. The slack is
// filled with random bytes like the pixels, so a tier that writes past the width differs from the
// scalar bytes. Out starts random too.
Block random_block(std::mt19937& rng, const Operation& op, int width, int height) {
  Block k{width, height, width * 4 + 5, {}, {}, {}, {}};
  const std::size_t size = static_cast<std::size_t>(k.pitch) * height;
  for (auto* v : {&k.a, &k.b, &k.mask, &k.out}) {
    v->resize(size);
    for (auto& byte : *v) byte = static_cast<std::uint8_t>(rng());
  }
  // Mask extremes and pixels of the key colour (B's first pixel) turn up often.
  for (auto& m : k.mask)
    if (rng() % 3 == 0) m = rng() % 2 ? 255 : 0;
  // About one pixel in four becomes a copy of B's first pixel, so keyed operations meet matches as
  // well as misses.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (rng() % 4 == 0) std::memcpy(&k.b[static_cast<std::size_t>(y) * k.pitch + x * op.in_bytes], k.b.data(), op.in_bytes);
  return k;
}

// Only the first `bytes` bytes are copied, so for 2- and 3-byte formats the upper bytes of the key
// stay zero.
std::uint32_t key_of(const Block& k, int bytes) {
  std::uint32_t v = 0;
  std::memcpy(&v, k.b.data(), bytes);
  return v;
}

TEST(Blitter, EveryTierGivesTheScalarBytes) {
  const std::vector<const Blitter*> all = tiers();
  ASSERT_GE(all.size(), 1u);
  EXPECT_EQ(operations().size(), 56u);
  std::mt19937 rng(20);
  std::vector<int> widths;
  for (int w = 1; w <= 37; ++w) widths.push_back(w);
  for (int w : {64, 100, 257}) widths.push_back(w);
  int failures = 0;
  for (const Operation& op : operations())
    for (int width : widths)
      for (int variant = 0; variant < 4 && failures < 10; ++variant) {
        // Bit 0 of the variant walks rows bottom-up; bit 1 writes the result over A while reading
        // it.
        const bool negative = variant & 1, onto_a = variant & 2;
        const int height = 1 + static_cast<int>(rng() % 4);
        const Block block = random_block(rng, op, width, height);
        // Six fixed levels at the rounding edges plus one random level; one of the seven is drawn.
        const int levels[] = {0, 1, 127, 128, 254, 255, static_cast<int>(rng() % 256)};
        const int level = levels[rng() % 7];
        // Three times in four the key is B's first pixel, which random_block has spread through B;
        // otherwise it is a random word.
        const std::uint32_t key = rng() % 4 ? key_of(block, op.in_bytes) : static_cast<std::uint32_t>(rng());
        const std::uint32_t colour = static_cast<std::uint32_t>(rng());
        std::vector<std::uint8_t> first;
        for (const Blitter* tier : all) {
          // Each tier gets a fresh copy of the same block and the same level, key and colour,
          // drawn before this loop, so only the tier differs.
          Block k = block;
          std::vector<std::uint8_t>& out = onto_a ? k.a : k.out;
          const std::ptrdiff_t step = negative ? -k.pitch : k.pitch;
          // With negative steps the pointers start at the last row and step back by the pitch,
          // covering the same bytes in reverse row order.
          const std::ptrdiff_t start = negative ? static_cast<std::ptrdiff_t>(height - 1) * k.pitch : 0;
          const Call call{{out.data() + start, step}, {k.a.data() + start, step}, {k.b.data() + start, step},
                          {k.mask.data() + start, step}, width, height, key, colour, level};
          op.run(*tier, call);
          if (tier == all.front()) {
            first = out;
          } else if (out != first) {
            // out and first have the same size and differ, so this scan stops inside them at the
            // first differing byte.
            std::size_t at = 0;
            while (out[at] == first[at]) ++at;
            ADD_FAILURE() << op.name << " " << tier->name() << " width " << width << " height " << height << " level " << level
                          << (negative ? " negative steps" : "") << (onto_a ? " out = A" : "") << ": byte " << at << " is "
                          << int(out[at]) << ", scalar " << int(first[at]);
            // After ten mismatches the variant loop stops, which bounds the report.
            ++failures;
          }
        }
      }
}

// Single-pixel results worked by hand. In the first case the blue channel goes from 0 toward 255
// by floor(255 × 100 / 256) = 99, and green from 255 toward 0 by floor(−99.6) = −100, giving 155.
TEST(Blitter, RoundingOfTheScalarTier) {
  const Blitter& t = *blitter_for(SimdTier::scalar);
  auto one = [](std::uint32_t v) { return std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; };
  auto value = [](const std::vector<std::uint8_t>& v, int bytes) {
    std::uint32_t r = 0;
    std::memcpy(&r, v.data(), bytes);
    return r;
  };
  struct Case {
    const char* what;
    std::function<void(const Blitter&, OutRows, InRows, InRows, InRows)> run;
    int bytes;  // of the result
    std::uint32_t a, b, mask, expected;
  };
  const Case cases[] = {
      {"fade at 100 moves by floor((s − d) × 100 / 256)", [](auto& b, auto o, auto x, auto y, auto) { b.fade32(o, x, y, 1, 1, 100); }, 4,
       0x0000FF00, 0x64C800FF, 0, 0x274E9B63},
      {"fade at 200 weighs 201", [](auto& b, auto o, auto x, auto y, auto) { b.fade32(o, x, y, 1, 1, 200); }, 4, 0x0000FF00,
       0x64C800FF, 0, 0x4E9D36C8},
      {"fade at 255 reaches B", [](auto& b, auto o, auto x, auto y, auto) { b.fade24(o, x, y, 1, 1, 255); }, 3, 0x000000, 0xFFFF01, 0,
       0xFFFF01},
      {"mask 127 weighs 127, not 128", [](auto& b, auto o, auto x, auto y, auto m) { b.masked_fade32(o, x, y, m, 1, 1); }, 4, 0, 0xFFFFFFFF,
       127, 0x7E7E7E7E},
      {"mask 128 weighs 129", [](auto& b, auto o, auto x, auto y, auto m) { b.masked_fade32(o, x, y, m, 1, 1); }, 4, 0, 0xFFFFFFFF, 128,
       0x80808080},
      {"keyed fade ignores the alpha byte of the key", [](auto& b, auto o, auto x, auto y, auto) { b.keyed_fade32(o, x, y, 1, 1, 0x00123456, 255); },
       4, 0x01020304, 0xFF123456, 0, 0x01020304},
      {"5-6-5 fields widen and keep 5 and 6 bits", [](auto& b, auto o, auto x, auto y, auto) { b.fade565(o, x, y, 1, 1, 128); }, 2, 0,
       0xFFFF, 0, 0x8410},
      {"5-5-5 colour fade at 255 reaches the colour, bit 15 clear", [](auto& b, auto o, auto x, auto, auto) { b.colour_fade555(o, x, 1, 1, 0x7C1F, 255); },
       2, 0x8000, 0, 0, 0x7C1F},
      {"colour fade of 32-bit pixels moves alpha too", [](auto& b, auto o, auto x, auto, auto) { b.colour_fade32(o, x, 1, 1, 0x00FFFFFF, 127); },
       4, 0xFF000000, 0, 0, 0x807E7E7E},
      {"keyed copy of 5-5-5 compares 15 bits", [](auto& b, auto o, auto, auto y, auto) { b.keyed_copy555(o, y, 1, 1, 0x1234); }, 2, 0x0000,
       0x9234, 0, 0x0000},
      {"desaturate fully: red becomes Y = 38 × 255 / 128", [](auto& b, auto o, auto, auto y, auto) { b.desaturate32(o, y, 1, 1, 255); }, 4,
       0, 0x80FF0000, 0, 0x804B4B4B},
      {"monochrome tint in white is the luminance", [](auto& b, auto o, auto, auto y, auto) { b.mono_tint24(o, y, 1, 1, 0xFFFFFF); }, 3, 0,
       0x00FF00, 0, 0x999999},
      {"5-6-5 to 32-bit widens and sets alpha", [](auto& b, auto o, auto, auto y, auto) { b.convert_565_to_32(o, y, 1, 1); }, 4, 0, 0x07E0, 0,
       0xFF00FF00},
      {"32-bit to 5-5-5 keeps the top bits", [](auto& b, auto o, auto, auto y, auto) { b.convert_32_to_555(o, y, 1, 1); }, 2, 0, 0xFFFF0808,
       0, 0x7C21},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> a = one(c.a), b = one(c.b), m = one(c.mask);
    // A and out are the same buffer with step 0 and height 1, so the result overwrites A in place.
    // Only `bytes` bytes of it are compared.
    c.run(t, {a.data(), 0}, {a.data(), 0}, {b.data(), 0}, {m.data(), 0});
    EXPECT_EQ(value(a, c.bytes), c.expected) << c.what;
  }
}

// tier_without gives the highest tier not above the given one that is not named in the comma list.
// Names must match whole entries, so "avx" disables nothing. Disabling sse2 also removes avx2 and
// avx512 and leaves scalar. A null or empty list changes nothing.
TEST(Blitter, DisabledTiers) {
  EXPECT_EQ(tier_without(nullptr, SimdTier::avx2), SimdTier::avx2);
  EXPECT_EQ(tier_without("", SimdTier::sse2), SimdTier::sse2);
  EXPECT_EQ(tier_without("avx2", SimdTier::avx2), SimdTier::sse2);
  EXPECT_EQ(tier_without("avx2", SimdTier::sse2), SimdTier::sse2);
  EXPECT_EQ(tier_without("sse2", SimdTier::avx2), SimdTier::scalar);
  EXPECT_EQ(tier_without("avx2,sse2", SimdTier::avx2), SimdTier::scalar);
  EXPECT_EQ(tier_without("avx", SimdTier::avx2), SimdTier::avx2);
  EXPECT_EQ(tier_without("avx512", SimdTier::avx512), SimdTier::avx2);
  EXPECT_EQ(tier_without("sse2", SimdTier::avx512), SimdTier::scalar);
  // The process's tier never exceeds the processor's, and the active blitter is the one for that
  // tier, compared by name.
  EXPECT_LE(simd_tier(), processor_tier());
  EXPECT_STREQ(blitter().name(), blitter_for(simd_tier())->name());
}

// Not a check but a report, printed for build.sh: which SIMD tiers the comparisons above ran
// on this machine, and where a tier was not run or another stands in for it.
TEST(SimdTiers, Report) {
  // Indexed by the enum's integer value, so the names follow the order scalar, sse2, avx2, avx512.
  const char* const names[] = {"scalar", "sse2", "avx2", "avx512"};
  std::printf("SIMD tiers: the processor runs up to %s; the process uses %s\n", names[int(processor_tier())],
              names[int(simd_tier())]);
  for (SimdTier t : {SimdTier::sse2, SimdTier::avx2, SimdTier::avx512}) {
    const char* name = names[int(t)];
    // Tiers above what the processor runs are reported and skipped; the > relies on the enum's
    // order.
    if (t > processor_tier()) {
      std::printf("SIMD tier %s: not run, the processor lacks it\n", name);
      continue;
    }
    // blitter_for can give a blitter under another tier's name, reported as standing in, or null,
    // reported as none. fill_runs giving null is reported as none built.
    const Blitter* b = blitter_for(t);
    std::printf("SIMD tier %s: blitter %s%s, fill runs %s\n", name, b ? b->name() : "none",
                b && std::string(b->name()) != name ? " (stands in, no blitter of its own)" : "",
                detail::fill_runs(t) ? "ran" : "none built");
  }
}

}  // namespace
}  // namespace vorane::graphics
