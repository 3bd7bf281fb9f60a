// The six built-ins: slots, results, font re-creation, the plain path's colours per depth and
// the antialiased path's clipping and outputs.
#include <cstdio>
#include <set>
#include <thread>

#include "text_fixture.h"

namespace vorane::text::testing {
namespace {

// Adds nothing to TextTest, so each test starts with a cleared plane table, reset palettes, one
// row worker and a started text module, and TearDown stops text and clears the planes.
class TextBuiltins : public TextTest {};

constexpr char kSquare[] = "\x81\xa1";  // ■, a solid square
// Flag bits OR'd into gtext's colour word, whose low byte is the text palette index and bits 8 to
// 15 the background index; for example kOpaque | 9 << 8 | 7 is 0x40000907.
constexpr std::uint32_t kOpaque = 1u << 30, kAlphaOut = 1u << 31;

TEST_F(TextBuiltins, SlotsCopyWholeDefinitionsAndRefuseBadArguments) {
  // Script memory for one definition; the slot-31 check compares exactly 48 bytes as a whole
  // FontDefinition.
  const std::uint32_t out = block(48);
  // Slot 0 has never been set here, so it reads back the defaults.
  ASSERT_EQ(call(bi_font_get, {0, out}), 1u);
  FontDefinition d;
  vm::read_bytes(out, &d, sizeof d);
  EXPECT_EQ(std::string(d.face), kDefaultFace);
  EXPECT_EQ(d.height, 16);
  // The OR is zero only when all three fields are zero, so one check covers them.
  EXPECT_EQ(d.rotation | static_cast<std::int32_t>(d.style) | d.weight, 0);

  // 31 is the highest slot accepted; 32 is refused below.
  const FontDefinition mine = definition(-30, kBold | kAntialiased, 450, "IPAMincho");
  set_font(31, mine);
  ASSERT_EQ(call(bi_font_get, {31, out}), 1u);
  // A byte-for-byte comparison, so bytes after the face's terminator must survive the copy too.
  EXPECT_EQ(bytes(out, 48), std::string(reinterpret_cast<const char*>(&mine), 48));
  // Slot numbers are tested unsigned; a null address copies nothing.
  for (std::uint32_t slot : {32u, 0xFFFFFFFFu, 0x80000000u}) {
    // 0x80000000 and 0xFFFFFFFF are negative as signed values, so refusing them shows no signed
    // comparison lets them pass.
    EXPECT_EQ(call(bi_font_set, {slot, out}), 0u);
    EXPECT_EQ(call(bi_font_get, {slot, out}), 0u);
  }
  EXPECT_EQ(call(bi_font_set, {1, 0}), 0u);
  EXPECT_EQ(call(bi_font_get, {1, 0}), 0u);
  EXPECT_EQ(call(bi_font_get, {1, 8}), 0u);  // unreadable address
}

TEST_F(TextBuiltins, GtextResultsForBadArguments) {
  // Plane slot 1 at 64 × 32 and 32 bits; slot 2 stays empty for the next check.
  make(1, 64, 32, 32);
  EXPECT_EQ(gtext(1, 0, 0, 0xFF, "A"), 1u);
  EXPECT_EQ(gtext(2, 0, 0, 0xFF, "A"), 0u);  // no plane
  EXPECT_EQ(call(bi_gtext, {1, 0, 0, 0xFF, 0}), 0u);  // null string
  // The call succeeds; the bad slot only shows when the next gtext fails.
  EXPECT_EQ(call(bi_font_use, {0x120}), 1u);  // low byte: 0x20, above 31
  EXPECT_EQ(gtext(1, 0, 0, 0xFF, "A"), 0u);
  // Slot 1 has not been set in this test, yet drawing succeeds.
  EXPECT_EQ(call(bi_font_use, {0x101}), 1u);  // slot 1
  EXPECT_EQ(gtext(1, 0, 0, 0xFF, "A"), 1u);
  // Failed font creation gives 0.
  set_font(1, definition(INT32_MAX, kAntialiased));
  // With kAntialiased the height is scaled up before creation, so INT32_MAX cannot become a font.
  EXPECT_EQ(gtext(1, 0, 0, 0xFF, "A"), 0u);
  // Far-off origins and any rotation draw nothing outside the plane.
  set_font(1, definition(20, 0, 1234));
  // The plain path returns 1 even when nothing lands on the plane.
  for (std::int32_t v : {INT32_MIN, INT32_MAX, -1000, 1000}) {
    EXPECT_EQ(gtext(1, v, 3, 0xFF, "AB"), 1u);
    EXPECT_EQ(gtext(1, 3, v, 0xFF, "AB"), 1u);
  }
  set_font(1, definition(20, kAntialiased, 1234));
  // Unlike the plain path, the antialiased one returns 0 when its area falls wholly outside the
  // clip.
  EXPECT_EQ(gtext(1, INT32_MIN, INT32_MIN, 0xFF, "AB"), 0u);
  EXPECT_EQ(gtext(1, INT32_MAX, 0, 0xFF, "AB"), 0u);
}

TEST_F(TextBuiltins, FontsAreMadeAgainOnlyWhenTheDefinitionChanges) {
  make(1, 64, 32, 32);
  // Measured from a baseline so counts from earlier tests don't matter.
  const std::uint64_t before = fonts_created();
  EXPECT_EQ(gtext(1, 0, 0, 0xFF, "A"), 1u);
  EXPECT_EQ(gtext(1, 5, 5, 0xFF, "B"), 1u);
  // The second draw reuses the first font.
  EXPECT_EQ(fonts_created(), before + 1);
  set_font(0, definition(16));  // the same 48 bytes again
  EXPECT_EQ(gtext(1, 0, 0, 0xFF, "A"), 1u);
  // Re-creation depends on the definition's contents, not on font_set being called.
  EXPECT_EQ(fonts_created(), before + 1);
  set_font(0, definition(17));
  EXPECT_EQ(gtext(1, 0, 0, 0xFF, "A"), 1u);
  // Height 17 differs from 16, so one more font.
  EXPECT_EQ(fonts_created(), before + 2);
}

TEST_F(TextBuiltins, EachThreadDrawsWithItsOwnSlot) {
  make(1, 64, 32, 8);
  EXPECT_EQ(call(bi_font_use, {5}), 1u);
  set_font(5, definition(INT32_MAX, kAntialiased));  // slot 5 cannot make a font
  // 0 shows drawing uses slot 5, not slot 0's default.
  EXPECT_EQ(gtext(1, 0, 0, 0xFF, "A"), 0u);
  // A new VM thread slot starts with slot 0.
  reset_slot_font(3);
  EXPECT_EQ(gtext(1, 0, 0, 0xFF, "A"), 0u);  // this thread still uses slot 5
}

TEST_F(TextBuiltins, PlainTextWritesExactlyThePaletteColours) {
  std::uint32_t* palette = graphics::display_palette();
  palette[7] = 0x00123456;  // text
  palette[9] = 0x00ABCDEF;  // background
  struct Depth {
    int bpp;
    std::vector<std::uint8_t> text, background;
  };
  // 16-bit pixels hold a 555 value low byte first, as the Depth rows split it.
  const std::uint16_t text555 = graphics::rgb_to_555(0x123456), background555 = graphics::rgb_to_555(0xABCDEF);
  // 8-bit planes store the palette indexes themselves; 24 and 32 store blue, green, red, so
  // 0x123456 becomes 56 34 12, and 32 bits adds a zero fourth byte.
  const Depth depths[] = {
      {8, {7}, {9}},
      {16, {static_cast<std::uint8_t>(text555), static_cast<std::uint8_t>(text555 >> 8)},
       {static_cast<std::uint8_t>(background555), static_cast<std::uint8_t>(background555 >> 8)}},
      {24, {0x56, 0x34, 0x12}, {0xEF, 0xCD, 0xAB}},
      {32, {0x56, 0x34, 0x12, 0}, {0xEF, 0xCD, 0xAB, 0}},
  };
  for (const Depth& depth : depths) {
    Plane& p = make(1, 80, 40, depth.bpp);
    const int bytes = depth.bpp / 8;
    // 0x11 marks untouched bytes; pitch × 40 covers the whole plane.
    std::memset(p.bits, 0x11, static_cast<std::size_t>(p.pitch) * 40);
    // The plane's own colour table, which drawing must leave as it was.
    std::vector<std::uint32_t> table_before(p.colours, p.colours + p.colour_count);
    // Left, top, right, bottom; right and bottom are exclusive, matching the inside test below.
    p.record->clip = {2, 1, 70, 30};
    // Opaque, background index 9, text index 7.
    ASSERT_EQ(gtext(1, 4, 3, kOpaque | 9 << 8 | 7, "\x8a\xbf\x8e\x9a" "Ag"), 1u);
    std::set<std::vector<std::uint8_t>> seen;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 80; ++x) {
        const std::uint8_t* px = p.row(y) + x * bytes;
        std::vector<std::uint8_t> v(px, px + bytes);
        const bool inside = x >= 2 && x < 70 && y >= 1 && y < 30;
        if (!inside) {
          // Stops at the first changed pixel outside the clip and prints depth and position.
          ASSERT_EQ(v, std::vector<std::uint8_t>(static_cast<std::size_t>(bytes), 0x11)) << depth.bpp << " " << x << "," << y;
          continue;
        }
        seen.insert(v);
      }
    // Inside the clip: the text colour, the cell in the background colour, the rest untouched.
    EXPECT_TRUE(seen.count(depth.text)) << depth.bpp;
    EXPECT_TRUE(seen.count(depth.background)) << depth.bpp;
    // Anything left after this would be a blended or foreign colour.
    seen.erase(depth.text), seen.erase(depth.background);
    seen.erase(std::vector<std::uint8_t>(static_cast<std::size_t>(bytes), 0x11));
    EXPECT_TRUE(seen.empty()) << depth.bpp;
    // The cell starts at (4, 3) and is 16 rows high: the rows above and below keep their bytes.
    EXPECT_EQ(p.row(2)[4 * bytes], 0x11);
    // Inside the opaque cell a pixel is either text or background, never 0x11.
    EXPECT_EQ(std::vector<std::uint8_t>(p.row(3) + 4 * bytes, p.row(3) + 5 * bytes) == depth.text ||
                  std::vector<std::uint8_t>(p.row(3) + 4 * bytes, p.row(3) + 5 * bytes) == depth.background,
              true);
    // Row 19 is 3 + 16, the first row below the cell.
    EXPECT_EQ(p.row(19)[4 * bytes], 0x11);
    EXPECT_EQ(std::vector<std::uint32_t>(p.colours, p.colours + p.colour_count), table_before);
  }
}

TEST_F(TextBuiltins, PlainTextOnPackedPlanesTakesTheNearestEntry) {
  std::uint32_t* palette = graphics::display_palette();
  palette[7] = 0x00FFFFFF;
  Plane& p = make(1, 40, 20, 4);
  const std::uint32_t white = 0x00FFFFFF;
  // The plane's table entry closest to white, which plain text writes instead of index 7.
  const int index = graphics::nearest_entry(p.colours, p.colour_count, white);
  // No kOpaque, so no background cell is drawn.
  ASSERT_EQ(gtext(1, 0, 0, 7, kSquare), 1u);
  std::set<int> values;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) values.insert((p.row(y)[x / 2] >> ((x & 1) ? 0 : 4)) & 15);
  // Only the plane's initial 0 and the nearest entry appear.
  EXPECT_EQ(values, (std::set<int>{0, index}));
}

