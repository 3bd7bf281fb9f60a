// PNG reading: the whole PngSuite against its RGBA oracle (pngsuite/json, not gamma-corrected)
// with the resulting depths, every corrupt suite file refused, and fixtures written here with
// libpng from known pixels for the colour-table rules, transparency, 16-bit samples,
// interlacing and the size bound.
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "image_test_support.h"
#include "support/png_chunks.h"

namespace vorane::graphics {
namespace {

using namespace testing;

// Plain graphics fixture: these tests decode from memory, so no file layer is configured.
class PngRead : public GraphicsTest {};

// Collects every run of decimal digits in the file as an int, in order, skipping all other
// characters. For example, "[255, 0]" yields 255 then 0. This flattens the oracle JSON into its
// numbers.
std::vector<int> json_numbers(const std::string& path) {
  const Bytes text = file_bytes(path);
  std::string s(text.begin(), text.end());
  std::vector<int> out;
  for (const char* p = s.c_str(); *p;) {
    if (*p >= '0' && *p <= '9') {
      char* end;
      // strtol reads the whole run of digits and sets end just past it, so scanning resumes after
      // the number.
      out.push_back(static_cast<int>(std::strtol(p, &end, 10)));
      p = end;
    } else {
      ++p;
    }
  }
  return out;
}

// Searches the raw bytes for the four type characters anywhere in the file.
bool has_chunk(const Bytes& file, const char* type) {
  return std::search(file.begin(), file.end(), type, type + 4) != file.end();
}

// Returns the sorted stems of the suite's PNG files. When corrupt is true, only names starting
// with 'x' are kept; otherwise only the rest.
std::vector<std::string> suite_files(bool corrupt) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(suite("pngsuite/png")))
    if ((e.path().filename().string()[0] == 'x') == corrupt) names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(PngRead, PngSuiteMatchesItsOracleWithTheDepthsOfTheColourTypes) {
  const std::vector<std::string> names = suite_files(false);
  // The lower bound makes the test fail when the suite folder is missing or nearly empty, instead
  // of looping over nothing.
  ASSERT_GT(names.size(), 150u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Bytes file = file_bytes(suite("pngsuite/png/" + name + ".png"));
    std::unique_ptr<Plane> p = decode(decode_png, file);
    ASSERT_TRUE(p);
    // Names end in colour type, 'c'/'g'/'p'/'a', two-digit depth: "basn3p04".
    const int type = name[4] - '0', depth = std::stoi(name.substr(6, 2));
    const bool transparency = has_chunk(file, "tRNS");
    // Grey and palette images stay indexed: 1 bit at depth 1, otherwise 8. RGB gives 24. A tRNS
    // chunk, or colour types 4 and 6 with alpha, gives 32. For example, type 3 at depth 4 without
    // tRNS expects 8.
    const int expected_bpp = type == 0 || type == 3 ? (transparency ? 32 : depth == 1 ? 1 : 8)
                             : type == 2            ? (transparency ? 32 : 24)
                                                    : 32;
    EXPECT_EQ(p->bpp, expected_bpp);
    const std::vector<int> oracle = json_numbers(suite("pngsuite/json/" + name + ".json"));
    // The oracle holds four numbers (R, G, B, A) per pixel, in row-major order.
    ASSERT_EQ(oracle.size(), 4u * static_cast<std::size_t>(p->width) * static_cast<std::size_t>(p->height));
    // Unpacked 2- and 4-bit grey keeps its small values against the 256-entry ramp.
    const bool small_grey = type == 0 && !transparency && (depth == 2 || depth == 4);
    // The oracle keeps 16-bit samples whole; we keep their high byte.
    const int shift = depth == 16 ? 8 : 0;
    int mismatches = 0;
    for (std::int32_t y = 0; y < p->height; ++y)
      for (std::int32_t x = 0; x < p->width; ++x) {
        const std::size_t at = 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(p->width) + static_cast<std::size_t>(x));
        std::array<std::uint8_t, 4> got = rgba(*p, x, y);
        if (small_grey) {
          // The index is scaled over its own range. At depth 2, index 2 becomes 2 * 255 / 3 = 170
          // in each colour channel, with alpha 255.
          const auto v = static_cast<std::uint8_t>(index_at(*p, x, y) * 255 / ((1u << depth) - 1));
          got = {v, v, v, 255};
        }
        for (int c = 0; c < 4; ++c) {
          // Counts differing channels. At depth 16, an oracle value of 0xABCD is shifted down to
          // 0xAB before comparing.
          mismatches += got[static_cast<std::size_t>(c)] != oracle[at + static_cast<std::size_t>(c)] >> shift;
        }
      }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(PngRead, CorruptSuiteFilesAreRefused) {
  const std::vector<std::string> corrupt = suite_files(true);
  // As above, the lower bound catches a missing suite rather than passing over nothing.
  ASSERT_GE(corrupt.size(), 14u);
  for (const std::string& name : corrupt)
    EXPECT_FALSE(decode(decode_png, file_bytes(suite("pngsuite/png/" + name + ".png")))) << name;
}

// Builds a 5 × 3 palette image whose entry i is (10 + i, 100 + i, 200 - i). A row takes ceil(5 /
// per_byte) bytes: 3 at depth 4, 1 at depth 1.
PngFixture palette_fixture(int depth, std::size_t colours) {
  PngFixture f;
  f.width = 5;
  f.height = 3;
  f.colour_type = PNG_COLOR_TYPE_PALETTE;
  f.depth = depth;
  for (std::size_t i = 0; i < colours; ++i)
    f.palette.push_back({static_cast<png_byte>(10 + i), static_cast<png_byte>(100 + i), static_cast<png_byte>(200 - i)});
  // Pixel (x, y) is index (x + y) % colours, packed most significant first.
  const int per_byte = 8 / depth;
  for (std::uint32_t y = 0; y < f.height; ++y) {
    Bytes row((f.width + per_byte - 1) / per_byte, 0);
    for (std::uint32_t x = 0; x < f.width; ++x) {
      const auto v = static_cast<unsigned>((x + y) % colours);
      // Indices are packed from the high bits. At depth 4, x = 1 goes to byte 0 with shift 8 - 4 -
      // 4 = 0, the low nibble.
      row[x / per_byte] = static_cast<std::uint8_t>(row[x / per_byte] | v << (8 - depth - depth * static_cast<int>(x % per_byte)));
    }
    f.rows.push_back(row);
  }
  return f;
}

TEST_F(PngRead, PaletteImagesKeepIndicesAndFillTheTableFromThePalette) {
  for (int depth : {1, 2, 4, 8}) {
    SCOPED_TRACE(depth);
    // Depth 1 can hold only indices 0 and 1, so it gets two colours.
    const std::size_t colours = depth == 1 ? 2 : 3;
    std::unique_ptr<Plane> p = decode(decode_png, encode_fixture(palette_fixture(depth, colours)));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->bpp, depth == 1 ? 1 : 8);
    for (std::int32_t y = 0; y < 3; ++y)
      for (std::int32_t x = 0; x < 5; ++x) EXPECT_EQ(index_at(*p, x, y), (static_cast<unsigned>(x + y)) % colours);
    for (std::size_t i = 0; i < colours; ++i)
      EXPECT_EQ(p->colours[i], (10 + i) << 16 | (100 + i) << 8 | (200 - i));
    if (depth > 1) {
      // Above depth 1 the table always has 256 entries, with entries past the palette filled by
      // default.
      EXPECT_EQ(p->colour_count, 256);
      EXPECT_EQ(p->colours[255], 0xFFFFFFu);  // 3-3-2 default past the palette
      EXPECT_EQ(p->colours[3], 0x0000FFu);
    }
  }
}

TEST_F(PngRead, PaletteWithTransparencyBecomes32BitWithAlphaFromTheChunk) {
  PngFixture f = palette_fixture(4, 3);
  f.trns_alpha = {0, 128};  // entry 2 stays opaque
  std::unique_ptr<Plane> p = decode(decode_png, encode_fixture(f));
  ASSERT_TRUE(p);
  // A tRNS chunk turns even an indexed image into a 32-bit plane.
  ASSERT_EQ(p->bpp, 32);
  for (std::int32_t y = 0; y < 3; ++y)
    for (std::int32_t x = 0; x < 5; ++x) {
      // The three indices get alpha 0, 128 and 255 respectively.
      const unsigned i = static_cast<unsigned>(x + y) % 3;
      const std::array<std::uint8_t, 4> expected{static_cast<std::uint8_t>(10 + i), static_cast<std::uint8_t>(100 + i),
                                                 static_cast<std::uint8_t>(200 - i),
                                                 static_cast<std::uint8_t>(i == 0 ? 0 : i == 1 ? 128 : 255)};
      EXPECT_EQ(rgba(*p, x, y), expected) << x << "," << y;
    }
}

TEST_F(PngRead, GreyImagesKeepTheirValuesAgainstARamp) {
  struct Case {
    int depth, bpp, ramp;
  };
  // The fields are the depth, the expected plane depth, and the expected ramp length. Depth 16
  // comes back as an 8-bit plane with a 256-entry ramp.
  for (const Case c : {Case{1, 1, 2}, Case{2, 8, 256}, Case{4, 8, 256}, Case{8, 8, 256}, Case{16, 8, 256}}) {
    SCOPED_TRACE(c.depth);
    PngFixture f;
    f.width = 4;
    f.height = 2;
    f.colour_type = PNG_COLOR_TYPE_GRAY;
    f.depth = c.depth;
    // Row 0: the largest value then 0, 1, 2 (1-bit: 1, 0, 1, 0); row 1 all zero.
    const unsigned top = c.depth == 16 ? 0xFFFF : (1u << c.depth) - 1;
    // For depths above 1, row 0 is {top, 0, 1, 2}. For depth 1, top is 1, so 1 % 2 = 1 gives {1,
    // 0, 1, 0}.
    const unsigned values[4] = {top, 0, 1 % (top + 1), c.depth == 1 ? 0u : 2u};
    // Four samples take ceil(4 * depth / 8) bytes: 1 for depths 1 and 2, 2 for depth 4, 8 for
    // depth 16. The max keeps at least one byte.
    Bytes row(std::max<std::size_t>(1, (4 * static_cast<std::size_t>(c.depth) + 7) / 8), 0);
    for (int x = 0; x < 4; ++x) {
      if (c.depth == 16) {
        row[2 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(values[x] >> 8);
        row[2 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(values[x]);
      } else {
        const int bit = x * c.depth;
        // Samples are packed from the high bits. At depth 2, x = 3 starts at bit 6, so the shift
        // is 8 - 2 - 6 = 0.
        row[static_cast<std::size_t>(bit / 8)] = static_cast<std::uint8_t>(row[static_cast<std::size_t>(bit / 8)] | values[x] << (8 - c.depth - bit % 8));
      }
    }
    f.rows = {row, Bytes(row.size(), 0)};
    std::unique_ptr<Plane> p = decode(decode_png, encode_fixture(f));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->bpp, c.bpp);
    ASSERT_EQ(p->colour_count, c.ramp);
    // Entry i holds i * 255 / (ramp - 1) in each channel. A two-entry ramp gives 0 and 0xFFFFFF; a
    // 256-entry ramp gives 0x010101 * i.
    for (int i = 0; i < c.ramp; ++i) EXPECT_EQ(p->colours[i], static_cast<std::uint32_t>(i * 255 / (c.ramp - 1)) * 0x010101u);
    // Indices keep the raw sample values; a 16-bit 0xFFFF keeps only its high byte, 0xFF.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(index_at(*p, x, 0), c.depth == 16 ? values[x] >> 8 : values[x]);
    EXPECT_EQ(index_at(*p, 0, 1), 0u);
  }
}

TEST_F(PngRead, GreyWithTransparencyAndGreyAlphaBecomeRgba) {
  PngFixture f;
  f.width = 3;
  f.height = 1;
  f.colour_type = PNG_COLOR_TYPE_GRAY;
  f.depth = 4;
  f.trns_colour.gray = 5;
  // Grey value 5 is marked transparent, so only pixels equal to 5 get alpha 0. Others, such as 15,
  // stay opaque.
  f.has_trns_colour = true;
  f.rows = {Bytes{0x5F, 0x00}};  // 5, 15, 0
  std::unique_ptr<Plane> p = decode(decode_png, encode_fixture(f));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->bpp, 32);
  // Expanded to 8 bits (× 17) on the way to RGBA.
  EXPECT_EQ(rgba(*p, 0, 0), (std::array<std::uint8_t, 4>{85, 85, 85, 0}));
  EXPECT_EQ(rgba(*p, 1, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));

  f.colour_type = PNG_COLOR_TYPE_GRAY_ALPHA;
  f.depth = 8;
  f.has_trns_colour = false;
  // Each pixel is a (grey, alpha) pair.
  f.rows = {Bytes{7, 200, 9, 0, 11, 255}};
  p = decode(decode_png, encode_fixture(f));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->bpp, 32);
  EXPECT_EQ(rgba(*p, 0, 0), (std::array<std::uint8_t, 4>{7, 7, 7, 200}));
  // A pixel with alpha 0 still keeps its grey value in the colour channels.
  EXPECT_EQ(rgba(*p, 1, 0), (std::array<std::uint8_t, 4>{9, 9, 9, 0}));
}

