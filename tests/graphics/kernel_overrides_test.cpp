// Every SIMD kernel override of every tier the processor runs against the template kernel it
// replaces, on seeded random planes: odd widths and a few wide rows, random blend records,
// random column and row offsets or evenly stepped columns for the scaled table (unit columns
// and evenly spaced rows for the same-size tables, as gcopy makes them), random rotations for
// the rotated tables.
#include <random>
#include <sstream>

#include "graphics/kernels.h"
#include "graphics/simd.h"
#include "graphics_fixture.h"
#include "runtime/runtime.h"

namespace vorane::graphics {
namespace {

using detail::KernelTable;
using testing::GraphicsTest;

// Each helper builds one random job, runs the template kernel over all rows to get the expected
// bytes, restores the destination, runs the override in two row blocks, and returns an empty
// string on a match or a message naming the first differing byte.
class KernelOverrides : public GraphicsTest {
 protected:
  // The blend tables and the inverse colour map of the display palette are built before any job,
  // so template and override kernels read the same tables; a false result from the table build
  // stops the test at once.
  void SetUp() override {
    GraphicsTest::SetUp();
    ASSERT_TRUE(build_blend_tables());
    build_inverse_colour_map(display_palette());
  }

  static void randomise(Plane& p, std::mt19937& rng) {
    // Every byte of pitch times height is randomised, row padding included, before the last bytes
    // below are set.
    for (std::int32_t i = 0; i < p.pitch * p.height; ++i) p.bits[i] = static_cast<std::uint8_t>(rng());
    // Alpha (or alpha-layout) extremes in any share, from none to all, take every branch.
    const unsigned extremes = rng() % 9;
    // Only 24- and 32-bit planes get extremes; (bpp/8)*x + bpp/8 - 1 is the last byte of pixel x,
    // byte 4x+3 at 32 bpp and 3x+2 at 24 bpp. With extremes 0 no pixel is touched, with 8 every
    // pixel is, with 4 about half.
    if (p.bpp == 32 || p.bpp == 24)
      for (std::int32_t y = 0; y < p.height; ++y)
        for (std::int32_t x = 0; x < p.width; ++x)
          if (rng() % 8 < extremes) p.row(y)[(p.bpp / 8) * x + p.bpp / 8 - 1] = rng() % 2 ? 255 : 0;
  }

  static BlendRecord random_record(std::mt19937& rng, int mode) {
    // The table is drawn once per record, so level and param pick from the same five fixed values
    // plus one shared random value in 1 to 255.
    const int levels[] = {1, 127, 128, 254, 255, static_cast<int>(1 + rng() % 255)};
    BlendRecord r{};
    r.mode = static_cast<std::uint8_t>(mode);
    // The selector is 1 to 15 and never 0; both colours keep only their low 24 bits.
    r.selector = static_cast<std::uint8_t>(1 + rng() % 15);
    r.level = static_cast<std::uint8_t>(levels[rng() % 6]);
    r.param = static_cast<std::uint8_t>(levels[rng() % 6]);
    r.colour_a = rng() & 0xFFFFFF;
    r.colour_b = rng() & 0xFFFFFF;
    return r;
  }