TEST_F(TextBuiltins, AntialiasedSolidStrokesCoverWholeBlocks) {
  Plane& p = make(1, 40, 24, 8);
  set_font(0, definition(16, kAntialiased));
  ASSERT_EQ(gtext(1, 0, 0, 0xFF, kSquare), 1u);
  // A grey-level mask on 8 bits: the square's middle is fully covered.
  EXPECT_EQ(p.row(8)[8], 255);
  int partial = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) partial += p.row(y)[x] > 0 && p.row(y)[x] < 255;
  EXPECT_GT(partial, 0);
}

TEST_F(TextBuiltins, AntialiasedClippingKeepsTheUnclippedAlignment) {
  set_font(0, definition(20, kAntialiased));
  Plane& whole = make(1, 60, 30, 32);
  Plane& cut = make(2, 60, 30, 32);
  ASSERT_EQ(gtext(1, 0, 2, 0xFF, "Wa\x82\xa0"), 1u);
  ASSERT_EQ(gtext(2, -5, 2, 0xFF, "Wa\x82\xa0"), 1u);
  for (int y = 0; y < 30; ++y)
    ASSERT_EQ(std::memcmp(cut.row(y), whole.row(y) + 5 * 4, 55 * 4), 0) << y;
  // R's right and bottom are exclusive: wholly outside the clip gives 0, and so does an empty
  // string (R has no columns).
  cut.record->clip = {0, 0, 10, 10};
  EXPECT_EQ(gtext(2, 10, 0, 0xFF, "A"), 0u);
  EXPECT_EQ(gtext(2, 0, 0, 0xFF, ""), 0u);
  // Starting at 9 leaves one column inside the clip.
  EXPECT_EQ(gtext(2, 9, 0, 0xFF, "A"), 1u);
}