TEST_F(PngRead, Rgb16LoadsAs24BitFromTheHighBytesAndInterlacingChangesNothing) {
  PngFixture f;
  f.width = 9;
  f.height = 7;
  f.depth = 16;
  for (std::uint32_t y = 0; y < f.height; ++y) {
    Bytes row;
    for (std::uint32_t x = 0; x < f.width * 3; ++x) {
      // Each 16-bit sample is two bytes, high byte first. Channel c of pixel x therefore has its
      // high byte at offset 6x + 2c, which is what high() reads back.
      row.push_back(static_cast<std::uint8_t>(x * 29 + y * 7));
      row.push_back(static_cast<std::uint8_t>(x * 13 + y));
    }
    f.rows.push_back(row);
  }
  std::unique_ptr<Plane> plain = decode(decode_png, encode_fixture(f));
  f.interlaced = true;
  std::unique_ptr<Plane> interlaced = decode(decode_png, encode_fixture(f));
  ASSERT_TRUE(plain && interlaced);
  ASSERT_EQ(plain->bpp, 24);
  for (std::int32_t y = 0; y < 7; ++y)
    for (std::int32_t x = 0; x < 9; ++x) {
      const auto high = [&](int c) { return f.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(6 * x + 2 * c)]; };
      EXPECT_EQ(rgba(*plain, x, y), (std::array<std::uint8_t, 4>{high(0), high(1), high(2), 255}));
    }
  // The Adam7 file must decode to exactly the same pixels as the non-interlaced one.
  EXPECT_EQ(pixels(*plain), pixels(*interlaced));
}

