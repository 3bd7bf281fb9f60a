// Palettes: the script palette's range rules, pal_load, pal_change and its repaint, the
// nearest-entry search and the inverse colour map.
#include <random>

#include "graphics_fixture.h"

namespace vorane::graphics {
namespace {

using testing::GraphicsTest;
using testing::ScriptBlock;

class Palettes : public GraphicsTest {};

TEST_F(Palettes, StartWithThe332PaletteAndReservedFlags) {
  EXPECT_EQ(display_palette()[0b111'111'11], 0xFFFFFFu);
  // Red level 1 of 7, green 2 of 7 and blue 1 of 3, scaled to 255 and truncated: 36, 72 and 85.
  EXPECT_EQ(display_palette()[0b001'010'01], (36u << 16) | (72u << 8) | 85u);
  EXPECT_EQ(script_palette()[77], display_palette()[77]);
  // The flags change between entries 235 and 236.
  EXPECT_EQ(system_palette()[235].flags, 1);
  EXPECT_EQ(system_palette()[236].flags, 0);
  EXPECT_EQ(system_palette()[255].red, 255);
}

TEST_F(Palettes, ScriptPaletteRanges) {
  // Indices 0 to 255 are accepted; 256 and -1 return 0, and a get of index 256 also returns 0.
  EXPECT_EQ(call(bi_pal_set, {255, 0x12345678}), 1u);
  EXPECT_EQ(call(bi_pal_get, {255}), 0x12345678u);  // stored whole
  EXPECT_EQ(call(bi_pal_set, {256, 1}), 0u);
  EXPECT_EQ(call(bi_pal_set, {-1, 1}), 0u);
  EXPECT_EQ(call(bi_pal_get, {256}), 0u);

  ScriptBlock buffer(64);
  std::uint32_t* words = buffer.as<std::uint32_t>();
  for (int i = 0; i < 10; ++i) words[i] = 0xA0 + static_cast<std::uint32_t>(i);
  EXPECT_EQ(call(bi_pal_sets, {250, 10, buffer.address()}), 1u);  // 6 entries copied
  EXPECT_EQ(script_palette()[250], 0xA0u);
  EXPECT_EQ(script_palette()[255], 0xA5u);
  EXPECT_EQ(call(bi_pal_sets, {256, 1, buffer.address()}), 0u);
  EXPECT_EQ(call(bi_pal_sets, {0, 0, buffer.address()}), 0u);
  EXPECT_EQ(call(bi_pal_sets, {0, 1, 0}), 0u);  // unreadable source

  words[6] = 0xDEAD;
  // From 252 only entries 252 to 255 exist, so words 0 to 3 get 0xA2 to 0xA5 and a count of 100
  // still returns 1.
  EXPECT_EQ(call(bi_pal_gets, {252, 100, buffer.address()}), 1u);
  EXPECT_EQ(words[0], 0xA2u);
  EXPECT_EQ(words[3], 0xA5u);
  EXPECT_EQ(words[6], 0xDEADu);  // only 4 entries left after 252
}

TEST_F(Palettes, PalLoadCopiesAPlaneTable) {
  Plane& p = make(1, 2, 2, 4);
  struct Case {
    std::int64_t slot, destination, source, count, result;
  };
  // Slot 1 holds 16 colours. A copy to 250 stops at the palette's end after 6 entries. A count of
  // -1 copies the 6 entries from 10 to 15. Source 16, destination 256 or -1, the empty slot 2 and
  // slot 1024 each give 0.
  const Case cases[] = {{1, 0, 0, 16, 16},  {1, 250, 0, 16, 6}, {1, 0, 10, -1, 6}, {1, 0, 16, 1, 0},
                        {1, 256, 0, 1, 0},  {1, -1, 0, 1, 0},   {2, 0, 0, 1, 0},   {1024, 0, 0, 1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(call(bi_pal_load, {c.slot, c.destination, c.source, c.count}), static_cast<std::uint32_t>(c.result))
        << c.destination << " " << c.source << " " << c.count;
  // The count -1 case wrote colours 10 to 15 into entries 0 to 5, so entry 5 holds colour 15.
  EXPECT_EQ(script_palette()[5], p.colours[15]);
  make(2, 2, 2, 24);
  // A 24-bit plane has no colour table, so loading from it gives 0.
  EXPECT_EQ(call(bi_pal_load, {2, 0, 0, 1}), 0u);
}

int g_repaints = 0;

TEST_F(Palettes, PalChangeCopiesColoursAndRepaintsAnEightBitView) {
  g_repaints = 0;
  set_repaint_hook([] { ++g_repaints; });
  // The preset fourth byte shows that pal_change carries over only the low three bytes of the
  // script entry.
  display_palette()[7] = 0xAB000000;
  EXPECT_EQ(call(bi_pal_set, {7, 0xFF102030}), 1u);
  EXPECT_EQ(display_palette()[7], 0xAB000000u);  // nothing shows before pal_change
  make(0, 4, 4, 24);
  EXPECT_EQ(call(bi_pal_change, {}), 1u);
  EXPECT_EQ(display_palette()[7], 0xAB102030u);  // the fourth byte stays
  EXPECT_EQ(system_palette()[7].red, 0x10);
  EXPECT_EQ(system_palette()[7].blue, 0x30);
  EXPECT_EQ(system_palette()[7].flags, 1);
  // A colour whose top byte is 1 resolves through display entry 7.
  EXPECT_EQ(colour_to_rgb(0x01000007), 0x102030u);
  EXPECT_EQ(g_repaints, 0);  // a 24-bit view needs no repaint
  make(0, 4, 4, 8);
  EXPECT_EQ(call(bi_pal_change, {}), 1u);
  EXPECT_EQ(g_repaints, 1);
}

TEST_F(Palettes, NearestEntry) {
  std::uint32_t entries[256] = {};
  entries[0] = 0x808080;
  entries[1] = 0x808080;
  entries[2] = 0x818283;  // the same in 6 bits
  EXPECT_EQ(nearest_entry(entries, 3, 0x808080), 0);
  // All three entries are 32, 32, 32 in 6 bits, and so is 0x838180, so index 0 wins the three-way
  // tie.
  EXPECT_EQ(nearest_entry(entries, 3, 0x838180), 0);  // ties keep the lower index
  // Green weighs most: a green step of 1 loses to a red step of 1.
  const std::uint32_t weighted[] = {0x000400, 0x040000, 0x000004};
  EXPECT_EQ(nearest_entry(weighted, 3, 0), 2);
  // Without the blue entry, red one step away beats green one step away.
  EXPECT_EQ(nearest_entry(weighted, 2, 0), 1);
  EXPECT_EQ(colour_to_index(0x01000042), 0x42);
  // Pure red 0xFF0000 maps to the 3-3-2 index with all three red bits set.
  EXPECT_EQ(colour_to_index(0x00FF0000), 0b111'000'00);
}

TEST_F(Palettes, PalMapOfADegeneratePaletteHoldsItsOneIndex) {
  ScriptBlock palette(1024);
  std::uint32_t* entries = palette.as<std::uint32_t>();
  entries[0] = 0x000000;
  // Entry 0 is never chosen, so every cell must get the lowest of the equal entries, index 1.
  for (int i = 1; i < 256; ++i) entries[i] = 0x336699;
  EXPECT_EQ(call(bi_pal_map, {palette.address()}), 1u);
  const std::uint8_t* map = inverse_colour_map();
  for (int cell = 0; cell < 32768; ++cell) ASSERT_EQ(map[cell], 1) << cell;
  // Address 0 is refused.
  EXPECT_EQ(call(bi_pal_map, {0}), 0u);
}

TEST_F(Palettes, PalMapGivesEveryCellAnIndexAsCloseAsItsNeighboursOffer) {
  ScriptBlock palette(1024);
  std::uint32_t* entries = palette.as<std::uint32_t>();
  std::mt19937 random(7);
  for (int i = 0; i < 256; ++i) entries[i] = random() & 0xFFFFFF;
  entries[0] = 0;  // entry 0 black never appears, even for black
  ASSERT_EQ(call(bi_pal_map, {palette.address()}), 1u);
  const std::uint8_t* map = inverse_colour_map();
  // A cell's 5-bit channels are doubled to 6 bits and compared with each entry's top 6 bits,
  // weighted by 30², 59² and 11²; cell 0 against an entry with red 4 gives 900 × 1.
  auto distance = [&](int cell, int k) {
    const int dr = (cell >> 10) * 2 - static_cast<int>((entries[k] >> 18) & 63);
    const int dg = ((cell >> 5) & 31) * 2 - static_cast<int>((entries[k] >> 10) & 63);
    const int db = (cell & 31) * 2 - static_cast<int>((entries[k] >> 2) & 63);
    return 900 * dr * dr + 3481 * dg * dg + 121 * db * db;
  };
  // When propagation has settled, no neighbour's index is strictly closer to a cell.
  for (int cell = 0; cell < 32768; ++cell) {
    // Entry 0 is black and excluded, so no cell may hold index 0.
    ASSERT_NE(map[cell], 0);
    for (int shift : {0, 5, 10})
      for (int step : {-1, 1}) {
        // Each of the six axis neighbours is checked; at channel value 0 or 31 the neighbour past
        // the edge is skipped.
        const int c = ((cell >> shift) & 31) + step;
        if (c < 0 || c > 31) continue;
        const int neighbour = cell + step * (1 << shift);
        ASSERT_LE(distance(cell, map[cell]), distance(cell, map[neighbour])) << cell;
      }
  }
}

}  // namespace
}  // namespace vorane::graphics