TEST_F(TextBuiltins, AlphaOutputLeavesShallowPlanesAlone) {
  set_font(0, definition(16, kAntialiased));
  // Every call returns 1 though no byte changes.
  for (int bpp : {1, 4, 8, 16}) {
    Plane& p = make(1, 40, 20, bpp);
    const std::vector<std::uint8_t> before = pixels(p);
    EXPECT_EQ(gtext(1, 0, 0, kAlphaOut | 0xFF, "AB"), 1u) << bpp;
    EXPECT_EQ(pixels(p), before) << bpp;
  }
  // 1- and 4-bit planes are left alone without bit 31 too.
  for (int bpp : {1, 4}) {
    Plane& p = make(1, 40, 20, bpp);
    const std::vector<std::uint8_t> before = pixels(p);
    EXPECT_EQ(gtext(1, 0, 0, kOpaque | 0xFF, "AB"), 1u);
    EXPECT_EQ(pixels(p), before);
  }
}

TEST_F(TextBuiltins, AntialiasedOpaqueFillUsesTheBackgroundColour) {
  std::uint32_t* palette = graphics::display_palette();
  palette[3] = 0x00102030;
  set_font(0, definition(16, kAntialiased));
  Plane& p32 = make(1, 40, 20, 32);
  // The glyph leaves pixel (0, 0) uncovered, so it shows the background fill of index 3.
  ASSERT_EQ(gtext(1, 0, 0, kOpaque | 3 << 8 | 0xFF, "."), 1u);
  // The palette's RGB is stored low byte first: 0x30, 0x20, 0x10.
  EXPECT_EQ(p32.row(0)[0] | p32.row(0)[1] << 8 | p32.row(0)[2] << 16, 0x102030);
  Plane& p8 = make(2, 40, 20, 8);
  ASSERT_EQ(gtext(2, 0, 0, kOpaque | 3 << 8 | 0xFF, "."), 1u);
  // The 8-bit plane gets the index 3 itself.
  EXPECT_EQ(p8.row(0)[0], 3);
}