TEST_F(PngRead, DimensionsTheDataCannotFillAreRefusedBeforeAllocating) {
  PngFixture f;
  f.width = 1;
  f.height = 1;
  f.rows = {Bytes{1, 2, 3}};
  Bytes file = encode_fixture(f);
  // Width and height in IHDR (offsets 16 and 20) raised to 20000 × 20000, a plane of 1.2 GB
  // that could be made; the CRC is fixed up.
  for (int at : {16, 20}) {
    // The fields are big-endian and originally 1. Setting their two low bytes to 0x4E20 makes each
    // 20000, and the high bytes stay 0.
    file[static_cast<std::size_t>(at) + 2] = 0x4E;
    file[static_cast<std::size_t>(at) + 3] = 0x20;
  }
  // The chunk at offset 8 follows the 8-byte PNG signature. Recomputing its CRC means the decoder
  // sees a valid header, not a checksum error.
  ASSERT_EQ(testing_support::fix_chunk_crc(file, 8), 25u);  // IHDR
  // Live bytes unchanged after the refusal shows the 20000 × 20000 × 3 buffer was never allocated.
  const std::uint64_t before = vm::space_stats().live_bytes;
  EXPECT_FALSE(decode(decode_png, file));
  EXPECT_EQ(vm::space_stats().live_bytes, before);
}

}  // namespace
}  // namespace vorane::graphics