  // One random scaled or same-size job for (mode, pair); "" when the override gave the
  // template kernel's bytes.
  std::string scaled_case(std::mt19937& rng, KernelTable table, int mode, int pair, detail::ScaledKernel vector) {
    const int sb = bytes_per_pixel(pair_source(pair)), db = bytes_per_pixel(pair_destination(pair));
    const int sbpp = 8 * sb, dbpp = 8 * db;
    const bool same_size = table != KernelTable::scaled;
    // Same-size tables always take pattern 0; the scaled table takes unit, random or stepped
    // columns with equal odds.
    const int pattern = same_size ? 0 : static_cast<int>(rng() % 3);  // unit, random or stepped columns
    const bool unit = pattern == 0;                                     // scaled at scale 1 has unit columns too
    const int widths[] = {static_cast<int>(1 + rng() % 37), 64, 301};
    // About one job in four is wide: when rng() % 4 is 0 a second draw picks 64 or 301, otherwise
    // the first entry, 1 to 37, is used.
    const int width = widths[rng() % 4 == 0 ? 1 + rng() % 2 : 0], height = 1 + static_cast<int>(rng() % 4);
    // The source is sized for the furthest reads: stepped columns stay below 7 + 2.7 × width
    // pixels, under 3 × width + 7; random columns stay under width + 7; rows stay under height +
    // 3.
    Plane& src = make(1, 3 * width + 7, height + 3, sbpp);
    // dx below 6 and dy below 3 leave room for width pixels, mirrored or not, and height rows in a
    // destination of width + 5 by height + 2.
    Plane& dst = make(2, width + 5, height + 2, dbpp);
    randomise(src, rng);
    randomise(dst, rng);

    NormalisedBlend n;
    n.record = random_record(rng, mode);
    detail::BlendContext ctx;
    // A context that can't be made comes back as a non-empty message, so the test counts it as a
    // failure.
    if (!detail::make_context(n, src, dst, ctx)) return "no context";
    std::vector<std::ptrdiff_t> columns(static_cast<std::size_t>(width)), rows(static_cast<std::size_t>(height));
    const int x0 = static_cast<int>(rng() % 8), y0 = static_cast<int>(rng() % 4);
    const double step = 0.2 + (rng() % 1000) / 400.0;  // 0.2 to 2.7 source pixels a pixel
    for (int i = 0; i < width; ++i)
      columns[i] = (pattern == 0 ? x0 + i : pattern == 1 ? static_cast<int>(rng() % (width + 7)) : x0 + static_cast<int>(i * step)) * sb;
    for (int j = 0; j < height; ++j)
      rows[j] = src.row(same_size ? y0 + j : static_cast<int>(rng() % (height + 3))) - src.bits;
    // Mirroring is tried only with non-unit columns; the destination then starts at its last pixel
    // and steps back db bytes per pixel.
    const bool mirror = !unit && rng() % 2;
    const int dx = static_cast<int>(rng() % 6), dy = static_cast<int>(rng() % 3);
    detail::ScaledJob job;
    job.dst = dst.row(dy) + (mirror ? dx + width - 1 : dx) * db;
    job.dst_step = mirror ? -db : db;
    job.dst_row_step = -dst.pitch;
    job.src = src.bits;
    job.columns = columns.data();
    job.rows = rows.data();
    job.width = width;
    job.height = height;
    job.ctx = &ctx;
    job.unit_columns = unit;
    // Same-size jobs also get a source row step of -pitch, like the destination's; scaled jobs get
    // 0 and have only the rows table.
    job.src_row_step = same_size ? -src.pitch : 0;
    job.src_row_bytes = src.pitch;

    // For the scaled table the reference is the template scaled kernel; for same-size tables it is
    // the template same-size kernel, whose last flag is true only for the same_size_mmx table.
    const detail::ScaledKernel scalar = table == KernelTable::scaled ? detail::template_scaled_kernel(mode, pair)
                                        : detail::template_same_size_kernel(mode, pair, false, table == KernelTable::same_size_mmx);
    const std::vector<std::uint8_t> before = pixels(dst);
    scalar(job, 0, height);
    const std::vector<std::uint8_t> expected = pixels(dst);
    // Restoring the destination bytes makes the override start from exactly what the template
    // kernel saw.
    std::copy(before.begin(), before.end(), dst.bits);
    // The split runs from 0 to height, so a block with no rows is also tried at either end.
    const int split = static_cast<int>(rng() % (height + 1));  // two blocks, as the row workers cut them
    vector(job, 0, split);
    vector(job, split, height);
    const std::vector<std::uint8_t> actual = pixels(dst);
    if (actual == expected) return "";
    std::size_t at = 0;
    while (actual[at] == expected[at]) ++at;
    std::ostringstream what;
    what << "mode " << mode << " pair " << pair << " table " << int(table) << " width " << width << " level "
         << int(n.record.level) << ": byte " << at << " is " << int(actual[at]) << ", expected " << int(expected[at]);
    return what.str();
  }