TEST_F(TextBuiltins, GtextfFormatsAndCutsAtWholeCharacters) {
  Plane& a = make(1, 200, 24, 32);
  Plane& b = make(2, 200, 24, 32);
  const std::uint32_t format = text("%d-%s");
  // 42 and the string's address fill %d and %s; plane 2 draws the same text directly.
  ASSERT_EQ(call(bi_gtextf, {1, 0, 0, 0xFF, format, 42, text("x\x82\xa0")}), 1u);
  ASSERT_EQ(gtext(2, 0, 0, 0xFF, "42-x\x82\xa0"), 1u);
  EXPECT_EQ(pixels(a), pixels(b));
  // 1022 single bytes and a double-byte character: the cut drops the lead byte.
  std::string long_text(1022, 'i');
  // 1022 + 2 bytes make 1024.
  long_text += "\x82\xa0";
  Plane& c = make(3, 200, 24, 32);
  Plane& d = make(4, 200, 24, 32);
  // The origin goes in as its unsigned bit pattern; the same origin on plane 4 keeps both draws
  // aligned.
  ASSERT_EQ(call(bi_gtextf, {3, static_cast<std::uint32_t>(-9000), 0, 0xFF, text("%s"), text(long_text)}), 1u);
  // Neither byte of the double-byte character survives.
  ASSERT_EQ(gtext(4, -9000, 0, 0xFF, std::string(1022, 'i')), 1u);
  EXPECT_EQ(pixels(c), pixels(d));
}

TEST_F(TextBuiltins, FontListGivesTheFixedPitchJapaneseFamilies) {
  // The same filter through fc-list: TrueType outlines, spacing mono (100) or dual (90),
  // covering Japanese; the Japanese name when there is one.
  std::set<std::string> expected;
  // Tab-separated fields: format, outline, spacing, family, family languages, languages.
  if (FILE* list = popen("fc-list --format '%{fontformat}\\t%{outline}\\t%{spacing}\\t%{family}\\t%{familylang}\\t%{lang}\\n'", "r")) {
    char line[8192];
    while (std::fgets(line, sizeof line, list)) {
      std::string s(line);
      std::vector<std::string> f;
      for (std::size_t at = 0;;) {
        const std::size_t bar = s.find('\t', at);
        // The last field keeps the line's newline.
        f.push_back(s.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
      }
      if (f.size() < 6 || f[0] != "TrueType" || f[1] != "True" || (f[2] != "100" && f[2] != "90")) continue;
      // The "|" prefix lets "|ja" match only at the start of a language entry, e.g. "en|ja" but
      // not "xja".
      if (("|" + f[5]).find("|ja") == std::string::npos) continue;
      std::vector<std::string> families, langs;
      for (auto* out : {&families, &langs}) out->clear();
      auto split = [](const std::string& v, std::vector<std::string>& out) {
        std::size_t at = 0;
        // Splits on commas; the piece after the last comma is pushed after the loop.
        for (std::size_t comma; (comma = v.find(',', at)) != std::string::npos; at = comma + 1) out.push_back(v.substr(at, comma - at));
        out.push_back(v.substr(at));
      };
      split(f[3], families), split(f[4], langs);
      std::string name = families[0];
      // Families and languages pair by position; the first "ja" family wins.
      for (std::size_t i = 0; i < families.size() && i < langs.size(); ++i)
        if (langs[i] == "ja") {
          name = families[i];
          break;
        }
      const std::optional<std::string> cp932 = platform::utf8_to_cp932(name);
      // Names beginning with '@', failing conversion, or longer than 31 bytes are left out, 31
      // being one less than the 32-byte entries.
      if (name[0] != '@' && cp932 && cp932->size() <= 31) expected.insert(*cp932);
    }
    // If popen fails, expected stays empty and the listing must be empty too.
    pclose(list);
  }
  const std::uint32_t buffer = block(32 * 64);
  const std::uint32_t count = call(bi_font_list, {buffer, 64});
  std::set<std::string> listed;
  std::string previous;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string name = read(buffer + 32 * i);
    // Starting from an empty previous, every name must be non-empty and strictly after the one
    // before.
    EXPECT_LT(previous, name);  // sorted by bytes, each once
    previous = name;
    listed.insert(name);
  }
  EXPECT_EQ(listed, expected);
  if (count > 1) {
    // The count is capped at the capacity given.
    EXPECT_EQ(call(bi_font_list, {buffer, 1}), 1u);
  }
  // Zero capacity or a null buffer lists nothing.
  EXPECT_EQ(call(bi_font_list, {buffer, 0}), 0u);
  EXPECT_EQ(call(bi_font_list, {0, 5}), 0u);
}

}  // namespace
}  // namespace vorane::text::testing