  // One random rotated job: positions and steps (16.16) wandering in and out of a random
  // sampled rectangle, rows of odd and wide widths.
  std::string rotated_case(std::mt19937& rng, KernelTable table, int mode, int pair, detail::RotatedKernel vector) {
    const int sbpp = 8 * bytes_per_pixel(pair_source(pair)), dbpp = 8 * bytes_per_pixel(pair_destination(pair));
    const int widths[] = {static_cast<int>(1 + rng() % 37), 64, 301};
    const int width = widths[rng() % 4 == 0 ? 1 + rng() % 2 : 0], height = 1 + static_cast<int>(rng() % 4);
    // A small random source, 3 to 42 by 3 to 22 pixels, makes rotated positions leave it often.
    Plane& src = make(1, 3 + static_cast<int>(rng() % 40), 3 + static_cast<int>(rng() % 20), sbpp);
    Plane& dst = make(2, width + 3, height + 2, dbpp);
    randomise(src, rng);
    randomise(dst, rng);
    NormalisedBlend n;
    n.record = random_record(rng, mode);
    detail::BlendContext ctx;
    if (!detail::make_context(n, src, dst, ctx)) return "no context";
    detail::RotatedJob job;
    job.dst_bytes = dbpp / 8;
    // The first destination pixel is in row 0 to 2 and column 0 to 3 of a plane width + 3 by
    // height + 2.
    job.dst = dst.row(static_cast<int>(rng() % 3)) + static_cast<int>(rng() % 4) * job.dst_bytes;
    job.dst_row_step = -dst.pitch;
    job.width = width;
    job.height = height;
    job.src = src.bits;
    job.src_height = src.height;
    job.src_pitch = src.pitch;
    const int l = static_cast<int>(rng() % static_cast<unsigned>(src.width)), t = static_cast<int>(rng() % static_cast<unsigned>(src.height));
    // Left and top lie inside the source, and right and bottom lie one to the edge past them, so
    // the sampled rectangle is never empty: a source 10 wide with l = 7 gets right 8, 9 or 10.
    job.sample = {l, t, l + 1 + static_cast<int>(rng() % static_cast<unsigned>(src.width - l)),
                  t + 1 + static_cast<int>(rng() % static_cast<unsigned>(src.height - t))};
    const std::int32_t angle = static_cast<std::int32_t>(rng() % 2048);
    const std::int64_t scale = 0x4000 + rng() % 0x20000;  // 1/4 to 2.25 source pixels per pixel
    // The cosine is the sine 512 steps later, a quarter of the 2048-step circle, masked back into
    // 0 to 2047.
    const std::int64_t sine = runtime::sine(angle), cosine = runtime::sine((angle + 512) & 2047);
    // The per-pixel step is the direction times scale, shifted back to 16.16; the row step is that
    // vector turned a quarter, (-dv, du).
    job.du = cosine * scale >> 16, job.dv = sine * scale >> 16, job.du_row = -job.dv, job.dv_row = job.du;
    // The start is a random point in the source less half a row's travel, so each row passes that
    // point midway and can leave the source at either end.
    job.u0 = static_cast<std::int64_t>(rng() % static_cast<unsigned>(src.width << 16)) - (job.du * width) / 2;
    job.v0 = static_cast<std::int64_t>(rng() % static_cast<unsigned>(src.height << 16)) - (job.dv * width) / 2;
    job.ctx = &ctx;

    // The filtered table's reference is the template rotated kernel with its flag true; every
    // other rotated table uses false.
    const detail::RotatedKernel scalar = detail::template_rotated_kernel(mode, pair, table == KernelTable::filtered);
    const std::vector<std::uint8_t> before = pixels(dst);
    scalar(job, 0, height);
    const std::vector<std::uint8_t> expected = pixels(dst);
    std::copy(before.begin(), before.end(), dst.bits);
    const int split = static_cast<int>(rng() % (height + 1));
    vector(job, 0, split);
    vector(job, split, height);
    const std::vector<std::uint8_t> actual = pixels(dst);
    if (actual == expected) return "";
    std::size_t at = 0;
    while (actual[at] == expected[at]) ++at;
    std::ostringstream what;
    what << "rotated mode " << mode << " pair " << pair << " table " << int(table) << " width " << width << " angle " << angle
         << ": byte " << at << " is " << int(actual[at]) << ", expected " << int(expected[at]);
    return what.str();
  }
};

// Seed 11 fixes every job, so a failure repeats on the next run.
TEST_F(KernelOverrides, MatchTheTemplateKernels) {
  std::mt19937 rng(11);
  int tested = 0, failures = 0;
  constexpr SimdTier kTiers[] = {SimdTier::sse2, SimdTier::avx2, SimdTier::avx512};
  // Every entry of every tier's override array the processor runs, 300 random jobs each
  // against the template kernel it replaces; and the tier's installed table holds it.
  for (SimdTier tier : kTiers) {
    // Tiers above the processor's are skipped; their overrides are neither checked nor run.
    if (tier > processor_tier()) continue;
    for (const detail::KernelOverride& o : detail::tier_overrides(tier)) {
      const int mode = static_cast<int>(o.mode);
      SCOPED_TRACE(::testing::Message() << "tier " << int(tier) << " table " << int(o.table) << " mode "
                                        << kBlendModeInfo[mode].name << " pair " << o.pair);
      ++tested;
      // A rotated entry needs a rotated kernel with a template counterpart, any other entry a
      // scaled kernel, and looking the entry up for this tier must give back the same function.
      if (detail::is_rotated_table(o.table)) {
        ASSERT_NE(o.rotated, nullptr);
        ASSERT_NE(detail::template_rotated_kernel(mode, o.pair, o.table == KernelTable::filtered), nullptr);
        EXPECT_EQ(detail::rotated_override(o.table, mode, o.pair, tier), o.rotated);
      } else {
        ASSERT_NE(o.scaled, nullptr);
        EXPECT_EQ(detail::scaled_override(o.table, mode, o.pair, tier), o.scaled);
      }
      // failures is shared by all tiers and overrides, so after ten failures no further jobs run,
      // though the pointer checks go on.
      for (int k = 0; k < 300 && failures < 10; ++k) {
        const std::string difference = detail::is_rotated_table(o.table) ? rotated_case(rng, o.table, mode, o.pair, o.rotated)
                                                                         : scaled_case(rng, o.table, mode, o.pair, o.scaled);
        if (!difference.empty()) {
          ADD_FAILURE() << "tier " << int(tier) << " " << difference;
          ++failures;
        }
      }
    }
  }
  // At least one override must have been tested only when the processor reaches sse2.
  if (processor_tier() >= SimdTier::sse2) {
    EXPECT_GT(tested, 0);
  }
}

}  // namespace
}  // namespace vorane::graphics
